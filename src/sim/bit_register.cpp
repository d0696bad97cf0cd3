// Shift register storage: a window of 64-bit words in which the register's
// bits slide as they are shifted.
#include "sim/bit_register.h"

namespace marvolt::sim {

void BitRegister::Reset(int length) {
  length_ = length < 1 ? 1 : (length > kMaxBits ? kMaxBits : length);
  start_ = 0;
  words_.fill(0);
}

void BitRegister::Compact() {
  for (int offset = 0; offset < length_; offset += 64) {
    const int count = length_ - offset < 64 ? length_ - offset : 64;
    const std::uint64_t value = Field(offset, count);
    words_[offset / 64] = value;
  }
  for (int w = (length_ + 63) / 64; w < kWords; ++w) words_[w] = 0;
  start_ = 0;
}

void BitRegister::ShiftConstant(std::uint64_t n, bool in) {
  if (n >= static_cast<std::uint64_t>(length_)) {
    const int len = length_;
    Reset(len);
    if (in) {
      for (int i = 0; i < len; ++i) SetBit(i, true);
    }
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) Shift(in);
}

std::uint64_t BitRegister::Field(int pos, int count) const {
  if (pos >= length_ || count <= 0) return 0;
  if (count > length_ - pos) count = length_ - pos;
  const int at = start_ + pos;
  const int word = at / 64;
  const int shift = at % 64;
  std::uint64_t value = words_[word] >> shift;
  if (shift != 0 && word + 1 < kWords) value |= words_[word + 1] << (64 - shift);
  return count == 64 ? value : value & ((std::uint64_t{1} << count) - 1);
}

void BitRegister::SetField(int pos, int count, std::uint64_t value) {
  if (pos >= length_ || count <= 0) return;
  if (count > length_ - pos) count = length_ - pos;
  const std::uint64_t mask = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  value &= mask;
  const int at = start_ + pos;
  const int word = at / 64;
  const int shift = at % 64;
  words_[word] = (words_[word] & ~(mask << shift)) | (value << shift);
  if (shift != 0 && shift + count > 64) {
    const int high = 64 - shift;  // bits that went into the first word
    words_[word + 1] = (words_[word + 1] & ~(mask >> high)) | (value >> high);
  }
}

}  // namespace marvolt::sim
