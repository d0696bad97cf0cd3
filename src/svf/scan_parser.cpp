#include "svf/scan_parser.h"

#include <array>

#include "svf/text_scan.h"

namespace marvolt {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A bit count from 2^31 on is refused: scans that long are no real scan and
// their room could not be counted in 32 bits.
constexpr std::uint64_t kMaxSdrBits = 0x7FFFFFFF;
// Room beyond the digits a scan needs, as the arrays have always had.
constexpr std::uint64_t kSpareDigits = 8;
// Parameter words are at most this long.
constexpr std::size_t kMaxWordChars = 7;

struct Parameter {
  const char* word;
  HexDigits ScanRequest::*digits;
  bool ScanRequest::*flag;  // set when the line carries this parameter, or null
};

constexpr std::array<Parameter, 4> kParameters{{
    {"TDI", &ScanRequest::tdi, nullptr},
    {"TDO", &ScanRequest::tdo, &ScanRequest::has_tdo},
    {"SMASK", &ScanRequest::smask, nullptr},
    {"MASK", &ScanRequest::mask, &ScanRequest::has_mask},
}};

class SdrCursor {
 public:
  SdrCursor(std::string& line, LineReader& reader) : line_(line), reader_(reader) {}
  char peek() const { return pos_ < line_.size() ? line_[pos_] : '\0'; }
  void advance() { ++pos_; }
  void skip_blanks() {
    while (IsBlank(peek())) ++pos_;
  }
  // The digits go on on the next line; false at the end of the stream.
  bool next_line() {
    if (!reader_.next(line_)) return false;
    TrimOneLineEnd(line_);
    pos_ = 0;
    skip_blanks();
    return true;
  }
  std::size_t pos_ = 0;

 private:
  std::string& line_;
  LineReader& reader_;
};

void Say(DiagnosticSink& sink, const char* text) { sink.Write(DiagKind::Error, text); }

// Reads the digits after "(" up to ")" into `digits`. False when the
// command is dropped.
bool ReadDigits(SdrCursor& cursor, HexDigits& digits, const ScanRequest& scan, std::uint64_t limit, bool marker_seen,
                DiagnosticSink& sink) {
  std::uint32_t count = 0;
  std::int64_t budget = scan.bit_count;
  for (;;) {
    const char c = cursor.peek();
    const bool at_limit = marker_seen ? budget == 0 : count == limit;
    if (at_limit) {
      if (c != ')') return false;
      break;
    }
    if (const int value = HexValue(c); value >= 0) {
      if (count >= scan.buffer_capacity) return false;
      digits.store(count, static_cast<std::uint8_t>(value));
      ++count;
      budget -= 4;
      cursor.advance();
      continue;
    }
    if (c == ')') break;
    if (c == '\0' || c == '\r' || c == '\n') {
      if (!cursor.next_line()) return false;
      continue;
    }
    Printf(sink, DiagKind::Error, "unexpected char %02X\n", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return false;
  }
  digits.count = count;
  cursor.advance();
  return true;
}

}  // namespace

std::optional<SirCommand> ParseSir(std::string_view line, DiagnosticSink& sink) {
  TextScanner scanner(line);
  std::int64_t bits = 0;
  std::uint32_t value = 0;
  bool overflow = false;
  const bool fits =
      scanner.literal("SIR") == TextScanner::Match::Ok && scanner.integer(bits) == TextScanner::Match::Ok &&
      scanner.literal(" TDI (") == TextScanner::Match::Ok && scanner.hex32(value, overflow) == TextScanner::Match::Ok;
  if (!fits || overflow) {
    Say(sink, "error processing SIR\n");
    return std::nullopt;
  }
  constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
  const std::int64_t clamped = bits < kMin ? kMin : (bits > kMax ? kMax : bits);
  return SirCommand{static_cast<std::int32_t>(clamped), value};
}

bool ParseSdr(std::string& line, LineReader& reader, ScanRequest& scan, bool marker_seen, DiagnosticSink& sink) {
  SdrCursor cursor(line, reader);
  cursor.skip_blanks();
  if (line.compare(cursor.pos_, 3, "SDR") != 0) {
    Say(sink, "syntax error for SDR command\n");
    return false;
  }
  cursor.pos_ += 3;
  cursor.skip_blanks();
  std::uint64_t bits = 0;
  for (char c = cursor.peek(); c >= '0' && c <= '9'; c = cursor.peek()) {
    bits = bits > kMaxSdrBits ? bits : bits * 10 + static_cast<std::uint64_t>(c - '0');
    cursor.advance();
  }
  if (!IsBlank(cursor.peek()) || bits > kMaxSdrBits) {
    Say(sink, "syntax error for SDR command, cannot get number of bits\n");
    return false;
  }
  scan.bit_count = static_cast<std::uint32_t>(bits);
  const std::uint64_t limit = ScanRequest::digits_for(bits);
  scan.ensure_capacity(static_cast<std::uint32_t>(limit + kSpareDigits));
  scan.has_tdo = false;
  scan.has_mask = false;

  for (;;) {
    cursor.skip_blanks();
    std::array<char, kMaxWordChars + 1> word{};
    std::size_t length = 0;
    for (char c = cursor.peek(); c != '\0' && !IsBlank(c) && c != '\r' && c != '\n'; c = cursor.peek()) {
      if (length == kMaxWordChars + 1) break;
      word[length++] = c;
      cursor.advance();
    }
    if (length > kMaxWordChars) {
      Say(sink, "syntax error for SDR command, cannot fetch parameter word\n");
      return false;
    }
    const std::string_view name(word.data(), length);
    if (name == ";") return true;
    const Parameter* parameter = nullptr;
    for (const Parameter& p : kParameters) {
      if (name == p.word) parameter = &p;
    }
    if (parameter == nullptr) {
      Say(sink, "syntax error for SDR command, unknown parameter word\n");
      return false;
    }
    if (parameter->flag != nullptr) scan.*(parameter->flag) = true;
    cursor.skip_blanks();
    if (cursor.peek() != '(') {
      Say(sink, "syntax error for SDR command, expected char ( after TDI word\n");
      return false;
    }
    cursor.advance();
    if (!ReadDigits(cursor, scan.*(parameter->digits), scan, limit, marker_seen, sink)) return false;
  }
}

}  // namespace marvolt
