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
  bool Shift(bool in) {
    // The bits slide along a window of twice the maximum length instead of
    // being moved, and are moved back to the start only when it runs out.
    const bool out = Raw(start_);
    SetRaw(start_ + length_, in);
    if (++start_ + length_ == kWindowBits) Compact();
    return out;
  }
  // n shifts of the same bit, for clocks that nobody reads.
  void ShiftConstant(std::uint64_t n, bool in);

  bool bit(int index) const { return Raw(start_ + index); }
  void SetBit(int index, bool value) { SetRaw(start_ + index, value); }
  // Bits pos .. pos + count - 1 (count up to 64), bit pos lowest.
  std::uint64_t Field(int pos, int count) const;
  void SetField(int pos, int count, std::uint64_t value);

 private:
  static constexpr int kWindowBits = 2 * kMaxBits;
  static constexpr int kWords = kWindowBits / 64;

  bool Raw(int at) const { return (words_[at / 64] >> (at % 64)) & 1u; }
  void SetRaw(int at, bool value) {
    const std::uint64_t mask = std::uint64_t{1} << (at % 64);
    words_[at / 64] = value ? (words_[at / 64] | mask) : (words_[at / 64] & ~mask);
  }
  void Compact();

  std::array<std::uint64_t, kWords> words_{};
  int start_ = 0;  // where bit 0 lies in the window
  int length_ = 1;
};

}  // namespace marvolt::sim
