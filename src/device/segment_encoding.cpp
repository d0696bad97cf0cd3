#include "device/segment_encoding.h"

#include "device/geometry.h"
#include "device/isp_codes.h"
#include "jed/fuse_bits.h"
#include "util/hex.h"

namespace marvolt {
namespace {

constexpr unsigned kMaxXlValueBits = 128 + 24;

}  // namespace

char* WriteXlSegment(char* out, const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                     unsigned segment, unsigned control) {
  const unsigned width = device.segmentWidth;
  const unsigned dataBytes = width / 8;  // one per function block
  const std::uint8_t* segmentStart = segment < kXlFullSegments
                                         ? row.data() + std::size_t{segment} * width
                                         : row.data() + std::size_t{kXlFullSegments} * width +
                                               std::size_t{segment - kXlFullSegments} * (3 * width / 4);
  // Short segments have six fuses per data byte; bits 6 and 7 stay 0.
  const unsigned fusesPerByte = segment < kXlFullSegments ? 8 : 6;

  // The value as little-endian bytes: control in bits 0-1, so each data byte
  // straddles two value bytes; then segment and row address, then zeros.
  std::array<std::uint8_t, kMaxXlValueBits / 8> value{};
  unsigned carry = control & 3U;
  for (unsigned m = 0; m < dataBytes; ++m) {
    const std::uint8_t* fuses = segmentStart + std::size_t{m} * fusesPerByte;
    unsigned byte = 0;
    if (fusesPerByte == 8) {
      byte = PackEightFuses(fuses);
    } else {
      for (unsigned k = 0; k < fusesPerByte; ++k) byte |= (fuses[k] & 1U) << k;
    }
    value[m] = static_cast<std::uint8_t>((byte << 2 | carry) & 0xffU);
    carry = byte >> 6;
  }
  const unsigned address = carry | SegmentAddress(segment) << 2 | (rowIndex & 0xffU) << 7;
  value[dataBytes] = static_cast<std::uint8_t>(address & 0xffU);
  value[dataBytes + 1] = static_cast<std::uint8_t>(address >> 8);

  const unsigned valueBytes = dataBytes + 3;  // W + 24 bits
  for (unsigned j = valueBytes; j-- > 0;) {
    *out++ = kHexLower[value[j] >> 4];
    *out++ = kHexLower[value[j] & 0xfU];
  }
  return out;
}

void AppendXlSegment(std::string& out, const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                     unsigned segment, unsigned control) {
  const std::size_t start = out.size();
  out.resize(start + device.hexDigits);
  WriteXlSegment(out.data() + start, device, row, rowIndex, segment, control);
}

std::string EncodeXlSegment(const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                            unsigned segment, unsigned control) {
  std::string text;
  AppendXlSegment(text, device, row, rowIndex, segment, control);
  return text;
}

char* WriteXc9500Segment(char* out, unsigned rowAddress, unsigned segment, std::uint8_t data) {
  constexpr unsigned kRowMask = (1U << kXc9500RowAddressBits) - 1;
  const std::uint32_t value = kXc9500Trigger | std::uint32_t{data} << kXc9500DataShift |
                              SegmentAddress(segment) << kXc9500AddressShift |
                              (rowAddress & kRowMask) << kXc9500RowShift;
  for (unsigned d = 0; d < 8; ++d) *out++ = kHexLower[(value >> (4 * (7 - d))) & 0xfU];
  return out;
}

void AppendXc9500Segment(std::string& out, unsigned rowAddress, unsigned segment, std::uint8_t data) {
  char text[8];
  WriteXc9500Segment(text, rowAddress, segment, data);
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
