#include "svf/scan_request.h"

#include <algorithm>
#include <span>

namespace marvolt {

void HexDigits::to_bits(std::size_t bits, BitVector& out) const {
  // Only the digits written are held; those of the count beyond them read 0.
  const std::size_t held = std::min<std::size_t>(count, digits.size());
  out.assign(bits);
  const std::size_t needed = std::min<std::size_t>((bits + 3) / 4, count);
  // Sixteen digits make one 64-bit field, the last digit lowest.
  for (std::size_t d = 0; d < needed; d += 16) {
    std::uint64_t word = 0;
    const std::size_t n = std::min<std::size_t>(16, needed - d);
    for (std::size_t k = n; k-- > 0;) {
      const std::size_t position = count - 1 - (d + k);
      word = word << 4 | (position < held ? (digits[position] & 0x0fU) : 0U);
    }
    if (word != 0) out.set_field(4 * d, static_cast<unsigned>(4 * n), word);
  }
}

void ScanRequest::to_scan(Scan& scan) const {
  scan.length = bit_count;
  // The last data byte goes out whole, as the digits have it.
  tdi.to_bits((static_cast<std::size_t>(bit_count) + 7) / 8 * 8, scan.tdi);
  scan.compare = has_tdo;
  scan.capture = false;
  if (!has_tdo) return;
  tdo.to_bits(bit_count, scan.tdo);
  // A TDO must never go unchecked by default: with no MASK held every bit
  // is compared.
  if (mask.count == 0) {
    scan.mask.assign(bit_count, true);
  } else {
    mask.to_bits(bit_count, scan.mask);
  }
}

}  // namespace marvolt
