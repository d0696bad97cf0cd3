// XC9500XL ISP logic: ISCONFIGURATION / ISDATA / ISADDRESS, the row buffer,
// bulk and block erase, row programs, verify reads and the protect bits of
// row 11 (docs/virtual-cpld.md, rules 19-28 and the defaults cited below).
#include <algorithm>

#include "sim/cpld_families.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::sim {
namespace {

constexpr int kControlBits = 2;
constexpr int kAddressBits = 16;
constexpr std::uint16_t kAllColumns = (1u << kColumns) - 1;
constexpr std::uint64_t kEraseUs = 200000;  // FBULK / FERASE
constexpr std::uint64_t kRowProgramUs = 20000;
constexpr std::uint64_t kBlankCheckUs = 500;
// Protect bits: bit 6 of row 11, column 3 (read) and column 0 (write), every block.
constexpr int kProtectRow = 11;
constexpr int kReadProtectColumn = 3;
constexpr int kWriteProtectColumn = 0;
constexpr int kProtectBit = 6;
// Under read protection only bits 6-7 of rows 0-11 read back (rule 27).
constexpr int kLastReadableRow = 11;
constexpr std::uint8_t kReadableBits = 0xc0;
constexpr int kBlockAddressShift = 12;

}  // namespace

XlCpld::XlCpld(const SimDevice& device, const CpldSettings& settings)
    : VirtualCpld(device, settings),
      data_(static_cast<std::size_t>(device.blockCount), 0),
      rowBuffer_(static_cast<std::size_t>(kColumns * device.blockCount), 0) {}

std::optional<XlCpld::Word> XlCpld::DecodeAddress(std::uint32_t address) {
  const int code = static_cast<int>(address & 31u);
  const int row = static_cast<int>((address >> 5) & 127u);
  // Valid column codes are 0-4, 8-12 and 16-20; 24-28 hold identification words.
  if (row >= kXlRows || (code & 7) >= 5 || (code >> 3) >= 3) return std::nullopt;
  return Word{row, (code >> 3) * 5 + (code & 7)};
}

int XlCpld::IspRegisterLength(DrKind kind) const {
  switch (kind) {
    case DrKind::IsConfiguration:
      return IsConfigurationLength(device());
    case DrKind::IsData:
      return IsDataLength(device());
    case DrKind::IsAddress:
      return kXlIsAddressLength;
    default:
      return device().ispEnableLength;
  }
}

void XlCpld::ResetIspState() {
  status_ = kStatusOk;
  columnsLoaded_ = 0;
}

void XlCpld::CaptureIsp(DrKind kind, BitRegister& reg) {
  // Default 19: status in bits 0-1, the data field, the last latched address.
  if (kind == DrKind::IspEnable) {
    reg.SetField(0, reg.length(), ispEnable_);
    return;
  }
  reg.SetField(0, kControlBits, slowStatus_ ? kStatusProgramCut : status_);
  slowStatus_ = false;
  if (kind == DrKind::IsAddress) {
    reg.SetField(kControlBits, kAddressBits, address_);
    return;
  }
  for (int m = 0; m < blocks(); ++m) reg.SetField(kControlBits + 8 * m, 8, data_[static_cast<std::size_t>(m)]);
  if (kind == DrKind::IsConfiguration) reg.SetField(kControlBits + width(), kAddressBits, address_);
}

void XlCpld::ReadDataField(const BitRegister& reg, int pos) {
  for (int m = 0; m < blocks(); ++m)
    data_[static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(reg.Field(pos + 8 * m, 8));
}

void XlCpld::UpdateIsp(DrKind kind, const BitRegister& reg) {
  const std::uint64_t control = reg.Field(0, kControlBits);
  const Instruction instruction = current_instruction();
  switch (kind) {
    case DrKind::IspEnable:
      ispEnable_ = reg.Field(0, reg.length());  // default 18: any value is accepted
      break;
    case DrKind::IsConfiguration:
      ReadDataField(reg, kControlBits);
      address_ = static_cast<std::uint32_t>(reg.Field(kControlBits + width(), kAddressBits));
      if (instruction == Instruction::Fpgm) {
        // Rule 23: the word goes to the row buffer whatever the control.
        StoreInRowBuffer(address_);
        if (control == kTrigger) StartProgram(address_);
      } else if (instruction == Instruction::Fvfy && control == kTrigger) {
        StartRead(address_);
      }
      break;
    case DrKind::IsData:
      ReadDataField(reg, kControlBits);
      if (instruction == Instruction::Fpgmi) {
        StoreInRowBuffer(address_);
        if (control == kTrigger) StartProgram(address_);
        address_ = NextAddress(address_);
      } else if (instruction == Instruction::Fvfyi && control == kTrigger) {
        StartRead(address_);
        address_ = NextAddress(address_);
      }
      break;
    case DrKind::IsAddress:
      address_ = static_cast<std::uint32_t>(reg.Field(kControlBits, kAddressBits));
      if (control != kTrigger) break;
      if (instruction == Instruction::Fbulk || instruction == Instruction::Ferase) {
        StartErase(address_);
      } else if (instruction == Instruction::Fblank) {
        StartBlankCheck();
      }
      break;
    default:
      break;
  }
}

void XlCpld::StoreInRowBuffer(std::uint32_t address) {
  const std::optional<Word> word = DecodeAddress(address);
  if (!word) {
    DeviceError(Format(Tr("word loaded at address 0x%04x, which holds no fuses"), static_cast<unsigned>(address)));
    return;
  }
  for (int m = 0; m < blocks(); ++m) {
    const std::size_t cell = fuses_.XlCell(word->row, word->column, m);
    rowBuffer_[static_cast<std::size_t>(word->column * blocks() + m)] =
        static_cast<std::uint8_t>(data_[static_cast<std::size_t>(m)] & fuses_.width_mask(cell));
  }
  columnsLoaded_ = static_cast<std::uint16_t>(columnsLoaded_ | (1u << word->column));
}

void XlCpld::StartProgram(std::uint32_t address) {
  if (write_protect_active()) {  // rule 38
    status_ = kStatusRefused;
    return;
  }
  const std::optional<Word> word = DecodeAddress(address);
  if (!word) return;  // already recorded by StoreInRowBuffer
  if (columnsLoaded_ != kAllColumns) {
    // Default 4: the buffer is kept between rows, so this still programs
    // something; both scripts load all 15 columns every time.
    DeviceWarning(
        Format(Tr("row %d programmed before all 15 columns were loaded since the last row program"), word->row));
  }
  columnsLoaded_ = 0;
  PendingOp op;
  op.kind = PendingOp::Kind::ProgramRow;
  op.address = address;
  op.minTicks = MicrosecondsToTicks(kRowProgramUs);
  Arm(op);
}

void XlCpld::StartRead(std::uint32_t address) {
  PendingOp op;
  op.kind = PendingOp::Kind::Read;
  op.address = address;
  op.minEdges = 1;  // FVFY: one TCK in Run-Test/Idle
  Arm(op);
}

void XlCpld::StartErase(std::uint32_t address) {
  if (address == kOverrideAddress) {
    override_ = true;  // default 17: the override only unlocks
    return;
  }
  if (write_protect_active()) {
    status_ = kStatusRefused;
    return;
  }
  PendingOp op;
  op.kind = PendingOp::Kind::Erase;
  op.address = address;
  op.minTicks = MicrosecondsToTicks(kEraseUs);
  if (current_instruction() == Instruction::Ferase) {
    op.block = static_cast<int>(address >> kBlockAddressShift);
    if (op.block >= blocks()) {
      DeviceError(Format(Tr("FERASE of function block %d; the device has %d"), op.block, blocks()));
      return;
    }
  }
  Arm(op);
}

void XlCpld::StartBlankCheck() {
  if (write_protect_active()) {
    status_ = kStatusRefused;
    return;
  }
  PendingOp op;
  op.kind = PendingOp::Kind::BlankCheck;
  op.minTicks = MicrosecondsToTicks(kBlankCheckUs);
  Arm(op);
}

std::vector<std::uint8_t> XlCpld::ReadWord(std::uint32_t address) const {
  std::vector<std::uint8_t> word(static_cast<std::size_t>(blocks()), 0);
  const std::optional<Word> at = DecodeAddress(address);
  if (!at) return word;  // identification words are not modelled: they read 0 (default 20)
  for (int m = 0; m < blocks(); ++m) {
    const std::size_t cell = fuses_.XlCell(at->row, at->column, m);
    std::uint8_t value = static_cast<std::uint8_t>(fuses_.get(cell) ^ fuses_.misread_mask(cell));
    if (readProtect_) value = at->row <= kLastReadableRow ? static_cast<std::uint8_t>(value & kReadableBits) : 0;
    word[static_cast<std::size_t>(m)] = value;
  }
  return word;
}

bool XlCpld::EraseWouldChange(int block) const {
  for (int row = 0; row < kXlRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      for (int m = 0; m < blocks(); ++m) {
        if (block >= 0 && m != block) continue;
        if (fuses_.get(fuses_.XlCell(row, column, m)) != 0) return true;
      }
  return false;
}

bool XlCpld::ProgramWouldChange(int row) const {
  for (int column = 0; column < kColumns; ++column)
    for (int m = 0; m < blocks(); ++m) {
      const std::size_t cell = fuses_.XlCell(row, column, m);
      const std::uint8_t add = rowBuffer_[static_cast<std::size_t>(column * blocks() + m)] &
                               static_cast<std::uint8_t>(~fuses_.stuck_mask(cell));
      if ((fuses_.get(cell) | add) != fuses_.get(cell)) return true;
    }
  return false;
}

void XlCpld::Complete(const PendingOp& op) {
  switch (op.kind) {
    case PendingOp::Kind::Erase:
      for (int row = 0; row < kXlRows; ++row)
        for (int column = 0; column < kColumns; ++column)
          for (int m = 0; m < blocks(); ++m) {
            if (op.block < 0 || m == op.block) fuses_.EraseCell(fuses_.XlCell(row, column, m));
          }
      ++counters_.erases;
      status_ = kStatusOk;
      break;
    case PendingOp::Kind::ProgramRow: {
      // Rules 17 and 23: OR the buffer into the row; programming only sets bits, and
      // a 0 over a 1 is no failure (default 3).
      const int row = DecodeAddress(op.address)->row;
      for (int column = 0; column < kColumns; ++column)
        for (int m = 0; m < blocks(); ++m) {
          const std::size_t cell = fuses_.XlCell(row, column, m);
          const auto slow = std::find(slowCells_.begin(), slowCells_.end(), cell);
          if (slow != slowCells_.end()) {
            slowCells_.erase(slow);
            slowStatus_ = true;
          }
          fuses_.set(cell, static_cast<std::uint8_t>(fuses_.get(cell) |
                                                     rowBuffer_[static_cast<std::size_t>(column * blocks() + m)]));
        }
      ++counters_.programs;
      status_ = kStatusOk;
      break;
    }
    case PendingOp::Kind::Read:
      data_ = ReadWord(op.address);
      ++counters_.reads;
      status_ = kStatusOk;
      break;
    case PendingOp::Kind::BlankCheck:
      status_ = fuses_.IsBlank() ? kStatusOk : kStatusNotBlank;
      break;
    default:
      break;
  }
}

bool XlCpld::Interrupt(const PendingOp& op) {
  switch (op.kind) {
    case PendingOp::Kind::Erase:
      status_ = kStatusEraseCut;
      return EraseWouldChange(op.block);
    case PendingOp::Kind::ProgramRow:
      status_ = kStatusProgramCut;
      return ProgramWouldChange(DecodeAddress(op.address)->row);
    case PendingOp::Kind::BlankCheck:
      status_ = kStatusEraseCut;
      return false;
    default:
      // A read cut short leaves the data field as it was; no source gives its
      // status, so it reads "not completed" like a program (default 16).
      status_ = kStatusProgramCut;
      return false;
  }
}

void XlCpld::LatchProtectFromFuses() {
  // Rules 28 and 38, default 5: XL protect bits are active when 1, in any block.
  readProtect_ = false;
  writeProtect_ = false;
  for (int m = 0; m < blocks(); ++m) {
    if ((fuses_.get(fuses_.XlCell(kProtectRow, kReadProtectColumn, m)) >> kProtectBit) & 1) readProtect_ = true;
    if ((fuses_.get(fuses_.XlCell(kProtectRow, kWriteProtectColumn, m)) >> kProtectBit) & 1) writeProtect_ = true;
  }
}

std::uint32_t XlCpld::Usercode() const {
  // Rule 8: bit i is in row 7 (i < 16) or 6, column 7 - (i mod 16) div 2,
  // bit 6 for even i, 7 for odd; block 0.
  std::uint32_t value = 0;
  for (int i = 0; i < 32; ++i) {
    const int j = i % 16;
    const std::uint8_t cell = fuses_.get(fuses_.XlCell(i < 16 ? 7 : 6, 7 - j / 2, 0));
    if ((cell >> (j % 2 == 0 ? 6 : 7)) & 1) value |= 1u << i;
  }
  return value;
}

std::uint32_t XlCpld::NextAddress(std::uint32_t address) const {
  // FPGMI / FVFYI step to the next word that holds fuses; the block bits stay.
  const std::uint32_t blockBits = address & ~0xfffu;
  std::uint32_t low = address & 0xfffu;
  for (std::uint32_t step = 0; step < 0x1000; ++step) {
    low = (low + 1) & 0xfffu;
    if (DecodeAddress(low)) return blockBits | low;
  }
  return address;
}

}  // namespace marvolt::sim
