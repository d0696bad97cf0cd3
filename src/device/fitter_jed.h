// JED files in a fitter's layout for a catalogue device: the L fields a
// fitter writes, and the JED file of a fuse map read back from a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/device_catalogue.h"

namespace marvolt {

// One entry per L field, in fuse order from fuse 0: the sizes of its
// blank-separated digit groups. XC9500XL: one field per row segment, a group
// per function block (8 digits, 6 in the short segments). XC9500: three
// fields per main row (8.8.8.8.8, 8.8.8.8.6, 6.6.6.6.6), then fields of 36
// switch fuses (8.7.7.7.7).
std::vector<std::vector<std::size_t>> FitterJedFields(const DeviceEntry& device);

// STX and QF, "N DEVICE <NAME>-READ", F0, the fuses in the fitter layout,
// the fuse checksum, ETX and the transmission checksum, LF line ends.
// Empty when fuses holds fewer than the device's fuse count.
[[nodiscard]] std::optional<std::string> FormatReadBackJed(const DeviceEntry& device,
                                                           std::span<const std::uint8_t> fuses);

}  // namespace marvolt
