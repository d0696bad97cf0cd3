// Row-segment scan values: which fuses form a segment's data bits, how
// control, data and address bits sit in the scan, and the hex text of it.
// Bit 0 is shifted first and is the low bit of the last hex digit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/device_catalogue.h"

namespace marvolt {

// XC9500XL: segment (0-14) of row rowIndex (0-107) with control 0, 1 or 3;
// row is that row of the row table (2688 bytes of 0 or 1). hexDigits digits.
std::string EncodeXlSegment(const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                            unsigned segment, unsigned control);
void AppendXlSegment(std::string& out, const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                     unsigned segment, unsigned control);
// The same digits written at out, which has room for hexDigits chars;
// returns the end.
char* WriteXlSegment(char* out, const DeviceEntry& device, std::span<const std::uint8_t> row, unsigned rowIndex,
                     unsigned segment, unsigned control);

// XC9500: row address (12 bits), segment (0-19) and data bits d0-d7 (bit k
// of data is dk), with the program trigger as control. 8 digits.
std::string EncodeXc9500Segment(unsigned rowAddress, unsigned segment, std::uint8_t data);
void AppendXc9500Segment(std::string& out, unsigned rowAddress, unsigned segment, std::uint8_t data);
char* WriteXc9500Segment(char* out, unsigned rowAddress, unsigned segment, std::uint8_t data);

// Where each data bit d0-d7 of an XC9500 segment comes from: a fuse number,
// or nothing when the bit is always 0.
using SegmentFuses = std::array<std::optional<std::size_t>, 8>;

// Empty when rowAddress and segment name no segment of the device.
std::optional<SegmentFuses> Xc9500SegmentFuses(const DeviceEntry& device, unsigned rowAddress, unsigned segment);

}  // namespace marvolt
