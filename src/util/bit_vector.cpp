#include "util/bit_vector.h"

#include <algorithm>

#include "util/hex.h"

namespace marvolt {

void BitVector::assign(std::size_t size, bool value) {
  size_ = size;
  words_.assign((size + 63) / 64, value ? ~std::uint64_t{0} : 0);
  trim();
}

void BitVector::trim() {
  if (size_ % 64 != 0) words_.back() &= (std::uint64_t{1} << (size_ % 64)) - 1;
}

std::uint8_t BitVector::byte(std::size_t k) const { return static_cast<std::uint8_t>(field(8 * k, 8)); }

std::uint64_t BitVector::field(std::size_t first, unsigned count) const {
  if (count == 0 || first >= size_) return 0;
  const std::size_t word = first / 64;
  const unsigned shift = first % 64;
  std::uint64_t value = words_[word] >> shift;
  if (shift != 0 && word + 1 < words_.size()) value |= words_[word + 1] << (64 - shift);
  if (count < 64) value &= (std::uint64_t{1} << count) - 1;
  return value;
}

void BitVector::set_field(std::size_t first, unsigned count, std::uint64_t value) {
  if (first >= size_ || count == 0) return;
  if (first + count > size_) count = static_cast<unsigned>(size_ - first);
  const std::uint64_t mask = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  value &= mask;
  const std::size_t word = first / 64;
  const unsigned shift = first % 64;
  words_[word] = (words_[word] & ~(mask << shift)) | (value << shift);
  // The bits that spill into the next word.
  if (shift != 0 && shift + count > 64) {
    const unsigned spill = shift + count - 64;
    const std::uint64_t high = (std::uint64_t{1} << spill) - 1;
    words_[word + 1] = (words_[word + 1] & ~high) | (value >> (64 - shift));
  }
}

void BitVector::append(const BitVector& tail) {
  const std::size_t at = size_;
  size_ += tail.size_;
  words_.resize((size_ + 63) / 64, 0);
  copy_from(tail, 0, tail.size_, at);
}

void BitVector::copy_from(const BitVector& source, std::size_t first, std::size_t count, std::size_t at) {
  std::size_t done = 0;
  while (done < count) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(64, count - done));
    const std::uint64_t value = source.field(first + done, chunk);
    // Whole words where both sides are aligned; bit by bit otherwise.
    if ((at + done) % 64 == 0 && chunk == 64) {
      words_[(at + done) / 64] = value;
    } else {
      set_field(at + done, chunk, value);
    }
    done += chunk;
  }
}

bool BitVector::all(bool value) const {
  for (std::size_t i = 0; i < words_.size(); ++i) {
    std::uint64_t expected = value ? ~std::uint64_t{0} : 0;
    if (i + 1 == words_.size() && size_ % 64 != 0) expected &= (std::uint64_t{1} << (size_ % 64)) - 1;
    if (words_[i] != expected) return false;
  }
  return true;
}

bool BitVector::operator==(const BitVector& other) const {
  return size_ == other.size_ && std::equal(words_.begin(), words_.end(), other.words_.begin());
}

void BitVector::assign_digits(std::size_t size, std::span<const std::uint8_t> digits) {
  assign(size);
  // The last digit holds bits 0-3, the one before it bits 4-7, and so on.
  const std::size_t count = digits.size();
  for (std::size_t d = 0; d < count && 4 * d < size; ++d) {
    const std::uint8_t value = digits[count - 1 - d] & 0x0f;
    if (value != 0) set_field(4 * d, 4, value);
  }
}

bool BitVector::assign_hex(std::size_t size, std::string_view hex) {
  std::vector<std::uint8_t> digits(hex.size());
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const auto value = HexDigitValue(hex[i]);
    if (!value) return false;
    digits[i] = *value;
  }
  assign_digits(size, digits);
  return true;
}

std::string BitVector::to_hex() const {
  const std::size_t digits = (size_ + 3) / 4;
  std::string text(digits, '0');
  for (std::size_t d = 0; d < digits; ++d) text[digits - 1 - d] = kHexLower[field(4 * d, 4)];
  return text;
}

void BitVector::to_bytes(std::vector<std::uint8_t>& out) const {
  out.resize((size_ + 7) / 8);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = byte(k);
}

}  // namespace marvolt
