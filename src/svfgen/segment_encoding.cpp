#include "svfgen/segment_encoding.h"

#include "svfgen/geometry.h"
#include "svfgen/isp_codes.h"

namespace marvolt {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned kMaxXlValueBits = 128 + 24;

// Bits of an XC9500 segment value: control 0-1, data 2-9, segment address
// 10-14, row address 15-26.
constexpr unsigned kXc9500DataShift = 2;
constexpr unsigned kXc9500SegmentShift = 10;
constexpr unsigned kXc9500RowShift = 15;

}  // namespace

void AppendXlSegment(std::string& out, const DeviceEntry& device, std::span<const std::uint8_t> row,
                     unsigned rowIndex, unsigned segment, unsigned control) {
  const unsigned width = device.segmentWidth;
  std::array<std::uint8_t, kMaxXlValueBits> bits{};
  bits[0] = control & 1U;
  bits[1] = (control >> 1) & 1U;
  std::uint8_t* data = bits.data() + 2;
  if (segment < kXlFullSegments) {
    const std::uint8_t* from = row.data() + std::size_t{segment} * width;
    for (unsigned k = 0; k < width; ++k) data[k] = from[k];
  } else {
    // Six fuses per data byte; bits 6 and 7 of each byte stay 0.
    const std::uint8_t* from = row.data() + std::size_t{kXlFullSegments} * width +
                               std::size_t{segment - kXlFullSegments} * (3 * width / 4);
    for (unsigned k = 0; k < width; ++k) {
      if (k % 8 < 6) data[k] = from[6 * (k / 8) + k % 8];
    }
  }
  const unsigned address = SegmentAddress(segment);
  for (unsigned k = 0; k < 5; ++k) bits[width + 2 + k] = (address >> k) & 1U;
  for (unsigned k = 0; k < 8; ++k) bits[width + 7 + k] = (rowIndex >> k) & 1U;

  const unsigned digits = device.hexDigits;
  const std::size_t start = out.size();
  out.resize(start + digits);
  for (unsigned d = 0; d < digits; ++d) {
    const unsigned low = 4 * (digits - 1 - d);
    const unsigned nibble = bits[low] | bits[low + 1] << 1 | bits[low + 2] << 2 | bits[low + 3] << 3;
    out[start + d] = kHexDigits[nibble];
  }
}

std::string EncodeXlSegment(const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                            unsigned segment, unsigned control) {
  std::string text;
  AppendXlSegment(text, device, row, rowIndex, segment, control);
  return text;
}

void AppendXc9500Segment(std::string& out, unsigned rowAddress, unsigned segment, std::uint8_t data) {
  constexpr unsigned kRowMask = (1U << kXc9500RowAddressBits) - 1;
  const std::uint32_t value = kXc9500Trigger | std::uint32_t{data} << kXc9500DataShift |
                              SegmentAddress(segment) << kXc9500SegmentShift |
                              (rowAddress & kRowMask) << kXc9500RowShift;
  char text[8];
  for (unsigned d = 0; d < 8; ++d) text[d] = kHexDigits[(value >> (4 * (7 - d))) & 0xfU];
  out.append(text, sizeof text);
}

std::string EncodeXc9500Segment(unsigned rowAddress, unsigned segment, std::uint8_t data) {
  std::string text;
  AppendXc9500Segment(text, rowAddress, segment, data);
  return text;
}

std::optional<SegmentFuses> Xc9500SegmentFuses(const DeviceEntry& device, unsigned rowAddress, unsigned segment) {
  if (device.family != DeviceFamily::XC9500) return std::nullopt;
  const unsigned n = device.blockCount;
  const unsigned block = rowAddress / kXc9500BlockRowStride;
  const unsigned r = rowAddress % kXc9500BlockRowStride;
  if (block >= n) return std::nullopt;
  const std::size_t blockStart = block * Xc9500BlockFuses(n);
  SegmentFuses fuses{};
  if (r < kXc9500ArrayRows) {
    if (segment >= kXc9500ArraySegments) return std::nullopt;
    const std::size_t rowStart = blockStart + std::size_t{r} * kXc9500ArrayRowFuses;
    if (segment < 9) {
      for (unsigned k = 0; k < 8; ++k) fuses[k] = rowStart + 8 * segment + k;
    } else {
      for (unsigned k = 0; k < 6; ++k) fuses[k] = rowStart + 72 + 6 * (segment - 9) + k;
    }
    return fuses;
  }
  if (r < kXc9500SwitchRowBase) return std::nullopt;
  const unsigned group = (r - kXc9500SwitchRowBase) / kXc9500GroupRowStride;
  const unsigned q = (r - kXc9500SwitchRowBase) % kXc9500GroupRowStride;
  if (group >= n || q >= kXc9500SwitchRowsPerGroup || segment >= Xc9500SwitchRowSegments(q)) {
    return std::nullopt;
  }
  const std::size_t start = blockStart + kXc9500ArrayFuses + std::size_t{group} * kXc9500GroupFuses +
                            std::size_t{q} * kXc9500SwitchRowFuses + Xc9500SwitchSegmentOffset(segment);
  for (unsigned k = 0; k < 7; ++k) fuses[k] = start + k;
  if (Xc9500SwitchSegmentHasEighthFuse(segment)) fuses[7] = start + 7;
  return fuses;
}

}  // namespace marvolt
