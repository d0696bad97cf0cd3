#include "device/segment_decoding.h"

#include "device/geometry.h"
#include "device/segment_encoding.h"

namespace marvolt {
namespace {

// A fuse lives twice in a map: by number, and in the row the reader cuts it
// into (the device's fuse count is a multiple of 108 for all ten devices).
void SetFuse(const DeviceEntry& device, std::size_t fuse, unsigned value, FuseMap& map) {
  const std::size_t rowFuses = device.fuseCount / kRowCount;
  const auto bit = static_cast<std::uint8_t>(value & 1U);
  map.fuses[fuse] = bit;
  map.rows[fuse / rowFuses * kRowSize + fuse % rowFuses] = bit;
}

// Both areas whole, as the JED reader leaves them.
void EnsureAreas(FuseMap& map) {
  if (map.fuses.size() < kFuseAreaSize) map.fuses.resize(kFuseAreaSize, 0);
  if (map.rows.size() < kFuseAreaSize) map.rows.resize(kFuseAreaSize, 0);
}

}  // namespace

std::vector<DeviceWord> ReadBackWords(const DeviceEntry& device) {
  std::vector<DeviceWord> words;
  if (device.family == DeviceFamily::XC9500XL) {
    words.reserve(kXlSegmentCount);
    for (unsigned row = 0; row < kXlRows; ++row) {
      for (unsigned segment = 0; segment < kXlSegmentsPerRow; ++segment) {
        words.push_back({row, segment, WordAddress(row, segment), segment < kXlFullSegments ? 8U : 6U});
      }
    }
    return words;
  }
  ForEachXc9500Segment(device.blockCount, [&words](unsigned rowAddress, unsigned segment, unsigned bits) {
    words.push_back({rowAddress, segment, WordAddress(rowAddress, segment), bits});
    return true;
  });
  return words;
}

FuseMap EmptyMapFor(const DeviceEntry& device) {
  FuseMap map;
  map.deviceName = std::string(device.name);
  map.declaredFuseCount = static_cast<std::int64_t>(device.fuseCount);
  return map;
}

void StoreXlWord(const DeviceEntry& device, unsigned row, unsigned segment, std::span<const std::uint8_t> dataBytes,
                 FuseMap& map) {
  const unsigned width = device.segmentWidth;
  if (device.family != DeviceFamily::XC9500XL || row >= kXlRows || segment >= kXlSegmentsPerRow ||
      dataBytes.size() != width / 8) {
    return;
  }
  EnsureAreas(map);
  // The same walk as the encoder's: full segments take W fuses in data-bit
  // order, short ones six per function block.
  const bool full = segment < kXlFullSegments;
  const unsigned fusesPerByte = full ? 8 : 6;
  const std::size_t segmentStart =
      full ? std::size_t{segment} * width
           : std::size_t{kXlFullSegments} * width + std::size_t{segment - kXlFullSegments} * (3 * width / 4);
  const std::size_t rowStart = std::size_t{row} * XlRowFuses(width);
  for (unsigned m = 0; m < dataBytes.size(); ++m) {
    for (unsigned k = 0; k < fusesPerByte; ++k) {
      SetFuse(device, rowStart + segmentStart + std::size_t{m} * fusesPerByte + k, dataBytes[m] >> k, map);
    }
  }
}

void StoreXc9500Byte(const DeviceEntry& device, unsigned rowAddress, unsigned segment, std::uint8_t data,
                     FuseMap& map) {
  const auto fuses = Xc9500SegmentFuses(device, rowAddress, segment);
  if (!fuses) return;
  EnsureAreas(map);
  for (unsigned k = 0; k < fuses->size(); ++k) {
    if ((*fuses)[k]) SetFuse(device, *(*fuses)[k], data >> k, map);
  }
}

}  // namespace marvolt
