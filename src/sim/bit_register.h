// A JTAG shift register of up to kMaxBits bits: bit 0 is shifted out first and
// TDI enters at the top, as in silicon, so a scan of the wrong length leaves
// exactly what the hardware would hold.
#pragma once

#include <array>
#include <cstdint>

namespace marvolt::sim {

class BitRegister {
 public:
  static constexpr int kMaxBits = 1024;

  // Sets the length (1 to kMaxBits) and clears every bit.
  void Reset(int length);
  int length() const { return length_; }

  // Shifts one bit in at the top and returns the bit that leaves at bit 0.
  bool Shift(bool in);
  // n shifts of the same bit, for clocks that nobody reads.
  void ShiftConstant(std::uint64_t n, bool in);

  bool bit(int index) const { return (words_[index / 64] >> (index % 64)) & 1u; }
  void set_bit(int index, bool value);
  // Bits pos .. pos + count - 1 (count up to 64), bit pos lowest.
  std::uint64_t Field(int pos, int count) const;
  void SetField(int pos, int count, std::uint64_t value);

 private:
  static constexpr int kWords = kMaxBits / 64;
  int word_count() const { return (length_ + 63) / 64; }

  std::array<std::uint64_t, kWords> words_{};
  int length_ = 1;
};

}  // namespace marvolt::sim
