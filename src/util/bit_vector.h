// A string of bits in the order they are shifted: bit 0 goes first. It owns
// the conversions between that order and the forms bits are written in: SVF
// hex values (bit 0 is the low bit of the last digit) and MPSSE bytes
// (byte k holds bits 8k to 8k + 7, bit 8k in its least significant bit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt {

class BitVector {
 public:
  BitVector() = default;
  // `size` bits, all `value`.
  explicit BitVector(std::size_t size, bool value = false) { assign(size, value); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Keeps the storage, so a vector reused scan after scan stops allocating.
  void assign(std::size_t size, bool value = false);
  void clear() { assign(0); }

  bool bit(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1U; }
  void set(std::size_t i, bool value) {
    const std::uint64_t mask = std::uint64_t{1} << (i % 64);
    if (value) {
      words_[i / 64] |= mask;
    } else {
      words_[i / 64] &= ~mask;
    }
  }

  // Bits 8k to 8k + 7; bits beyond the end read 0.
  std::uint8_t byte(std::size_t k) const;
  // Up to 64 bits from `first` on, the first in bit 0; beyond the end read 0.
  std::uint64_t field(std::size_t first, unsigned count) const;
  void set_field(std::size_t first, unsigned count, std::uint64_t value);

  // Appends the bits of `tail` after the last bit.
  void append(const BitVector& tail);
  // Bits [first, first + count) of `source` at [at, at + count).
  void copy_from(const BitVector& source, std::size_t first, std::size_t count, std::size_t at);

  bool all(bool value) const;
  bool operator==(const BitVector& other) const;

  // A hex value as SVF writes it, aligned on its last digit: the value's
  // bit 0 is this vector's bit 0. Digits beyond `size` bits are dropped,
  // missing ones read 0. `digits` holds values 0-15.
  void assign_digits(std::size_t size, std::span<const std::uint8_t> digits);
  // The same from text; false (vector unchanged) on a character that is no hex digit.
  bool assign_hex(std::size_t size, std::string_view hex);
  // ceil(size / 4) lower-case digits, most significant first.
  std::string to_hex() const;

  // The bytes of MPSSE data commands: ceil(size / 8) bytes.
  void to_bytes(std::vector<std::uint8_t>& out) const;

 private:
  void trim();  // clears the bits above size_ in the last word

  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

}  // namespace marvolt
