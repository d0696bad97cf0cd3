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
#include "jed/fuse_map.h"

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

// The USERCODE's 32 fuses, both families: bit i sits in function block 0,
// row 7 (i < 16) or 6, column 7 - (i mod 16) div 2, bit 6 of that column for
// even i and bit 7 for odd i; so bit 31 is row 6, column 0, bit 7. An XL fuse
// holds the bit; an XC9500 fuse holds it inverted. Erased fuses (XL 0,
// XC9500 1) read 00000000 in both families.
std::size_t UsercodeFuse(const DeviceEntry& device, unsigned bit);
std::uint32_t UsercodeOfFuses(const DeviceEntry& device, std::span<const std::uint8_t> fuses);
// The USERCODE of an erased device, which a fuse map holds when its fitter
// was given none.
std::uint32_t BlankUsercode(const DeviceEntry& device);
// Sets the USERCODE in the map's fuses and in its rows; the USERCODE it held
// before, when that was not the blank one.
std::optional<std::uint32_t> StampUsercode(const DeviceEntry& device, FuseMap& map, std::uint32_t value);

}  // namespace marvolt
