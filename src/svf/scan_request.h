// A parsed SDR scan, or header or trailer: the parser fills it, the player
// turns it into the engine's Scan. Its digit arrays keep their contents from
// one statement to the next, so a scan without TDI shifts the last TDI again
// and a scan without MASK compares under the last MASK.
#pragma once

#include <cstdint>
#include <vector>

#include "jtag/scan.h"

namespace marvolt {

// One hex string as written: one value 0..15 per digit, most significant
// first. Bit 0 of the string is the low bit of its last digit.
struct HexDigits {
  std::vector<std::uint8_t> digits;  // only the positions written so far; the rest read as 0
  std::uint32_t count = 0;           // digits of the last complete parameter

  std::uint8_t digit(std::int64_t position) const {
    if (position < 0 || position >= static_cast<std::int64_t>(count)) return 0;
    const auto index = static_cast<std::size_t>(position);
    return index < digits.size() ? digits[index] : 0;
  }
  // Stores a digit at a position below the array capacity.
  void store(std::size_t position, std::uint8_t value) {
    if (position >= digits.size()) digits.resize(position + 1, 0);
    digits[position] = value;
  }
  // The value's first `bits` bits, aligned on the last digit; digits missing
  // before the first read 0.
  void to_bits(std::size_t bits, BitVector& out) const;
};

struct ScanRequest {
  // Longest scan the player takes.
  static constexpr std::uint32_t kMaxBits = std::uint32_t{1} << 26;

  std::uint32_t bit_count = 0;
  HexDigits tdi;  // its count is the scan's `digit_count`
  HexDigits tdo;
  HexDigits mask;
  HexDigits smask;        // parsed and kept; nothing uses it
  bool has_tdi = false;   // this statement carries TDI
  bool has_tdo = false;   // this statement carries TDO: its answers are compared
  bool has_mask = false;  // this statement carries MASK
  // Size in digits of each array; 0 when none are held. New arrays start
  // zero-filled, so the memory is only taken for digits actually written.
  std::uint32_t buffer_capacity = 0;

  std::uint32_t digit_count() const { return tdi.count; }

  // Digits a scan of `bits` bits needs: two per started byte.
  static std::uint64_t digits_for(std::uint64_t bits) { return (bits + 7) / 8 * 2; }

  // Makes room for `needed` digits: replaces the arrays (all reading 0) when
  // the capacity is smaller. The MASK held goes with them.
  void ensure_capacity(std::uint32_t needed) {
    if (buffer_capacity >= needed) return;
    for (HexDigits* d : {&tdi, &tdo, &mask, &smask}) {
      d->digits.clear();
      d->count = 0;
    }
    buffer_capacity = needed;
  }
  // At the end of a script: the next SDR starts from fresh arrays.
  void release() { buffer_capacity = 0; }

  // The engine's scan: TDI to the end of its last byte (as written), and
  // with TDO the expected bits under the MASK held, or under all bits when
  // none is held.
  void to_scan(Scan& scan) const;
};

}  // namespace marvolt
