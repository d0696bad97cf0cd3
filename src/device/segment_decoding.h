// The inverse of the segment encoders: the device words a read visits, and
// the JED fuses a word or byte read back from the device stands for
// (docs/fuse-layout.md).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/device_catalogue.h"
#include "jed/fuse_map.h"

namespace marvolt {

// One word (XC9500XL) or byte (XC9500) of the fuse array.
struct DeviceWord {
  unsigned row;           // XC9500XL row 0-107, or XC9500 row address (12 bits)
  unsigned segment;       // 0-14, XC9500 switch rows 0-19
  std::uint32_t address;  // as the device's ISCONFIGURATION address field holds it
  unsigned bitsPerByte;   // data bits each function block's byte has: 8, 7 or 6
};

// Every word of the device in program-pass order: XC9500XL 1620 words,
// XC9500 one per programmed byte.
std::vector<DeviceWord> ReadBackWords(const DeviceEntry& device);

// A zero-filled map of the device: its name and its own fuse count.
FuseMap EmptyMapFor(const DeviceEntry& device);

// Stores a word read from an XC9500XL device into the fuses and rows of map.
// dataBytes holds W/8 bytes, byte m carrying function block m's eight data
// bits (bit k of byte m is data bit 8m + k); bits 6-7 of the short segments
// 9-14 are not fuses and are ignored. Nothing is stored when row, segment or
// the byte count do not fit the device.
void StoreXlWord(const DeviceEntry& device, unsigned row, unsigned segment, std::span<const std::uint8_t> dataBytes,
                 FuseMap& map);

// Stores a byte read from an XC9500 device (d0 in bit 0); bits the segment
// does not have are ignored. Nothing is stored when rowAddress and segment
// name no segment of the device.
void StoreXc9500Byte(const DeviceEntry& device, unsigned rowAddress, unsigned segment, std::uint8_t data, FuseMap& map);

}  // namespace marvolt
