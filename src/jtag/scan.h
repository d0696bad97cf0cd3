// What the engine shifts: one instruction or data scan with its TDI bits
// and, when the scan is checked, the TDO bits expected and the mask of the
// bits compared. A scan may also ask for the TDO bits it reads, which the
// engine hands back once its answers have been read.
#pragma once

#include <cstdint>

#include "util/bit_vector.h"

namespace marvolt {

struct Scan {
  std::size_t length = 0;  // bits shifted
  // At least `length` bits. Bits beyond `length` up to the end of its last
  // byte go out in the data byte of the scan's last bit command, where the
  // MPSSE ignores them; a script's value sends them as written.
  BitVector tdi;
  // Compare TDO: `tdo` and `mask` have at least `length` bits; a 0 in the mask
  // leaves that bit out.
  bool compare = false;
  BitVector tdo;
  BitVector mask;
  // Hand the TDO bits of this scan to the engine's capture handler.
  bool capture = false;
  // Where the scan comes from (a script line, or a caller's tag); reported
  // with a failed check and with captured bits.
  std::uint32_t line = 0;
};

// Bits shifted before (header) or after (trailer) every scan of one kind, to
// pass through the other devices of a chain.
struct Padding {
  BitVector tdi;
  bool compare = false;
  BitVector tdo;
  BitVector mask;

  std::size_t length() const { return tdi.size(); }
};

enum class PaddingKind : std::uint8_t { HeaderIr, TrailerIr, HeaderDr, TrailerDr };

// A check that failed: which scan, where in it, and the answer's bits. The
// bits of the answer piece are right-aligned: bit 0 of `expected`, `actual`
// and `mask` is scan bit `first_bit`.
struct CheckFailure {
  std::uint32_t line = 0;
  bool instruction = false;         // an IR scan
  std::uint32_t scan_bits = 0;      // length of the scan as shifted (with its padding)
  std::uint32_t first_bit = 0;      // first bit of the answer piece
  std::uint32_t bit_count = 0;      // bits of the piece (1 to 8)
  std::uint32_t differing_bit = 0;  // the first bit that differs under the mask
  std::uint8_t expected = 0;
  std::uint8_t actual = 0;
  std::uint8_t mask = 0;
};

}  // namespace marvolt
