// Reads a script line by line as the player sees it: at most 4094
// characters at a time, up to and including a line feed; a longer line is
// cut and its remainder comes as the next line. Counts lines and bytes for
// error locations and progress.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

namespace marvolt {

class LineReader {
 public:
  static constexpr std::size_t kMaxLineChars = 4094;
  using Progress = std::function<void(std::uint64_t consumed, std::uint64_t total)>;

  // `progress` may be empty; it is called after every line read.
  LineReader(std::istream& in, const Progress& progress);

  // The next line as read, line end included; false at the end of the stream.
  bool next(std::string& line);

  // The stream could not be read (not open, or a read error): what was read
  // is not the whole script.
  bool failed() const { return failed_; }
  std::uint32_t line_number() const { return line_number_; }
  std::uint64_t consumed() const { return consumed_; }
  std::uint64_t total() const { return total_; }

 private:
  std::istream& in_;
  const Progress& progress_;
  std::uint32_t line_number_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t total_ = 0;  // 0 when the stream cannot tell its size
  bool failed_ = false;
};

// Cuts the line ends off a line as read: a last LF or CR, and an LF or CR
// just before the last character. The line also ends at a NUL.
void TrimLineEnd(std::string& line);
// For continuation lines of a scan: drops one LF or CR at the end.
void TrimOneLineEnd(std::string& line);

}  // namespace marvolt
