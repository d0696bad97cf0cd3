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
  if (pos >= length_ || count <= 0) return 0;
  if (count > length_ - pos) count = length_ - pos;
  const int word = pos / 64;
  const int shift = pos % 64;
  std::uint64_t value = words_[word] >> shift;
  if (shift != 0 && word + 1 < kWords) value |= words_[word + 1] << (64 - shift);
  return count == 64 ? value : value & ((std::uint64_t{1} << count) - 1);
}

void BitRegister::SetField(int pos, int count, std::uint64_t value) {
  if (pos >= length_ || count <= 0) return;
  if (count > length_ - pos) count = length_ - pos;
  const std::uint64_t mask = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  value &= mask;
  const int word = pos / 64;
  const int shift = pos % 64;
  words_[word] = (words_[word] & ~(mask << shift)) | (value << shift);
  if (shift != 0 && shift + count > 64) {
    const int high = 64 - shift;  // bits that went into the first word
    words_[word + 1] = (words_[word + 1] & ~(mask >> high)) | (value >> high);
  }
}

}  // namespace marvolt::sim
