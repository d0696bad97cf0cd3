/*
 * Implements the TextScanner matchers. The number matchers share number_start, which skips white
 * space and takes a sign. They then read digits from a local index and write it back to pos_ only
 * on success, so a failed number leaves the cursor just past the skipped white space. literal
 * advances one character at a time, so a mismatch leaves the cursor where the difference was
 * found.
 */
#include "svf/text_scan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "util/hex.h"

namespace marvolt {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex character, so callers test for a value of at least 0.
int HexValue(char c) {
  const auto value = HexDigitValue(c);
  return value ? *value : -1;
}

}  // namespace

// A blank in `word` takes any run of white space, including none: "A B" matches both "AB" and "A
// \t B".
TextScanner::Match TextScanner::literal(std::string_view word) {
  for (char c : word) {
    if (c == ' ') {
      skip_space();
      continue;
    }
    // End rather than Mismatch, so a caller can tell a line that stops short from one with a wrong
    // character.
    if (pos_ >= text_.size()) return Match::End;
    if (text_[pos_] != c) return Match::Mismatch;
    ++pos_;
  }
  return Match::Ok;
}

TextScanner::Match TextScanner::number_start(std::size_t& at, bool& negative) {
  skip_space();
  if (pos_ >= text_.size()) return Match::End;
  at = pos_;
  negative = text_[at] == '-';
  if (text_[at] == '+' || text_[at] == '-') ++at;
  return Match::Ok;
}

TextScanner::Match TextScanner::integer(std::int64_t& value) {
  std::size_t at = 0;
  bool negative = false;
  if (const Match start = number_start(at, negative); start != Match::Ok) return start;
  // A sign with no digit after it, such as "-x", is a Mismatch.
  if (at >= text_.size() || !IsDigit(text_[at])) return Match::Mismatch;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (; at < text_.size() && IsDigit(text_[at]); ++at) {
    const int digit = text_[at] - '0';
    // Once another digit would pass the int64 maximum, v stays at kMax, so "99999999999999999999"
    // gives kMax. With a minus sign it gives -kMax, not the int64 minimum.
    v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
  }
  value = negative ? -v : v;
  pos_ = at;
  return Match::Ok;
}

TextScanner::Match TextScanner::hex32(std::uint32_t& value, bool& overflow) {
  std::size_t at = 0;
  bool negative = false;
  if (const Match start = number_start(at, negative); start != Match::Ok) return start;
  // The prefix is taken only when a hex digit follows it. For "0xg" the '0' is read as the value
  // and the cursor stops on the 'x'.
  if (at + 2 < text_.size() && text_[at] == '0' && (text_[at + 1] == 'x' || text_[at + 1] == 'X') &&
      HexValue(text_[at + 2]) >= 0) {
    at += 2;
  }
  if (at >= text_.size() || HexValue(text_[at]) < 0) return Match::Mismatch;
  std::uint64_t v = 0;
  overflow = false;
  for (; at < text_.size() && HexValue(text_[at]) >= 0; ++at) {
    v = v * 16 + static_cast<std::uint64_t>(HexValue(text_[at]));
    // Keeps the low 32 bits and flags the loss. "123456789" reaches 0x123456789 on its ninth digit
    // and becomes 0x23456789 with overflow set.
    if (v > 0xFFFFFFFFULL) {
      overflow = true;
      v &= 0xFFFFFFFFULL;
    }
  }
  // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
  value = static_cast<std::uint32_t>(negative ? (0 - v) : v);
  pos_ = at;
  return Match::Ok;
}

TextScanner::Match TextScanner::real(float& value) {
  std::size_t at = 0;
  bool negative = false;
  if (const Match start = number_start(at, negative); start != Match::Ok) return start;
  std::chars_format format = std::chars_format::general;
  // from_chars in hex format takes no "0x", so the prefix is stepped over here and the format
  // switched.
  if (at + 1 < text_.size() && text_[at] == '0' && (text_[at + 1] == 'x' || text_[at + 1] == 'X')) {
    at += 2;
    format = std::chars_format::hex;
  }
  const char* first = text_.data() + at;
  const char* last = text_.data() + text_.size();
  // from_chars reads "inf" and "nan" but no sign; the sign is done above.
  float parsed = 0.0F;
  const auto [end, error] = std::from_chars(first, last, parsed, format);
  if (end == first) {
    if (format == std::chars_format::hex) {
      // "0x" without hex digits: strtof takes the "0" alone.
      value = negative ? -0.0F : 0.0F;
      // Leaves the cursor on the 'x', right after the '0' that was read as the value.
      pos_ = at - 1;
      return Match::Ok;
    }
    return Match::Mismatch;
  }
  if (error == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero, as strtof gives them.
    bool tiny = false;
    // Any exponent marker ('e' or 'p') followed by '-' means underflow: "1e-50" gives 0 and "1e50"
    // gives infinity.
    for (const char* c = first; c != end; ++c) {
      if ((*c == 'e' || *c == 'E' || *c == 'p' || *c == 'P') && c + 1 != end && c[1] == '-') tiny = true;
    }
    parsed = tiny ? 0.0F : std::numeric_limits<float>::infinity();
  }
  value = negative ? -parsed : parsed;
  pos_ = static_cast<std::size_t>(end - text_.data());
  return Match::Ok;
}

// Accepts "", " ; " and "\t;\r\n" but rejects ";;" and "; x".
bool IsOnlyTerminator(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSvfSpace(text[i])) ++i;
  if (i < text.size() && text[i] == ';') ++i;
  while (i < text.size() && IsSvfSpace(text[i])) ++i;
  return i == text.size();
}

}  // namespace marvolt
