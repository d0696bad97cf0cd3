// A run recorded on the virtual cable and replayed into a port that does no
// work, so that a benchmark times the host side alone.
#pragma once

#include <cstdint>
#include <vector>

#include "jtag/forwarding_port.h"
#include "support/answering_port.h"

namespace marvolt::bench {

// Records what a port answered, and after how many writes each answer came.
class RecordingPort final : public ForwardingPort {
 public:
  struct Answer {
    std::uint64_t afterWrites;
    std::vector<std::uint8_t> bytes;
  };
  explicit RecordingPort(FtdiPort& inner) : ForwardingPort(inner) {}
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    const FtStatus status = ForwardingPort::Read(buffer, count, read);
    if (read > 0) answers.push_back({writes_, std::vector<std::uint8_t>(buffer, buffer + read)});
    return status;
  }
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    ++writes_;
    return ForwardingPort::Write(buffer, count, written);
  }

  std::vector<Answer> answers;

 private:
  std::uint64_t writes_ = 0;
};

// Takes every write at once and hands out the recorded answers as soon as
// the write that caused them has been made.
class InstantPort final : public testing::PortStub {
 public:
  explicit InstantPort(const std::vector<RecordingPort::Answer>& answers) : answers_(answers) {}
  FtStatus GetQueueStatus(std::uint32_t& waiting) override {
    waiting = Ready() ? static_cast<std::uint32_t>(answers_[next_].bytes.size()) : 0;
    return kFtOk;
  }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    if (!Ready()) return kFtOk;
    const std::vector<std::uint8_t>& bytes = answers_[next_++].bytes;
    for (; read < count && read < bytes.size(); ++read) buffer[read] = bytes[read];
    return kFtOk;
  }
  FtStatus Write(const std::uint8_t*, std::uint32_t count, std::uint32_t& written) override {
    ++writes_;
    written = count;
    return kFtOk;
  }

 private:
  bool Ready() const { return next_ < answers_.size() && writes_ >= answers_[next_].afterWrites; }

  const std::vector<RecordingPort::Answer>& answers_;
  std::size_t next_ = 0;
  std::uint64_t writes_ = 0;
};

}  // namespace marvolt::bench
