#include "jed/jed_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "jed/fuse_bits.h"
#include "jed/jed_checksum.h"
#include "util/hex.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr std::int64_t kMaxFuseCount = static_cast<std::int64_t>(kFuseAreaSize);
constexpr std::int64_t kMaxFuseAddress = kMaxFuseCount - 1;

bool IsFieldBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The fitter's digit rule: every character counts as (code - '0'), digit or
// not. The value is bounded at each step so that it can neither overflow nor
// index past the fuse area.
bool AddDigit(std::int64_t& value, char c, std::int64_t low, std::int64_t high) {
  value = value * 10 + (static_cast<unsigned char>(c) - '0');
  return value >= low && value <= high;
}

class JedParser {
 public:
  JedParser(std::string_view text, FuseMap& map) : text_(text), map_(map) {}

  // True when the file is taken; reason() says why it was not.
  [[nodiscard]] bool Parse();
  const std::string& reason() const { return reason_; }

 private:
  // The reason, with the line being read.
  bool Refuse(const std::string& reason) { return Reject(Format(Tr("%s (line %zu)"), reason.c_str(), line_)); }
  bool Reject(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }
  bool ReadLine(std::string_view line);
  bool ReadFuseCount(std::string_view digits);
  bool ReadDeviceNote(std::string_view line);
  bool ReadFuseList();
  bool ReadChecksum(std::string_view line);
  bool Finish();

  std::string_view text_;
  FuseMap& map_;
  std::size_t pos_ = 0;   // start of the line being read
  std::size_t line_ = 1;  // its number, for the reasons
  bool sawCount_ = false;
  bool sawDevice_ = false;
  std::optional<std::int64_t> highestFuse_;
  std::vector<std::pair<unsigned, std::size_t>> checksums_;  // value, line
  std::string reason_;
};

bool JedParser::Parse() {
  map_.declaredFuseCount = 0;
  // Read by LF, such a file is one line, and nothing in it would be found.
  if (text_.find('\r') != std::string_view::npos && text_.find('\n') == std::string_view::npos) {
    return Reject(Tr("the line ends are CR only; convert them to LF or CR LF"));
  }
  while (pos_ < text_.size()) {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    if (end < text_.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == 'L') {
      // An L field may run over several lines; ReadFuseList moves pos_ and
      // line_ to the line after the one holding its '*'.
      if (!ReadFuseList()) return false;
      continue;
    }
    if (!ReadLine(line)) return false;
    pos_ = end + 1;
    ++line_;
  }
  return Finish();
}

bool JedParser::ReadLine(std::string_view line) {
  if (line.starts_with("QF")) return ReadFuseCount(line.substr(2));
  if (line.size() >= 3 && line[0] == kStx && line.substr(1, 2) == "QF") return ReadFuseCount(line.substr(3));
  if (line.starts_with("N DEVICE")) return ReadDeviceNote(line);
  if (line.starts_with("C")) return ReadChecksum(line);
  return true;
}

bool JedParser::ReadFuseCount(std::string_view digits) {
  if (sawCount_) return Refuse(Tr("more than one QF field"));
  sawCount_ = true;
  std::int64_t count = 0;
  for (const char c : digits) {
    if (c == '*') break;
    if (!AddDigit(count, c, -kMaxFuseCount, kMaxFuseCount)) return Refuse(Tr("fuse count out of range"));
  }
  map_.declaredFuseCount = count;
  return true;
}

bool JedParser::ReadDeviceNote(std::string_view line) {
  if (sawDevice_) return Refuse(Tr("more than one DEVICE note"));
  sawDevice_ = true;
  // The character after DEVICE is skipped whatever it is; the speed grade and
  // package follow the first '-'. A name with neither ends at the field's '*'.
  constexpr std::size_t kNameStart = 9;
  if (line.size() <= kNameStart) return true;
  for (const char c : line.substr(kNameStart)) {
    if (c == '-' || c == '*') break;
    map_.deviceName.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return true;
}

bool JedParser::ReadFuseList() {
  const std::size_t fieldLine = line_;
  std::size_t i = pos_ + 1;
  std::int64_t address = 0;
  for (; i < text_.size() && !IsFieldBlank(text_[i]) && text_[i] != '*'; ++i) {
    if (!AddDigit(address, text_[i], 0, kMaxFuseAddress)) return Refuse(Tr("fuse address out of range"));
  }
  const std::int64_t first = address;
  const std::int64_t limit =
      sawCount_ ? std::clamp<std::int64_t>(map_.declaredFuseCount, 0, kMaxFuseCount) : kMaxFuseCount;
  for (;; ++i) {
    if (i >= text_.size()) {
      line_ = fieldLine;
      return Refuse(Tr("L field not closed by '*' before the end of the file"));
    }
    const char c = text_[i];
    if (c == '0' || c == '1') {
      // A run of fuse digits, bounded by the fuse area and by a count
      // declared before the field.
      std::uint8_t* const fuses = map_.fuses.data();
      const std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(limit - address, 0));
      const std::size_t runEnd = i + std::min(room, text_.size() - i);
      std::size_t at = static_cast<std::size_t>(address);
      while (i + 8 <= runEnd && TakeEightFuseDigits(text_.data() + i, fuses + at)) {
        i += 8;
        at += 8;
      }
      for (; i < runEnd && (text_[i] == '0' || text_[i] == '1'); ++i)
        fuses[at++] = static_cast<std::uint8_t>(text_[i] & 1);
      address = static_cast<std::int64_t>(at);
      if (i < text_.size() && (text_[i] == '0' || text_[i] == '1')) {
        if (sawCount_) {
          return Reject(Format(Tr("L field at line %zu runs past the declared fuse count %lld"), fieldLine,
                               static_cast<long long>(map_.declaredFuseCount)));
        }
        return Refuse(Format(Tr("fuse address %lld out of range"), static_cast<long long>(address)));
      }
      --i;
      continue;
    }
    if (c == '*') break;
    if (c == '\n') {
      ++line_;
      continue;
    }
    if (IsFieldBlank(c)) continue;
    return Refuse(
        Format(Tr("invalid character 0x%02x in an L field"), static_cast<unsigned>(static_cast<unsigned char>(c))));
  }
  if (address > first) highestFuse_ = std::max(highestFuse_.value_or(address - 1), address - 1);
  // Whatever follows the '*' on its line is not read.
  const std::size_t end = text_.find('\n', i);
  pos_ = end == std::string_view::npos ? text_.size() : end + 1;
  ++line_;
  return true;
}

bool JedParser::ReadChecksum(std::string_view line) {
  constexpr std::size_t kDigits = 4;
  unsigned value = 0;
  bool wellFormed = line.size() > kDigits + 1 && line[kDigits + 1] == '*';
  for (std::size_t k = 1; wellFormed && k <= kDigits; ++k) {
    const auto digit = HexDigitValue(line[k]);
    wellFormed = digit.has_value();
    if (digit) value = value * 16 + *digit;
  }
  if (!wellFormed) return Refuse(Tr("malformed C field"));
  checksums_.emplace_back(value, line_);
  return true;
}

bool JedParser::Finish() {
  if (text_.find(kEtx) == std::string_view::npos) {
    return Reject(Tr("file ends before its ETX character (truncated)"));
  }
  const std::int64_t count = map_.declaredFuseCount;
  if (highestFuse_ && *highestFuse_ >= count) {
    return Reject(Format(Tr("fuse address %lld beyond the declared fuse count %lld"),
                         static_cast<long long>(*highestFuse_), static_cast<long long>(count)));
  }
  if (!checksums_.empty()) {
    const std::size_t used = count > 0 ? static_cast<std::size_t>(count) : 0;
    const unsigned actual = FuseChecksum(std::span(map_.fuses).first(used));
    for (const auto& [expected, line] : checksums_) {
      if (expected != actual) {
        return Reject(
            Format(Tr("fuse checksum %04X does not match the fuses (%04X) (line %zu)"), expected, actual, line));
      }
    }
  }
  // The rows: n fuses each, n = count / 108; the last count mod 108 fuses
  // appear in no row.
  if (count >= static_cast<std::int64_t>(kRowCount)) {
    const std::size_t n = static_cast<std::size_t>(count) / kRowCount;
    for (std::size_t r = 0; r < kRowCount; ++r) {
      std::copy_n(map_.fuses.begin() + static_cast<std::ptrdiff_t>(r * n), n,
                  map_.rows.begin() + static_cast<std::ptrdiff_t>(r * kRowSize));
    }
  }
  return true;
}

constexpr std::size_t kReadPiece = std::size_t{1} << 16;

// Closes the descriptor when the read is over, whichever way it ends.
struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// The reader's own words, then what the system said.
void CannotOpen(DiagnosticSink& sink, int reason) {
  Printf(sink, DiagKind::Error, "%s: %s\n", Tr("文件打开失败"), std::strerror(reason));
}

bool RefuseTooLarge(FuseMap& map, DiagnosticSink& sink) {
  map.declaredFuseCount = 0;
  map.deviceName.clear();
  Printf(sink, DiagKind::Error, Tr("bad JED file: larger than %zu bytes\n"), kMaxJedFileSize);
  return false;
}

}  // namespace

bool ReadJedText(std::string_view text, FuseMap& map, DiagnosticSink& sink) {
  // Addresses are bounded by the fuse area, so both areas must have it whole.
  if (map.fuses.size() < kFuseAreaSize) map.fuses.resize(kFuseAreaSize, 0);
  if (map.rows.size() < kFuseAreaSize) map.rows.resize(kFuseAreaSize, 0);
  JedParser parser(text, map);
  if (!parser.Parse()) {
    map.declaredFuseCount = 0;
    map.deviceName.clear();
    Printf(sink, DiagKind::Error, Tr("bad JED file: %s\n"), parser.reason().c_str());
    return false;
  }
  return true;
}

bool ReadJedFile(const std::string& path, FuseMap& map, DiagnosticSink& sink, int wakeFd) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // A directory opens like a file and then reads as nothing: as unreadable
  // as a missing file.
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int reason = file.fd < 0 ? errno : EISDIR;
    CannotOpen(sink, reason);
    return false;
  }
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > kMaxJedFileSize) {
    return RefuseTooLarge(map, sink);
  }
  // A regular file is read in place through a mapping; anything else (a
  // pipe, a device) through a bounded buffer.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (mapped != MAP_FAILED) {
      const bool accepted = ReadJedText(std::string_view(static_cast<const char*>(mapped), size), map, sink);
      ::munmap(mapped, size);
      return accepted;
    }
  }
  std::string text;
  for (;;) {
    const std::size_t had = text.size();
    if (wakeFd >= 0) {
      // A pipe or a terminal may never send more: a stop request ends the wait.
      pollfd fds[2] = {{file.fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        CannotOpen(sink, errno);
        return false;
      }
      if ((fds[1].revents & POLLIN) != 0) return false;
    }
    text.resize(had + kReadPiece);
    const ssize_t got = ::read(file.fd, text.data() + had, kReadPiece);
    if (got < 0 && errno == EINTR) {
      text.resize(had);
      continue;
    }
    if (got < 0) {
      CannotOpen(sink, errno);
      return false;
    }
    text.resize(had + static_cast<std::size_t>(got));
    if (text.size() > kMaxJedFileSize) return RefuseTooLarge(map, sink);
    if (got == 0) break;
  }
  return ReadJedText(text, map, sink);
}

}  // namespace marvolt
