// Builds engine scans from hex text for engine tests.
#pragma once

#include <string>

#include "jtag/scan.h"

namespace marvolt::testing {

// An empty `tdo` means the scan is not compared; an empty `mask` compares
// every bit. TDI goes out to the end of its last byte, as a script's value.
inline Scan MakeScan(std::uint32_t bits, const std::string& tdi, const std::string& tdo = "",
                     const std::string& mask = "", std::uint32_t line = 0) {
  Scan scan;
  scan.length = bits;
  scan.line = line;
  (void)scan.tdi.assign_hex((bits + 7) / 8 * 8, tdi);
  if (!tdo.empty()) {
    scan.compare = true;
    (void)scan.tdo.assign_hex(bits, tdo);
    if (mask.empty()) {
      scan.mask.assign(bits, true);
    } else {
      (void)scan.mask.assign_hex(bits, mask);
    }
  }
  return scan;
}

}  // namespace marvolt::testing
