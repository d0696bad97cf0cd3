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

}  // namespace marvolt
