#include "svfgen/device_catalogue.h"

namespace marvolt {

const DeviceEntry* FindDevice(std::string_view name) {
  for (const DeviceEntry& entry : DeviceCatalogue) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool IsSupportedDevice(std::string_view name) { return FindDevice(name) != nullptr; }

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
