// Shift register storage in 64-bit words, bit 0 lowest.
#include "sim/bit_register.h"

namespace marvolt::sim {

void BitRegister::Reset(int length) {
  length_ = length < 1 ? 1 : (length > kMaxBits ? kMaxBits : length);
  words_.fill(0);
}

bool BitRegister::Shift(bool in) {
  const bool out = words_[0] & 1u;
  const int last = word_count() - 1;
  for (int w = 0; w < last; ++w) words_[w] = (words_[w] >> 1) | (words_[w + 1] << 63);
  words_[last] >>= 1;
  if (in) set_bit(length_ - 1, true);
  return out;
}

void BitRegister::ShiftConstant(std::uint64_t n, bool in) {
  if (n >= static_cast<std::uint64_t>(length_)) {
    const int len = length_;
    Reset(len);
    if (in) {
      for (int i = 0; i < len; ++i) set_bit(i, true);
    }
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) Shift(in);
}

void BitRegister::set_bit(int index, bool value) {
  const std::uint64_t mask = std::uint64_t{1} << (index % 64);
  if (value) {
    words_[index / 64] |= mask;
  } else {
    words_[index / 64] &= ~mask;
  }
}

std::uint64_t BitRegister::Field(int pos, int count) const {
  std::uint64_t value = 0;
  for (int i = 0; i < count && pos + i < length_; ++i) {
    if (bit(pos + i)) value |= std::uint64_t{1} << i;
  }
  return value;
}

void BitRegister::SetField(int pos, int count, std::uint64_t value) {
  for (int i = 0; i < count && pos + i < length_; ++i) set_bit(pos + i, (value >> i) & 1u);
}

}  // namespace marvolt::sim
