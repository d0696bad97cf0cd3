// Fast conversions between fuse bytes (one 0 or 1 per fuse) and packed bits
// or fuse digits, eight at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace marvolt {

// Eight fuse bytes to one byte, the first fuse in bit 0: the multiplier
// moves byte k's low bit to bit 56 + k, and no two partial products meet.
inline unsigned PackEightFuses(const std::uint8_t* fuses) {
  std::uint64_t word = 0;
  std::memcpy(&word, fuses, sizeof word);
  word &= 0x0101010101010101ULL;
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return static_cast<unsigned>((word * 0x0102040810204080ULL) >> 56);
}

// Stores eight fuse digits ('0' or '1') as fuse bytes; false, storing
// nothing, when any of the eight is another character.
inline bool TakeEightFuseDigits(const char* digits, std::uint8_t* fuses) {
  std::uint64_t word = 0;
  std::memcpy(&word, digits, sizeof word);
  if ((word & 0xfefefefefefefefeULL) != 0x3030303030303030ULL) return false;
  word &= 0x0101010101010101ULL;
  std::memcpy(fuses, &word, sizeof word);
  return true;
}

}  // namespace marvolt
