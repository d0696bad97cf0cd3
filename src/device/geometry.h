// Row and segment geometry of both fuse layouts, and the protect-bit places.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marvolt {

// A segment's 5-bit address skips three codes after every five segments:
// segments 0-4, 5-9, 10-14, 15-19 sit at 0-4, 8-12, 16-20, 24-28.
constexpr unsigned SegmentAddress(unsigned segment) { return 8 * (segment / 5) + segment % 5; }

// The address a segment has in the device's ISCONFIGURATION register, both
// families: the row number above the 5-bit segment code (XL 16 bits with
// the function-block bits 0, XC9500 17 bits).
constexpr std::uint32_t WordAddress(unsigned row, unsigned segment) { return 32 * row + SegmentAddress(segment); }

// XC9500XL: 108 rows of 15 segments; segments 0-8 carry W fuses, 9-14 carry
// six of every eight data bits (bits 8m + 6 and 8m + 7 are always 0).
inline constexpr unsigned kXlRows = 108;
inline constexpr unsigned kXlSegmentsPerRow = 15;
inline constexpr unsigned kXlFullSegments = 9;
inline constexpr unsigned kXlSegmentCount = kXlRows * kXlSegmentsPerRow;  // 1620
// Fuses per row, counted in halves of W (13.5 W).
constexpr std::size_t XlRowFuses(unsigned segmentWidth) { return 27 * std::size_t{segmentWidth} / 2; }

// Protect bits (both families): bit 6 of each function block's byte in
// segment 3 (read protect) of the protect rows.
inline constexpr unsigned kProtectSegment = 3;
inline constexpr unsigned kReadProtectBit = 6;
inline constexpr unsigned kXlProtectRow = 11;
inline constexpr unsigned kXc9500ProtectRowA = 11;
inline constexpr unsigned kXc9500ProtectRowB = 68;

// XC9500: each function block has 72 array rows of 108 fuses (15 segments:
// 0-8 of 8 fuses, 9-14 of 6), then one group of five switch rows per
// function block of the device (648 fuses: rows 0-3 of 20 segments and 144
// fuses, row 4 of 10 segments and 72 fuses; a segment has an eighth fuse only
// when its number is a multiple of 5).
inline constexpr unsigned kXc9500ArrayRows = 72;
inline constexpr unsigned kXc9500ArrayRowFuses = 108;
inline constexpr unsigned kXc9500ArraySegments = 15;
inline constexpr unsigned kXc9500ArrayFuses = kXc9500ArrayRows * kXc9500ArrayRowFuses;  // 7776
inline constexpr unsigned kXc9500SwitchRowsPerGroup = 5;
inline constexpr unsigned kXc9500SwitchRowFuses = 144;
inline constexpr unsigned kXc9500SwitchRowSegments = 20;
inline constexpr unsigned kXc9500LastSwitchRowSegments = 10;
inline constexpr unsigned kXc9500GroupFuses = 648;
inline constexpr unsigned kXc9500BlockRowStride = 256;  // row addresses per function block
inline constexpr unsigned kXc9500SwitchRowBase = 128;   // first switch-row address in a block
inline constexpr unsigned kXc9500GroupRowStride = 8;    // switch-row addresses per group
inline constexpr unsigned kXc9500RowAddressBits = 12;

constexpr std::size_t Xc9500BlockFuses(unsigned blockCount) {
  return kXc9500ArrayFuses + std::size_t{kXc9500GroupFuses} * blockCount;
}
constexpr unsigned Xc9500SwitchRowSegments(unsigned q) {
  return q + 1 < kXc9500SwitchRowsPerGroup ? kXc9500SwitchRowSegments : kXc9500LastSwitchRowSegments;
}
// Offset of switch-row segment j within its row: 7 fuses per segment plus
// the eighth fuses of the segments before it.
constexpr unsigned Xc9500SwitchSegmentOffset(unsigned j) { return 7 * j + (j + 4) / 5; }
constexpr bool Xc9500SwitchSegmentHasEighthFuse(unsigned j) { return j % 5 == 0; }
constexpr unsigned Xc9500ArraySegmentFuses(unsigned j) { return j < 9 ? 8 : 6; }
constexpr unsigned Xc9500SwitchSegmentFuses(unsigned j) { return Xc9500SwitchSegmentHasEighthFuse(j) ? 8 : 7; }

// Calls visit(rowAddress, segment, fuses) for every XC9500 segment in the
// layout's own order, which is the order of the flat fuse list and of the
// program pass: per block its array rows, then its switch-row groups. fuses
// is the segment's number of data bits (8, 7 or 6). Stops when visit
// returns false; returns whether it went through to the end.
template <typename Visit>
bool ForEachXc9500Segment(unsigned blockCount, Visit&& visit) {
  for (unsigned block = 0; block < blockCount; ++block) {
    const unsigned blockRow = block * kXc9500BlockRowStride;
    for (unsigned r = 0; r < kXc9500ArrayRows; ++r) {
      for (unsigned j = 0; j < kXc9500ArraySegments; ++j) {
        if (!visit(blockRow + r, j, Xc9500ArraySegmentFuses(j))) return false;
      }
    }
    for (unsigned group = 0; group < blockCount; ++group) {
      for (unsigned q = 0; q < kXc9500SwitchRowsPerGroup; ++q) {
        const unsigned rowAddress = blockRow + kXc9500SwitchRowBase + kXc9500GroupRowStride * group + q;
        for (unsigned j = 0; j < Xc9500SwitchRowSegments(q); ++j) {
          if (!visit(rowAddress, j, Xc9500SwitchSegmentFuses(j))) return false;
        }
      }
    }
  }
  return true;
}

}  // namespace marvolt
