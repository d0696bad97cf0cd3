// The FTDI JTAG cables Marvolt knows: USB ids, product strings, the channel
// that carries JTAG and how the pins around TCK, TDI, TDO and TMS are wired.
// A port is recognised by its ids and product string; a bare chip (its
// default product string, or one no row names) keeps the plain module wiring.
// docs/cables.md gives the public source of every row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jtag/mpsse.h"

namespace marvolt {

enum class CableChip : std::uint8_t { Ft2232h, Ft4232h, Ft232h };

// The four MPSSE pin bytes set at the open: ADBUS (low) and ACBUS (high).
struct PinSetting {
  std::uint8_t lowValue = 0;
  std::uint8_t lowDirection = 0;
  std::uint8_t highValue = 0;
  std::uint8_t highDirection = 0;
  bool operator==(const PinSetting&) const = default;
};

// The plain module wiring: TCK, TDI, TMS and GPIOL1-3 outputs, every
// high-byte pin an input.
inline constexpr PinSetting kBareWiring{mpsse::kLowPinValue, mpsse::kLowPinDirection, 0x00, 0x00};

// Pin numbers 0-7 are ADBUS0-7, 8-15 ACBUS0-7.
enum class PinUse : std::uint8_t {
  BufferEnable,  // the JTAG buffers pass signals while active
  MuxSelect,     // a multiplexer routes JTAG while active
  Trst,          // the target's TAP reset
  Srst,          // the target's system reset
  TrstEnable,    // output enable of the TRST driver
  SrstEnable,    // output enable of the SRST driver
  Led,
};

struct PinRole {
  PinUse use;
  std::uint8_t pin;
  bool activeHigh;
};

struct CableRow {
  std::string_view name;
  std::uint16_t vendorId;
  std::uint16_t productId;
  // Product strings that name this cable; empty when it keeps its chip's own.
  std::span<const std::string_view> productStrings;
  CableChip chip;
  char channel;  // 'A' to 'D'
  PinSetting pins;
  std::span<const PinRole> roles;
  std::uint32_t maxTckHz;  // 0: the chip's own limit
  bool bare;               // a plain chip, wired as kBareWiring
};

std::span<const CableRow> CableTable();
const CableRow* FindCableRow(std::string_view name);
// "ft2232h, ft4232h, ..." for refusals.
std::string CableRowNames();
// "FT2232H" and the like.
std::string_view ChipName(CableChip chip);
// The bare row of the chip with these ids, if any.
const CableRow* BareRowFor(std::uint16_t vendorId, std::uint16_t productId);
// Every row with these ids, in table order.
std::vector<const CableRow*> RowsWithIds(std::uint16_t vendorId, std::uint16_t productId);

// What a port's ids and product string say it is.
struct Recognition {
  bool known = false;             // the port told its ids and string
  const CableRow* row = nullptr;  // null: the ids are in no row
  bool byString = false;          // a row's own product string named it
  std::size_t idMatches = 0;      // rows with these ids
  std::size_t stringMatches = 0;  // of those, rows naming this string
};
Recognition RecogniseCable(std::uint16_t vendorId, std::uint16_t productId, std::string_view product);

// What a cable spec and the command line ask of the choice: a row by name,
// a channel, pins of their own. All empty: recognise the cable.
struct CablePick {
  std::string board;
  std::optional<char> channel;
  std::optional<PinSetting> pins;
};

// The MPSSE pins that must be outputs (TCK, TDI, TMS) and the input (TDO).
inline constexpr std::uint8_t kJtagOutputPins = 0x0B;
inline constexpr std::uint8_t kTdoPin = 0x04;

}  // namespace marvolt
