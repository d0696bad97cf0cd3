// The fuse map of one JED file: every fuse by number, the same fuses cut into
// the 108 rows that the XL script walks, the count the file declares and the
// device it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace marvolt {

// Room for the largest device (XC95288, 290304 fuses); the row area has the
// same size, so any accepted count fits its rows.
inline constexpr std::size_t kFuseAreaSize = 290304, kRowCount = 108, kRowSize = 2688;
static_assert(kRowCount * kRowSize == kFuseAreaSize);

struct FuseMap {
  std::vector<std::uint8_t> fuses = std::vector<std::uint8_t>(kFuseAreaSize, 0);  // 0 or 1 by fuse number
  std::vector<std::uint8_t> rows = std::vector<std::uint8_t>(kFuseAreaSize, 0);   // row r at r * kRowSize
  std::int64_t declaredFuseCount = 0;                                             // the QF field
  std::string deviceName;  // upper case, cut before the first '-'
};

}  // namespace marvolt
