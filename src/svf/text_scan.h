// A cursor over one script line that matches the way the C library's
// scanning patterns read text: a blank in a pattern takes any run of white
// space (also none), a number skips white space before it, and matching stops
// at the first character that does not fit. Used by the SIR, RUNTEST and
// FREQUENCY handlers, whose accepted forms are defined by such patterns.
#pragma once

#include <cstdint>
#include <string_view>

namespace marvolt {

inline bool IsSvfSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class TextScanner {
 public:
  // Ok: matched. Mismatch: a character did not fit. End: the text ended first.
  enum class Match { Ok, Mismatch, End };

  explicit TextScanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && IsSvfSpace(text_[pos_])) ++pos_;
  }
  Match literal(std::string_view word);
  // Signed decimal; values beyond the int64 range saturate.
  Match integer(std::int64_t& value);
  // Hexadecimal with an optional sign and 0x prefix; `overflow` when the value
  // does not fit into 32 bits.
  Match hex32(std::uint32_t& value, bool& overflow);
  // A floating-point number as strtof reads it (decimal, hex, inf, nan).
  Match real(float& value);

  std::string_view rest() const { return text_.substr(pos_); }
  std::size_t position() const { return pos_; }

 private:
  // Skips white space and takes an optional sign; `at` is then where the
  // digits should start. End when nothing but white space is left.
  Match number_start(std::size_t& at, bool& negative);
  std::string_view text_;
  std::size_t pos_ = 0;
};

// True when `text` is white space, at most one ';', then white space.
bool IsOnlyTerminator(std::string_view text);

}  // namespace marvolt
