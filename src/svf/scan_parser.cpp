#include "svf/scan_parser.h"

#include <array>

#include "svf/text_scan.h"
#include "util/hex.h"
#include "util/i18n.h"

namespace marvolt {

namespace {

// Between words any white space; inside the digits only line breaks, which
// the digits may run over.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Room beyond the digits a scan needs, as the arrays have always had.
constexpr std::uint64_t kSpareDigits = 8;
// Parameter words are at most this long.
constexpr std::size_t kMaxWordChars = 7;

struct Parameter {
  const char* word;
  HexDigits ScanRequest::*digits;
  bool ScanRequest::*flag;  // set when the statement carries this parameter
};

constexpr std::array<Parameter, 4> kParameters{{
    {"TDI", &ScanRequest::tdi, &ScanRequest::has_tdi},
    {"TDO", &ScanRequest::tdo, &ScanRequest::has_tdo},
    {"SMASK", &ScanRequest::smask, nullptr},
    {"MASK", &ScanRequest::mask, &ScanRequest::has_mask},
}};

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void advance() { ++pos_; }
  void skip_blanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  // A line break inside the digits, and the blanks that open the next line.
  void skip_line_break() {
    while (pos_ < text_.size() && IsLineBreak(text_[pos_])) ++pos_;
    while (pos_ < text_.size() && IsSpaceOrTab(text_[pos_])) ++pos_;
  }
  bool starts_with(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }
  void skip(std::size_t n) { pos_ += n; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

void Say(DiagnosticSink& sink, const char* text) { sink.Write(DiagKind::Error, text); }

// Reads the digits after "(" up to ")" into `digits`. False when the
// command is dropped.
bool ReadDigits(Cursor& cursor, HexDigits& digits, const ScanRequest& scan, std::uint64_t limit, bool marker_seen,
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
    if (const auto value = HexDigitValue(c)) {
      if (count >= scan.buffer_capacity) return false;
      digits.store(count, *value);
      ++count;
      budget -= 4;
      cursor.advance();
      continue;
    }
    if (c == ')') break;
    if (IsLineBreak(c)) {
      cursor.skip_line_break();
      continue;
    }
    if (c == '\0') return false;  // the statement ended inside the digits
    Printf(sink, DiagKind::Error, Tr("unexpected char %02X\n"), static_cast<unsigned>(static_cast<unsigned char>(c)));
    return false;
  }
  digits.count = count;
  cursor.advance();
  return true;
}

}  // namespace

std::optional<SirCommand> ParseSir(std::string_view statement, DiagnosticSink& sink) {
  TextScanner scanner(statement);
  std::int64_t bits = 0;
  std::uint32_t value = 0;
  bool overflow = false;
  const bool fits =
      scanner.literal("SIR") == TextScanner::Match::Ok && scanner.integer(bits) == TextScanner::Match::Ok &&
      scanner.literal(" TDI (") == TextScanner::Match::Ok && scanner.hex32(value, overflow) == TextScanner::Match::Ok;
  if (!fits || overflow) {
    Say(sink, Tr("error processing SIR\n"));
    return std::nullopt;
  }
  constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
  const std::int64_t clamped = bits < kMin ? kMin : (bits > kMax ? kMax : bits);
  return SirCommand{static_cast<std::int32_t>(clamped), value};
}

bool ParseScan(std::string_view keyword, std::string_view statement, ScanRequest& scan, bool marker_seen,
               DiagnosticSink& sink) {
  Cursor cursor(statement);
  cursor.skip_blanks();
  if (!cursor.starts_with(keyword)) {
    Say(sink, Tr("syntax error for SDR command\n"));
    return false;
  }
  cursor.skip(keyword.size());
  cursor.skip_blanks();
  std::uint64_t bits = 0;
  for (char c = cursor.peek(); c >= '0' && c <= '9'; c = cursor.peek()) {
    bits = bits > ScanRequest::kMaxBits ? bits : bits * 10 + static_cast<std::uint64_t>(c - '0');
    cursor.advance();
  }
  if (!IsBlank(cursor.peek())) {
    Say(sink, Tr("syntax error for SDR command, cannot get number of bits\n"));
    return false;
  }
  if (bits > ScanRequest::kMaxBits) {
    Printf(sink, DiagKind::Error, Tr("a scan longer than %u bits is not supported\n"),
           static_cast<unsigned>(ScanRequest::kMaxBits));
    return false;
  }
  scan.bit_count = static_cast<std::uint32_t>(bits);
  const std::uint64_t limit = ScanRequest::digits_for(bits);
  scan.ensure_capacity(static_cast<std::uint32_t>(limit + kSpareDigits));
  scan.has_tdi = false;
  scan.has_tdo = false;
  scan.has_mask = false;

  for (;;) {
    cursor.skip_blanks();
    std::array<char, kMaxWordChars + 1> word{};
    std::size_t length = 0;
    for (char c = cursor.peek(); c != '\0' && !IsBlank(c); c = cursor.peek()) {
      if (length == kMaxWordChars + 1) break;
      word[length++] = c;
      cursor.advance();
    }
    if (length > kMaxWordChars) {
      Say(sink, Tr("syntax error for SDR command, cannot fetch parameter word\n"));
      return false;
    }
    const std::string_view name(word.data(), length);
    if (name == ";") return true;
    const Parameter* parameter = nullptr;
    for (const Parameter& p : kParameters) {
      if (name == p.word) parameter = &p;
    }
    if (parameter == nullptr) {
      Say(sink, Tr("syntax error for SDR command, unknown parameter word\n"));
      return false;
    }
    if (parameter->flag != nullptr) scan.*(parameter->flag) = true;
    cursor.skip_blanks();
    if (cursor.peek() != '(') {
      Say(sink, Tr("syntax error for SDR command, expected char ( after TDI word\n"));
      return false;
    }
    cursor.advance();
    if (!ReadDigits(cursor, scan.*(parameter->digits), scan, limit, marker_seen, sink)) return false;
  }
}

}  // namespace marvolt
