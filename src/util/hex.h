// Hexadecimal digits both ways, for every text format the tool reads or
// writes (SVF values, JED checksums, traces, dumps).
#pragma once

#include <cstdint>
#include <optional>

namespace marvolt {

inline constexpr char kHexLower[] = "0123456789abcdef";
inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// 0-15 for 0-9, a-f and A-F; nothing for any other character.
constexpr std::optional<std::uint8_t> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace marvolt
