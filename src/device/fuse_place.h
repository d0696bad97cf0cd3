// Where a JED fuse sits in the device: function block, row, column and bit,
// and for XC9500 switch fuses the UIM subarea. Used to name the place of a
// fuse that reads back wrong. The numbering: docs/fuse-layout.md.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "device/device_catalogue.h"

namespace marvolt {

struct FusePlace {
  unsigned block;    // function block
  bool uim;          // XC9500 switch (UIM) area
  unsigned subarea;  // UIM subarea (the source function block), when uim
  unsigned row;      // XL 0-107; XC9500 main 0-71, UIM 0-17
  unsigned column;   // XL and XC9500 main 0-14; UIM 0-4
  unsigned bit;      // bit of the function block's byte in that column

  bool operator==(const FusePlace&) const = default;
};

// Empty when fuse is not below the device's fuse count.
std::optional<FusePlace> PlaceOfFuse(const DeviceEntry& device, std::size_t fuse);

// "fuse F (FB f, row r, column c, bit b)", or for a UIM fuse
// "fuse F (FB f, UIM subarea g, row r, column c, bit b)".
std::string FormatFusePlace(std::size_t fuse, const FusePlace& place);

}  // namespace marvolt
