// Lookups and geometry of the virtual devices' own table.
#include "sim/sim_device.h"

namespace marvolt::sim {

const SimDevice* FindSimDevice(std::string_view name) {
  for (const SimDevice& device : kSimDevices) {
    if (device.name == name) return &device;
  }
  return nullptr;
}

int DefaultRevision(SimFamily family) { return family == SimFamily::Xc9500 ? 2 : 0; }

std::uint32_t IdcodeWithRevision(const SimDevice& device, int revision) {
  return (device.idcodeRev0 & 0x0fffffffu) | (static_cast<std::uint32_t>(revision & 0xf) << 28);
}

int XlWordWidth(const SimDevice& device) { return 8 * device.blockCount; }

int IsConfigurationLength(const SimDevice& device) {
  // XL: control 2 + data W + address 16; XC9500: control 2 + byte 8 + address 17.
  return device.family == SimFamily::Xl ? XlWordWidth(device) + 18 : 27;
}

int IsDataLength(const SimDevice& device) { return device.family == SimFamily::Xl ? XlWordWidth(device) + 2 : 10; }

int BoundaryLength(const SimDevice& device) { return 54 * device.blockCount; }

std::size_t JedFuseCount(const SimDevice& device) {
  const auto n = static_cast<std::size_t>(device.blockCount);
  // XL: 108 rows of 108n fuses. XC9500: n blocks of 7776 main fuses plus n
  // interconnect subareas of 648 fuses.
  return device.family == SimFamily::Xl ? 108 * 108 * n : n * (7776 + 648 * n);
}

}  // namespace marvolt::sim
