// The FTDI chips the virtual cable can pretend to be: what D2XX reports for
// them and how many answers their MPSSE receive buffer holds. Only the first
// port (A) is modelled; the others are listed but cannot be opened, unless
// the chip presents a board (sim/virtual_boards.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jtag/ftdi_port.h"

namespace marvolt::sim {

enum class SimChip : std::uint8_t { Ft2232h, Ft4232h, Ft232h };

struct FtdiChipInfo {
  SimChip chip;
  std::string_view specName;     // as written in chip=
  std::string_view name;         // as printed
  std::uint32_t d2xxType;        // FT_GetDeviceInfo's type
  std::uint32_t portCount;       // ports D2XX lists for the chip
  std::uint16_t productId;       // USB product id (vendor 0403)
  std::string_view description;  // FT_GetDeviceInfo's description of port A
  std::string_view serial;
  std::size_t receiveBuffer;  // MPSSE answers a channel holds for the host
};

// Receive buffers per channel from the chips' datasheets: 4 KiB on the
// FT2232H, 2 KiB on the FT4232H, 1 KiB on the FT232H.
inline constexpr std::array<FtdiChipInfo, 3> kFtdiChips = {{
    {SimChip::Ft2232h, "ft2232h", "FT2232H", kFtDevice2232H, 2, 0x6010, "Marvolt virtual FT2232H A", "MVSIM0001A",
     4096},
    {SimChip::Ft4232h, "ft4232h", "FT4232H", kFtDevice4232H, 4, 0x6011, "Marvolt virtual FT4232H A", "MVSIM0001A",
     2048},
    {SimChip::Ft232h, "ft232h", "FT232H", kFtDevice232H, 1, 0x6014, "Marvolt virtual FT232H", "MVSIM0001", 1024},
}};

inline const FtdiChipInfo& ChipInfo(SimChip chip) { return kFtdiChips[static_cast<std::size_t>(chip)]; }

// Exact match on the spec spelling; nullptr otherwise.
inline const FtdiChipInfo* FindChip(std::string_view specName) {
  for (const FtdiChipInfo& info : kFtdiChips) {
    if (info.specName == specName) return &info;
  }
  return nullptr;
}

}  // namespace marvolt::sim
