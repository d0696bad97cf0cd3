// XC9500 ISP logic: the 27-bit ISCONFIGURATION register, area erases, byte
// programs with their self-verify, verify reads and the protect bytes of rows
// 11 and 68 (docs/virtual-cpld.md, rules 29-37 and the defaults cited below).
#include "sim/cpld_families.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::sim {
namespace {

// The ISCONFIGURATION register holds, from bit 0, 2 control bits, 8 data bits and 17 address bits,
// 27 in all. CaptureIsp fills only the first two fields for ISDATA.
constexpr int kControlBits = 2;
constexpr int kDataBits = 8;
constexpr int kAddressBits = 17;
// Address bits 13 and up give the function block, and bit 12 selects the UIM area instead of the
// main array. kAddressSpace is 2^17 = 131072 addresses.
constexpr int kBlockShift = 13;
constexpr std::uint32_t kUimAreaBit = 1u << 12;
constexpr std::uint32_t kAddressSpace = 1u << kAddressBits;
// Protect bits (active when 0): bit 6 of main row 11 column 3 (READ_PROT_A),
// row 68 column 3 (READ_PROT_B), row 68 column 0 (WRITE_PROT), every block.
constexpr int kReadProtectRowA = 11;
constexpr int kReadProtectRowB = 68;
constexpr int kReadProtectColumn = 3;
constexpr int kWriteProtectRow = 68;
constexpr int kWriteProtectColumn = 0;
constexpr int kProtectBit = 6;
// Under read protection only bits 6-7 of main rows 0-7 read back (rule 36).
constexpr int kReadableRows = 8;
constexpr std::uint8_t kReadableBits = 0xc0;
// The first revision with FBULK (rule 7, default 1).
constexpr int kFirstRevisionWithBulkErase = 2;

// Protect and usercode fuses count as set when programmed, that is, when the bit is 0.
bool BitIsZero(std::uint8_t value, int bit) { return ((value >> bit) & 1u) == 0; }

}  // namespace

Xc9500Cpld::Xc9500Cpld(const SimDevice& device, const CpldSettings& settings) : VirtualCpld(device, settings) {}

// An instruction must be flagged for XC9500. FBULK additionally needs revision 2 or later.
bool Xc9500Cpld::HasInstruction(const InstructionInfo& info) const {
  if (!info.onXc9500) return false;
  // Default 13: below revision 2 FBULK is an unknown opcode.
  return !(info.instruction == Instruction::Fbulk && revision() < kFirstRevisionWithBulkErase);
}

// In the main area, bits 5-11 give the row and bits 0-4 a code whose low three bits must be 0-4
// and high two bits 0-2. The column is (code>>3)*5 + (code&7), so codes 5-7, 13-15, 21-23 and
// 24-31 are holes. Example: 0x2163 gives block 1, row 11, code 3, column 3. In the UIM area, bits
// 8-11 give the subarea, bits 3-7 the row and bits 0-2 the column.
std::optional<Xc9500Cpld::Byte> Xc9500Cpld::DecodeAddress(std::uint32_t address) const {
  const int block = static_cast<int>(address >> kBlockShift);
  if (address >= kAddressSpace || block >= blocks()) return std::nullopt;
  if ((address & kUimAreaBit) == 0) {
    const int row = static_cast<int>((address >> 5) & 127u);
    const int code = static_cast<int>(address & 31u);
    if (row >= kMainRows || (code & 7) >= 5 || (code >> 3) >= 3) return std::nullopt;
    return Byte{block, false, 0, row, (code >> 3) * 5 + (code & 7)};
  }
  const int subarea = static_cast<int>((address >> 8) & 15u);
  const int row = static_cast<int>((address >> 3) & 31u);
  const int column = static_cast<int>(address & 7u);
  if (subarea >= blocks() || row >= kUimRows || column >= kUimColumns) return std::nullopt;
  return Byte{block, true, subarea, row, column};
}

// Maps a decoded byte to its flat index in fuses_.
std::size_t Xc9500Cpld::CellOf(const Byte& byte) const {
  return byte.uim ? fuses_.UimCell(byte.block, byte.subarea, byte.row, byte.column)
                  : fuses_.MainCell(byte.block, byte.row, byte.column);
}

// The default case returns a length only so that every kind has an answer.
int Xc9500Cpld::IspRegisterLength(DrKind kind) const {
  switch (kind) {
    case DrKind::IsConfiguration:
      return IsConfigurationLength(device());
    case DrKind::IsData:
      return IsDataLength(device());
    case DrKind::IspEnable:
      return device().ispEnableLength;
    default:
      return kXlIsAddressLength;  // not selected by any XC9500 instruction
  }
}

// Only the status is reset; data_, address_ and the protect flags keep their values.
void Xc9500Cpld::ResetIspState() { status_ = kStatusOk; }

// The host shifts out the result of the last operation: status_, data_ and, for ISCONFIGURATION,
// address_. With 4 blocks, ISPENABLE reads (1<<5)-1 = 0x1f.
void Xc9500Cpld::CaptureIsp(DrKind kind, BitRegister& reg) {
  if (kind == DrKind::IspEnable) {
    // It always reads its reset value: bits 0 .. n set (every area powered).
    reg.SetField(0, reg.length(), (std::uint64_t{1} << (blocks() + 1)) - 1);
    return;
  }
  reg.SetField(0, kControlBits, status_);
  reg.SetField(kControlBits, kDataBits, data_);
  if (kind == DrKind::IsConfiguration) reg.SetField(kControlBits + kDataBits, kAddressBits, address_);
}

// Every shift replaces data_. ISCONFIGURATION also replaces address_. An operation starts only
// when the control field equals kTrigger. ISDATA triggers use the stored address_ and then advance
// it to the next decodable address, which is the auto-increment of FPGMI and FVFYI.
void Xc9500Cpld::UpdateIsp(DrKind kind, const BitRegister& reg) {
  // Default 18: any ISPENABLE value is accepted and every area stays reachable.
  if (kind == DrKind::IspEnable) return;
  const std::uint64_t control = reg.Field(0, kControlBits);
  data_ = static_cast<std::uint8_t>(reg.Field(kControlBits, kDataBits));
  const Instruction instruction = current_instruction();
  if (kind == DrKind::IsConfiguration) {
    address_ = static_cast<std::uint32_t>(reg.Field(kControlBits + kDataBits, kAddressBits));
    if (control != kTrigger) return;
    switch (instruction) {
      case Instruction::Fpgm:
        StartProgram(address_, data_);
        break;
      case Instruction::Fvfy:
        StartRead(address_);
        break;
      case Instruction::Fbulk:
        StartErase(address_, true);
        break;
      case Instruction::Ferase:
        StartErase(address_, false);
        break;
      default:
        break;
    }
    return;
  }
  if (kind == DrKind::IsData && control == kTrigger) {
    if (instruction == Instruction::Fpgmi) {
      StartProgram(address_, data_);
      address_ = NextAddress(address_);
    } else if (instruction == Instruction::Fvfyi) {
      StartRead(address_);
      address_ = NextAddress(address_);
    }
  }
}

// Write protection refuses without arming anything. An undecodable address is reported as a device
// error with a failed-program status. Otherwise the byte is armed with the device's byte-program
// time as its minimum duration.
void Xc9500Cpld::StartProgram(std::uint32_t address, std::uint8_t data) {
  if (write_protect_active()) {  // default 11
    status_ = kStatusRefused;
    return;
  }
  if (!DecodeAddress(address)) {
    DeviceError(Format(Tr("byte program at address 0x%05x, which holds no fuses"), static_cast<unsigned>(address)));
    status_ = kStatusProgramFailed;
    return;
  }
  PendingOp op;
  op.kind = PendingOp::Kind::ProgramByte;
  op.address = address;
  op.data = data;
  op.minTicks = MicrosecondsToTicks(device().byteProgramUs);
  Arm(op);
}

// The address is not checked here; Complete answers an undecodable one with FVFY's error status. A
// read needs at least one edge before it completes.
void Xc9500Cpld::StartRead(std::uint32_t address) {
  PendingOp op;
  op.kind = PendingOp::Kind::Read;
  op.address = address;
  op.minEdges = 1;
  Arm(op);
}

void Xc9500Cpld::StartErase(std::uint32_t address, bool wholeDevice) {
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
  op.uimArea = (address & kUimAreaBit) != 0;
  op.minTicks = MicrosecondsToTicks(kEraseUs);
  if (!wholeDevice) {
    op.block = static_cast<int>(address >> kBlockShift);
    if (op.block >= blocks()) {
      DeviceError(Format(Tr("FERASE of function block %d; the device has %d"), op.block, blocks()));
      return;
    }
  }
  Arm(op);
}

// Example: width 0xff, fuse 0xf0, data 0x3c, stuck 0x01. 0xf0 & 0x3c = 0x30, and OR-ing the stuck
// bit gives 0x31. Bits outside the width are ORed into data, so they never clear anything, and are
// then masked off.
std::uint8_t Xc9500Cpld::ProgrammedValue(std::size_t cell, std::uint8_t data) const {
  // Rules 18 and 33: AND the byte in (bits only go 1 -> 0); missing bits are
  // ignored (default 7) and stuck bits stay erased.
  const std::uint8_t width = fuses_.width_mask(cell);
  std::uint8_t value = static_cast<std::uint8_t>(fuses_.get(cell) & (data | ~width));
  value = static_cast<std::uint8_t>(value | (fuses_.stuck_mask(cell) & width));
  return static_cast<std::uint8_t>(value & width);
}

// For the UIM area, every subarea of each selected block is erased.
void Xc9500Cpld::EraseArea(const PendingOp& op) {
  for (int block = 0; block < blocks(); ++block) {
    if (op.block >= 0 && block != op.block) continue;
    if (!op.uimArea) {
      for (int row = 0; row < kMainRows; ++row)
        for (int column = 0; column < kColumns; ++column) fuses_.EraseCell(fuses_.MainCell(block, row, column));
    } else {
      for (int subarea = 0; subarea < blocks(); ++subarea)
        for (int row = 0; row < kUimRows; ++row)
          for (int column = 0; column < kUimColumns; ++column)
            fuses_.EraseCell(fuses_.UimCell(block, subarea, row, column));
    }
  }
}

// Walks the same cells as EraseArea and reports whether any cell differs from its erased value;
// Interrupt uses it for a cut erase.
bool Xc9500Cpld::EraseWouldChange(const PendingOp& op) const {
  for (int block = 0; block < blocks(); ++block) {
    if (op.block >= 0 && block != op.block) continue;
    if (!op.uimArea) {
      for (int row = 0; row < kMainRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
          const std::size_t cell = fuses_.MainCell(block, row, column);
          if (fuses_.get(cell) != fuses_.erased_value(cell)) return true;
        }
    } else {
      for (int subarea = 0; subarea < blocks(); ++subarea)
        for (int row = 0; row < kUimRows; ++row)
          for (int column = 0; column < kUimColumns; ++column) {
            const std::size_t cell = fuses_.UimCell(block, subarea, row, column);
            if (fuses_.get(cell) != fuses_.erased_value(cell)) return true;
          }
    }
  }
  return false;
}

// Self-verify example: data 0x3c over 0xf0 stores 0x30, and 0x30 ^ 0x3c = 0x0c, so the status is
// failed. For a protected read of main row 3, a stored 0x5a gives (0x5a & 0xc0) | 0x3f = 0x7f.
// Rows 8 and up, and all UIM bytes, read back as the full width mask.
void Xc9500Cpld::Complete(const PendingOp& op) {
  switch (op.kind) {
    case PendingOp::Kind::ProgramByte: {
      // StartProgram armed only decodable addresses, so dereferencing here is valid.
      const std::size_t cell = CellOf(*DecodeAddress(op.address));
      fuses_.set(cell, ProgrammedValue(cell, op.data));
      // Self-verify (default 6): the byte must now hold the data; a data 1 over
      // an array 0, or a fuse that did not move, fails with status 1.
      const std::uint8_t width = fuses_.width_mask(cell);
      status_ = ((fuses_.get(cell) ^ op.data) & width) == 0 ? kStatusOk : kStatusProgramFailed;
      ++counters_.programs;
      break;
    }
    case PendingOp::Kind::Erase:
      EraseArea(op);
      ++counters_.erases;
      status_ = kStatusOk;
      break;
    case PendingOp::Kind::Read: {
      const std::optional<Byte> byte = DecodeAddress(op.address);
      if (!byte) {
        data_ = 0;
        status_ = kStatusRefused;  // FVFY reports 2 on error
        break;
      }
      const std::size_t cell = CellOf(*byte);
      const std::uint8_t width = fuses_.width_mask(cell);
      std::uint8_t value = static_cast<std::uint8_t>(fuses_.get(cell) ^ fuses_.misread_mask(cell));
      if (readProtect_) {
        // Protected reads give the erased value except the readable bits.
        const std::uint8_t readable = (!byte->uim && byte->row < kReadableRows) ? kReadableBits : 0;
        value = static_cast<std::uint8_t>((value & readable) | (width & ~readable));
      }
      data_ = value;
      status_ = kStatusOk;
      ++counters_.reads;
      break;
    }
    default:
      break;
  }
}

// Sets the failure status for the kind of operation that was cut. Returns true only if finishing
// the program or erase would have changed the fuses; a read cut short never changes them.
bool Xc9500Cpld::Interrupt(const PendingOp& op) {
  switch (op.kind) {
    case PendingOp::Kind::ProgramByte: {
      status_ = kStatusProgramFailed;
      const std::size_t cell = CellOf(*DecodeAddress(op.address));
      return ProgrammedValue(cell, op.data) != fuses_.get(cell);
    }
    case PendingOp::Kind::Erase:
      status_ = kStatusEraseCut;
      return EraseWouldChange(op);
    default:
      status_ = kStatusRefused;  // a read cut short: FVFY's error status
      return false;
  }
}

// Both flags are recomputed from scratch, so erasing the protect bytes clears protection at the
// next latch.
void Xc9500Cpld::LatchProtectFromFuses() {
  // Rules 37 and 38, default 5: any one programmed (0) bit counts.
  readProtect_ = false;
  writeProtect_ = false;
  for (int k = 0; k < blocks(); ++k) {
    if (BitIsZero(fuses_.get(fuses_.MainCell(k, kReadProtectRowA, kReadProtectColumn)), kProtectBit) ||
        BitIsZero(fuses_.get(fuses_.MainCell(k, kReadProtectRowB, kReadProtectColumn)), kProtectBit)) {
      readProtect_ = true;
    }
    if (BitIsZero(fuses_.get(fuses_.MainCell(k, kWriteProtectRow, kWriteProtectColumn)), kProtectBit)) {
      writeProtect_ = true;
    }
  }
}

// Bit i comes from row 7 for i < 16 and row 6 otherwise, column 7 - (i%16)/2, fuse bit 6 for even
// i%16 and bit 7 for odd. Example: bit 17 is row 6, column 7, bit 7. A 0 fuse gives a 1 bit.
std::uint32_t Xc9500Cpld::Usercode() const {
  // Same fuses as on XL (block 0, rows 6-7, columns 0-7, bits 6-7), inverted.
  std::uint32_t value = 0;
  for (int i = 0; i < 32; ++i) {
    const int j = i % 16;
    const std::uint8_t cell = fuses_.get(fuses_.MainCell(0, i < 16 ? 7 : 6, 7 - j / 2));
    if (BitIsZero(cell, j % 2 == 0 ? 6 : 7)) value |= 1u << i;
  }
  return value;
}

// Steps forward modulo 2^17 past holes and invalid blocks, wrapping to 0 at the end. Example: from
// 4, codes 5-7 are rejected and 8 (row 0, column 5) is returned. The input address comes back only
// if no other address decodes.
std::uint32_t Xc9500Cpld::NextAddress(std::uint32_t address) const {
  std::uint32_t next = address;
  for (std::uint32_t step = 0; step < kAddressSpace; ++step) {
    next = (next + 1) % kAddressSpace;
    if (DecodeAddress(next)) return next;
  }
  return address;
}

}  // namespace marvolt::sim
