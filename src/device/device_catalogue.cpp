#include "device/device_catalogue.h"

#include "device/isp_codes.h"
#include "util/hex.h"
#include "util/i18n.h"
#include "util/text_format.h"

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
  const std::size_t at = device.idcodeLine.find(kTdo) + kTdo.size();
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 8; ++i) value = value << 4 | *HexDigitValue(device.idcodeLine[i]);
  return value;
}

const DeviceEntry* DeviceOfIdcode(std::uint32_t idcode) {
  for (const DeviceEntry& entry : DeviceCatalogue) {
    if ((ExpectedIdcode(entry) & kIdcodeDeviceMask) == (idcode & kIdcodeDeviceMask)) return &entry;
  }
  return nullptr;
}

bool IsProgrammable(const FuseMap& map, std::string* reason) {
  const DeviceEntry* device = FindDevice(map.deviceName);
  std::string why;
  if (map.deviceName.empty()) {
    why = Tr("no device named in the file");
  } else if (device == nullptr) {
    std::string supported;
    for (const DeviceEntry& entry : DeviceCatalogue) {
      if (&entry != &DeviceCatalogue.front()) supported += ", ";
      supported += entry.name;
    }
    why = Format(Tr("unsupported device \"%s\" (supported: %s)"), map.deviceName.c_str(), supported.c_str());
  } else if (map.declaredFuseCount != static_cast<std::int64_t>(device->fuseCount)) {
    why = Format(Tr("declared fuse count %lld is not the %s's %zu"), static_cast<long long>(map.declaredFuseCount),
                 std::string(device->name).c_str(), device->fuseCount);
  }
  if (why.empty()) return true;
  if (reason != nullptr) *reason = std::move(why);
  return false;
}

}  // namespace marvolt
