/*
 * Looks up entries of DeviceCatalogue by name or by IDCODE, and checks whether a fuse map can be
 * programmed. Each lookup walks the catalogue in order and returns the first entry that matches,
 * or null.
 */
#include "svfgen/device_catalogue.h"

#include "svfgen/isp_codes.h"
#include "util/hex.h"

namespace marvolt {

const DeviceEntry* FindDevice(std::string_view name) {
  for (const DeviceEntry& entry : DeviceCatalogue) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool IsSupportedDevice(std::string_view name) { return FindDevice(name) != nullptr; }

std::uint32_t ExpectedIdcode(const DeviceEntry& device) {
  constexpr std::string_view kTdo = "TDO (";
  // Relies on each entry's idcodeLine holding "TDO (" followed by eight hex digits. The digits are
  // read most significant first into one 32-bit value.
  const std::size_t at = device.idcodeLine.find(kTdo) + kTdo.size();
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 8; ++i) value = value << 4 | *HexDigitValue(device.idcodeLine[i]);
  return value;
}

const DeviceEntry* DeviceOfIdcode(std::uint32_t idcode) {
  for (const DeviceEntry& entry : DeviceCatalogue) {
    // Only the bits in kIdcodeDeviceMask are compared, so IDCODEs that differ outside the mask
    // resolve to the same entry.
    if ((ExpectedIdcode(entry) & kIdcodeDeviceMask) == (idcode & kIdcodeDeviceMask)) return &entry;
  }
  return nullptr;
}

// The checks run in order: no name, an unknown name (the message lists every catalogue name,
// comma-separated), then a declared fuse count that differs from the entry's. `reason` is written
// only on failure.
bool IsProgrammable(const FuseMap& map, std::string* reason) {
  const DeviceEntry* device = FindDevice(map.deviceName);
  std::string why;
  if (map.deviceName.empty()) {
    why = "no device named in the file";
  } else if (device == nullptr) {
    why = "unsupported device \"" + map.deviceName + "\" (supported: ";
    for (const DeviceEntry& entry : DeviceCatalogue) {
      if (&entry != &DeviceCatalogue.front()) why += ", ";
      why += entry.name;
    }
    why += ")";
  } else if (map.declaredFuseCount != static_cast<std::int64_t>(device->fuseCount)) {
    why = "declared fuse count " + std::to_string(map.declaredFuseCount) + " is not the " +
          std::string(device->name) + "'s " + std::to_string(device->fuseCount);
  }
  if (why.empty()) return true;
  if (reason != nullptr) *reason = std::move(why);
  return false;
}

}  // namespace marvolt
