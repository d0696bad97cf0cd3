// The JTAG cables the virtual cable can present (board=NAME): what a host
// sees of each (USB ids, product string, the channel wired to the header)
// and what its pins must do before JTAG reaches the chain. Written from the
// makers' documents and the public cable lists on their own, apart from
// Marvolt's cable table, so that a slip in either fails a run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sim/ftdi_chips.h"

namespace marvolt::sim {

// Pins 0-7 are ADBUS0-7, 8-15 ACBUS0-7.
inline constexpr std::uint8_t Adbus(int n) { return static_cast<std::uint8_t>(n); }
inline constexpr std::uint8_t Acbus(int n) { return static_cast<std::uint8_t>(8 + n); }

// A buffer enable or a multiplexer select: JTAG passes only while the pin
// is driven (an output) at `level`. An undriven pin follows its pull.
struct DrivenPin {
  std::uint8_t pin;
  bool level;
};

// The TAP reset line: asserted while `pin` drives `activeHigh` and, when the
// line has a driver enable, that enable is driven at its active level.
struct ResetLine {
  std::uint8_t pin;
  bool activeHigh;
  std::optional<DrivenPin> enable;
};

struct VirtualBoard {
  std::string_view name;
  std::uint16_t vendorId;
  std::uint16_t productId;
  SimChip chip;
  std::string_view product;  // USB product string
  std::uint32_t jtagPort;    // 0 for A
  std::span<const DrivenPin> needs;
  std::optional<ResetLine> trst;
};

namespace boards {
inline constexpr std::array<DrivenPin, 1> kAd7High{{{Adbus(7), true}}};
// TMS buffer on ADBUS5; ACBUS5 routes TDO (not TMS) to the input and ACBUS6
// TMS (not TDI) to the TMS pin when low.
inline constexpr std::array<DrivenPin, 3> kDigilentMuxed{{{Adbus(5), true}, {Acbus(5), false}, {Acbus(6), false}}};
inline constexpr std::array<DrivenPin, 1> kAd4Low{{{Adbus(4), false}}};
}  // namespace boards

inline constexpr std::array<VirtualBoard, 13> kVirtualBoards{{
    {"ft2232h", 0x0403, 0x6010, SimChip::Ft2232h, "Dual RS232-HS", 0, {}, std::nullopt},
    {"ft4232h", 0x0403, 0x6011, SimChip::Ft4232h, "Quad RS232-HS", 0, {}, std::nullopt},
    {"ft232h", 0x0403, 0x6014, SimChip::Ft232h, "Single RS232-HS", 0, {}, std::nullopt},
    {"c232hm", 0x0403, 0x6014, SimChip::Ft232h, "C232HM-DDHSL-0", 0, {}, std::nullopt},
    {"digilent-hs1", 0x0403, 0x6010, SimChip::Ft2232h, "Digilent Adept USB Device", 0, boards::kAd7High, std::nullopt},
    {"digilent-hs2", 0x0403, 0x6014, SimChip::Ft232h, "Digilent Adept USB Device", 0, boards::kDigilentMuxed,
     std::nullopt},
    {"digilent-hs3", 0x0403, 0x6014, SimChip::Ft232h, "Digilent USB Device", 0, boards::kAd7High, std::nullopt},
    {"digilent-smt2-nc", 0x0403, 0x6014, SimChip::Ft232h, "Digilent USB Device", 0, boards::kDigilentMuxed,
     std::nullopt},
    // nTRST on ACBUS0 through a driver that ACBUS2 enables when low.
    {"jtagkey2", 0x0403, 0xCFF8, SimChip::Ft2232h, "Amontec JTAGkey-2", 0, boards::kAd4Low,
     ResetLine{Acbus(0), false, DrivenPin{Acbus(2), false}}},
    {"busblaster-v2", 0x0403, 0x6010, SimChip::Ft2232h, "Dual RS232-HS", 0, boards::kAd4Low,
     ResetLine{Acbus(0), false, DrivenPin{Acbus(2), false}}},
    {"olimex-arm-usb-ocd-h", 0x15BA, 0x002B, SimChip::Ft2232h, "Olimex OpenOCD JTAG ARM-USB-OCD-H", 0, boards::kAd4Low,
     ResetLine{Acbus(0), false, std::nullopt}},
    {"olimex-arm-usb-tiny-h", 0x15BA, 0x002A, SimChip::Ft2232h, "Olimex OpenOCD JTAG ARM-USB-TINY-H", 0,
     boards::kAd4Low, ResetLine{Acbus(0), false, std::nullopt}},
    // JTAG on port B; its ADBUS4 is nTRST, driven straight.
    {"tigard", 0x0403, 0x6010, SimChip::Ft2232h, "Tigard V1.1", 1, {}, ResetLine{Adbus(4), false, std::nullopt}},
}};

inline const VirtualBoard* FindVirtualBoard(std::string_view name) {
  for (const VirtualBoard& board : kVirtualBoards) {
    if (board.name == name) return &board;
  }
  return nullptr;
}

}  // namespace marvolt::sim
