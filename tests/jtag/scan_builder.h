// Builds ScanRequests from hex text for engine tests.
#pragma once

#include <string>

#include "svf/scan_request.h"

namespace marvolt::testing {

inline void SetDigits(HexDigits& digits, const std::string& hex) {
  digits.digits.clear();
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    digits.store(i, static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
  }
  digits.count = static_cast<std::uint32_t>(hex.size());
}

// An empty `tdo` or `mask` means the scan does not carry it.
inline ScanRequest MakeScan(std::uint32_t bits, const std::string& tdi, const std::string& tdo = "",
                            const std::string& mask = "") {
  ScanRequest scan;
  scan.bit_count = bits;
  scan.buffer_capacity = static_cast<std::uint32_t>(ScanRequest::digits_for(bits) + 8);
  SetDigits(scan.tdi, tdi);
  if (!tdo.empty()) {
    SetDigits(scan.tdo, tdo);
    scan.has_tdo = true;
  }
  if (!mask.empty()) {
    SetDigits(scan.mask, mask);
    scan.has_mask = true;
  }
  return scan;
}

}  // namespace marvolt::testing
