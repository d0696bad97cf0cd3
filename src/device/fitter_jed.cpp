#include "device/fitter_jed.h"

#include "device/geometry.h"
#include "jed/jed_writer.h"

namespace marvolt {
namespace {

// A switch-row field: one UIM row of 36 fuses, column 0 of 8, four of 7.
constexpr std::size_t kSwitchFieldFuses = 36;

std::vector<std::vector<std::size_t>> XlFields(const DeviceEntry& device) {
  std::vector<std::vector<std::size_t>> fields;
  fields.reserve(kXlSegmentCount);
  for (unsigned row = 0; row < kXlRows; ++row) {
    for (unsigned segment = 0; segment < kXlSegmentsPerRow; ++segment) {
      const std::size_t group = segment < kXlFullSegments ? 8 : 6;
      fields.emplace_back(device.blockCount, group);
    }
  }
  return fields;
}

std::vector<std::vector<std::size_t>> Xc9500Fields(const DeviceEntry& device) {
  std::vector<std::vector<std::size_t>> fields;
  for (unsigned block = 0; block < device.blockCount; ++block) {
    for (unsigned row = 0; row < kXc9500ArrayRows; ++row) {
      fields.push_back({8, 8, 8, 8, 8});
      fields.push_back({8, 8, 8, 8, 6});
      fields.push_back({6, 6, 6, 6, 6});
    }
    for (std::size_t line = 0; line < device.blockCount * kXc9500GroupFuses / kSwitchFieldFuses; ++line) {
      fields.push_back({8, 7, 7, 7, 7});
    }
  }
  return fields;
}

}  // namespace

std::vector<std::vector<std::size_t>> FitterJedFields(const DeviceEntry& device) {
  return device.family == DeviceFamily::XC9500XL ? XlFields(device) : Xc9500Fields(device);
}

std::optional<std::string> FormatReadBackJed(const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  if (fuses.size() < device.fuseCount) return std::nullopt;
  JedDocument doc;
  doc.fuseCount = device.fuseCount;
  doc.deviceNote = std::string(device.name) + "-READ";
  doc.fieldsAfterDevice = {"F0"};
  doc.fuseFields = FitterJedFields(device);
  return FormatJed(doc, fuses.first(device.fuseCount));
}

std::size_t UsercodeFuse(const DeviceEntry& device, unsigned bit) {
  // The fuses list the value from its most significant bit on.
  const unsigned from = 31 - bit;
  const unsigned row = 6 + from / 16;
  const unsigned column = from % 16 / 2;
  const unsigned place = from % 2 == 0 ? 7 : 6;
  if (device.family == DeviceFamily::XC9500XL) {
    // Function block 0's byte comes first in each column of a row.
    return XlRowFuses(device.segmentWidth) * row + std::size_t{8} * device.blockCount * column + place;
  }
  return std::size_t{kXc9500ArrayRowFuses} * row + 8 * column + place;
}

std::uint32_t UsercodeOfFuses(const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  const bool inverted = device.family == DeviceFamily::XC9500;
  std::uint32_t value = 0;
  for (unsigned bit = 0; bit < 32; ++bit) {
    const std::size_t fuse = UsercodeFuse(device, bit);
    const bool one = fuse < fuses.size() && ((fuses[fuse] != 0) != inverted);
    if (one) value |= std::uint32_t{1} << bit;
  }
  return value;
}

std::uint32_t BlankUsercode(const DeviceEntry&) {
  // An erased XL fuse is 0, an erased XC9500 fuse 1 (which inverted is 0).
  return 0;
}

std::optional<std::uint32_t> StampUsercode(const DeviceEntry& device, FuseMap& map, std::uint32_t value) {
  const std::uint32_t before = UsercodeOfFuses(device, map.fuses);
  const bool inverted = device.family == DeviceFamily::XC9500;
  // The rows hold the same fuses cut into 108 rows of fuseCount / 108.
  const std::size_t rowFuses = device.fuseCount / kRowCount;
  for (unsigned bit = 0; bit < 32; ++bit) {
    const std::size_t fuse = UsercodeFuse(device, bit);
    const auto fuseValue = static_cast<std::uint8_t>((((value >> bit) & 1U) != 0) != inverted ? 1 : 0);
    map.fuses[fuse] = fuseValue;
    if (rowFuses > 0 && fuse < rowFuses * kRowCount) map.rows[fuse / rowFuses * kRowSize + fuse % rowFuses] = fuseValue;
  }
  if (before == BlankUsercode(device)) return std::nullopt;
  return before;
}

}  // namespace marvolt
