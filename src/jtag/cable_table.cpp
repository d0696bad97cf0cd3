#include "jtag/cable_table.h"

#include <array>

namespace marvolt {

namespace {

constexpr std::uint16_t kFtdi = 0x0403;
constexpr std::uint16_t kOlimex = 0x15BA;

// Pins by name, so that a row reads as its schematic.
constexpr std::uint8_t AD(int n) { return static_cast<std::uint8_t>(n); }
constexpr std::uint8_t AC(int n) { return static_cast<std::uint8_t>(8 + n); }
constexpr bool kHigh = true;
constexpr bool kLow = false;

// The chips' own product strings: a port with one of them is a bare chip.
constexpr std::array<std::string_view, 1> kDual{"Dual RS232-HS"};
constexpr std::array<std::string_view, 1> kQuad{"Quad RS232-HS"};
constexpr std::array<std::string_view, 1> kSingle{"Single RS232-HS"};

constexpr std::array<std::string_view, 2> kC232hm{"C232HM-DDHSL-0", "C232HM-EDHSL-0"};
constexpr std::array<std::string_view, 1> kAdept{"Digilent Adept USB Device"};
constexpr std::array<std::string_view, 1> kDigilentUsb{"Digilent USB Device"};
constexpr std::array<std::string_view, 1> kJtagkey2{"Amontec JTAGkey-2"};
constexpr std::array<std::string_view, 1> kOcdH{"Olimex OpenOCD JTAG ARM-USB-OCD-H"};
constexpr std::array<std::string_view, 1> kTinyH{"Olimex OpenOCD JTAG ARM-USB-TINY-H"};
constexpr std::array<std::string_view, 1> kTigard{"Tigard V1.1"};

constexpr std::array<PinRole, 1> kC232hmRoles{{{PinUse::Led, AC(6), kLow}}};
constexpr std::array<PinRole, 1> kHs1Roles{{{PinUse::BufferEnable, AD(7), kHigh}}};
constexpr std::array<PinRole, 3> kHs2Roles{{
    {PinUse::BufferEnable, AD(5), kHigh},  // TMS buffer
    {PinUse::MuxSelect, AC(5), kLow},      // TDO input from TDO, not TMS
    {PinUse::MuxSelect, AC(6), kLow},      // TMS output from TMS, not TDI
}};
constexpr std::array<PinRole, 3> kHs3Roles{{
    {PinUse::BufferEnable, AD(7), kHigh},
    {PinUse::SrstEnable, AC(4), kLow},
    {PinUse::Srst, AC(5), kLow},
}};
constexpr std::array<PinRole, 5> kJtagkeyRoles{{
    {PinUse::BufferEnable, AD(4), kLow},
    {PinUse::Trst, AC(0), kLow},
    {PinUse::Srst, AC(1), kLow},
    {PinUse::TrstEnable, AC(2), kLow},
    {PinUse::SrstEnable, AC(3), kLow},
}};
constexpr std::array<PinRole, 4> kOlimexRoles{{
    {PinUse::BufferEnable, AD(4), kLow},
    {PinUse::Trst, AC(0), kLow},
    {PinUse::Srst, AC(1), kHigh},  // drives the target's nSRST low while high
    {PinUse::Led, AC(3), kHigh},
}};
constexpr std::array<PinRole, 2> kTigardRoles{{
    {PinUse::Trst, AD(4), kLow},
    {PinUse::Srst, AD(5), kLow},
}};

// Every row releases its reset lines and enables its buffers in `pins`:
// the values hold from the open to the close.
constexpr std::array<CableRow, 13> kRows{{
    {"ft2232h", kFtdi, 0x6010, kDual, CableChip::Ft2232h, 'A', kBareWiring, {}, 0, true},
    {"ft4232h", kFtdi, 0x6011, kQuad, CableChip::Ft4232h, 'A', kBareWiring, {}, 0, true},
    {"ft232h", kFtdi, 0x6014, kSingle, CableChip::Ft232h, 'A', kBareWiring, {}, 0, true},
    {"c232hm", kFtdi, 0x6014, kC232hm, CableChip::Ft232h, 'A', {0x08, 0x0B, 0x00, 0x40}, kC232hmRoles, 0, false},
    {"digilent-hs1", kFtdi, 0x6010, kAdept, CableChip::Ft2232h, 'A', {0x88, 0x8B, 0x00, 0x00}, kHs1Roles, 0, false},
    {"digilent-hs2", kFtdi, 0x6014, kAdept, CableChip::Ft232h, 'A', {0xE8, 0xEB, 0x00, 0x60}, kHs2Roles, 0, false},
    {"digilent-hs3",
     kFtdi,
     0x6014,
     kDigilentUsb,
     CableChip::Ft232h,
     'A',
     {0x88, 0x8B, 0x20, 0x30},
     kHs3Roles,
     0,
     false},
    {"digilent-smt2-nc",
     kFtdi,
     0x6014,
     kDigilentUsb,
     CableChip::Ft232h,
     'A',
     {0xE8, 0xEB, 0x00, 0x60},
     kHs2Roles,
     0,
     false},
    {"jtagkey2", kFtdi, 0xCFF8, kJtagkey2, CableChip::Ft2232h, 'A', {0x08, 0x1B, 0x0C, 0x0F}, kJtagkeyRoles, 0, false},
    // Keeps the chip's own product string: found by board= only.
    {"busblaster-v2", kFtdi, 0x6010, {}, CableChip::Ft2232h, 'A', {0x08, 0x1B, 0x0C, 0x0F}, kJtagkeyRoles, 0, false},
    {"olimex-arm-usb-ocd-h",
     kOlimex,
     0x002B,
     kOcdH,
     CableChip::Ft2232h,
     'A',
     {0x08, 0x1B, 0x09, 0x0B},
     kOlimexRoles,
     0,
     false},
    {"olimex-arm-usb-tiny-h",
     kOlimex,
     0x002A,
     kTinyH,
     CableChip::Ft2232h,
     'A',
     {0x08, 0x1B, 0x09, 0x0B},
     kOlimexRoles,
     0,
     false},
    {"tigard", kFtdi, 0x6010, kTigard, CableChip::Ft2232h, 'B', {0x38, 0x3B, 0x00, 0x00}, kTigardRoles, 0, false},
}};

bool Names(const CableRow& row, std::string_view product) {
  for (const std::string_view text : row.productStrings) {
    if (text == product) return true;
  }
  return false;
}

}  // namespace

std::span<const CableRow> CableTable() { return kRows; }

const CableRow* FindCableRow(std::string_view name) {
  for (const CableRow& row : kRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string CableRowNames() {
  std::string names;
  for (const CableRow& row : kRows) {
    if (!names.empty()) names += ", ";
    names += row.name;
  }
  return names;
}

std::string_view ChipName(CableChip chip) {
  switch (chip) {
    case CableChip::Ft2232h:
      return "FT2232H";
    case CableChip::Ft4232h:
      return "FT4232H";
    case CableChip::Ft232h:
      return "FT232H";
  }
  return "";
}

const CableRow* BareRowFor(std::uint16_t vendorId, std::uint16_t productId) {
  for (const CableRow& row : kRows) {
    if (row.bare && row.vendorId == vendorId && row.productId == productId) return &row;
  }
  return nullptr;
}

std::vector<const CableRow*> RowsWithIds(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<const CableRow*> rows;
  for (const CableRow& row : kRows) {
    if (row.vendorId == vendorId && row.productId == productId) rows.push_back(&row);
  }
  return rows;
}

Recognition RecogniseCable(std::uint16_t vendorId, std::uint16_t productId, std::string_view product) {
  Recognition found;
  found.known = true;
  const std::vector<const CableRow*> rows = RowsWithIds(vendorId, productId);
  found.idMatches = rows.size();
  for (const CableRow* row : rows) {
    if (!Names(*row, product)) continue;
    ++found.stringMatches;
    if (found.row == nullptr) found.row = row;
  }
  if (found.row != nullptr) {
    found.byString = !found.row->bare;
    return found;
  }
  // An unknown string: a bare chip when the ids are a chip's own, else the
  // first cable with these ids (their own ids say more than the string).
  found.row = BareRowFor(vendorId, productId);
  if (found.row == nullptr && !rows.empty()) found.row = rows.front();
  return found;
}

}  // namespace marvolt
