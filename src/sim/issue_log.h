// A count of problems with a short description of each. Only the first few
// descriptions are kept, so that a runaway script cannot eat the memory; the
// count stays exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marvolt::sim {

class IssueLog {
 public:
  static constexpr std::size_t kKeptDescriptions = 100;

  void Add(std::string description) {
    ++count_;
    if (descriptions_.size() < kKeptDescriptions) descriptions_.push_back(std::move(description));
  }
  std::uint64_t count() const { return count_; }
  const std::vector<std::string>& descriptions() const { return descriptions_; }
  bool empty() const { return count_ == 0; }

 private:
  std::uint64_t count_ = 0;
  std::vector<std::string> descriptions_;
};

}  // namespace marvolt::sim
