/*
 * Reads the stream one byte at a time through its stream buffer and hands out lines of at most
 * kMaxLineChars, line feed kept. Bytes consumed are reported against a size measured once in the
 * constructor. The trim helpers first cut a line at its first NUL, then drop line-end characters.
 */
#include "svf/line_reader.h"

#include <exception>

namespace marvolt {

LineReader::LineReader(std::istream& in, const Progress& progress) : in_(in), progress_(progress) {
  // A stream that is only at end of file is not marked failed; next then finds no bytes and
  // returns false.
  if (!in_.good()) {
    failed_ = in_.fail();
    return;
  }
  // The size is known only for a stream that can seek.
  const std::istream::pos_type start = in_.tellg();
  if (start != std::istream::pos_type(-1) && in_.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in_.tellg();
    if (end != std::istream::pos_type(-1) && end >= start) total_ = static_cast<std::uint64_t>(end - start);
    in_.seekg(start);
  }
  // Clears any flag that a failed seekg may have set.
  in_.clear();
}

bool LineReader::next(std::string& line) {
  line.clear();
  std::streambuf* buffer = in_.rdbuf();
  if (buffer == nullptr || failed_) return false;
  // A longer line stops at 4094 characters without its line feed, and the rest comes back on the
  // next call.
  while (line.size() < kMaxLineChars) {
    int c = std::char_traits<char>::eof();
    try {
      c = buffer->sbumpc();
    } catch (const std::exception&) {
      // The stream buffer reports a read error by throwing.
      failed_ = true;
      line.clear();
      return false;
    }
    if (c == std::char_traits<char>::eof()) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // Only an empty stream gives no bytes. Reading through rdbuf leaves the stream state untouched,
  // so eofbit is set here by hand.
  if (line.empty()) {
    in_.setstate(std::ios::eofbit);
    return false;
  }
  ++line_number_;
  consumed_ += line.size();
  if (progress_) progress_(consumed_, total_);
  return true;
}

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A line stops at its first NUL, as a C string would.
void CutAtNul(std::string& line) {
  const std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
}

}  // namespace

void TrimLineEnd(std::string& line) {
  CutAtNul(line);
  const std::size_t n = line.size();
  std::size_t end = n;
  if (n >= 1 && IsLineEnd(line[n - 1])) end = n - 1;
  // For "ab\r\n", n is 4 and line[2] is '\r', so end becomes 2 and the line is "ab".
  if (n >= 2 && IsLineEnd(line[n - 2])) end = n - 2;
  line.resize(end);
}

void TrimOneLineEnd(std::string& line) {
  CutAtNul(line);
  if (!line.empty() && IsLineEnd(line.back())) line.pop_back();
}

}  // namespace marvolt
