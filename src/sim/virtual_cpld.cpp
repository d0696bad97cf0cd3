// The part of a virtual CPLD both families share: TAP, IR, data registers
// other than the ISP ones, ISP mode entry and exit, and the timing of pending
// operations in Run-Test/Idle. Rules and defaults: docs/virtual-cpld.md.
#include "sim/virtual_cpld.h"

#include "sim/cpld_families.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::sim {
namespace {

// Fastest TCK the family accepts (rule 5): 10 MHz, a period of 6 master ticks.
constexpr std::uint64_t kMinTckPeriodTicks = 6;
// ISPEX needs 100 us in Run-Test/Idle before the device leaves ISP mode (rule 12).
constexpr std::uint64_t kIspExitUs = 100;

const InstructionInfo* FindInstruction(std::uint8_t opcode) {
  for (const InstructionInfo& info : kInstructions) {
    if (info.opcode == opcode) return &info;
  }
  return nullptr;
}

const char* DrKindName(DrKind kind) {
  switch (kind) {
    case DrKind::Bypass:
      return "BYPASS";
    case DrKind::Idcode:
      return "IDCODE";
    case DrKind::Usercode:
      return "USERCODE";
    case DrKind::Boundary:
      return "boundary";
    case DrKind::IspEnable:
      return "ISPENABLE";
    case DrKind::IsConfiguration:
      return "ISCONFIGURATION";
    case DrKind::IsData:
      return "ISDATA";
    case DrKind::IsAddress:
      return "ISADDRESS";
  }
  return "?";
}

const char* OpName(PendingOp::Kind kind) {
  switch (kind) {
    case PendingOp::Kind::Erase:
      return Tr("erase");
    case PendingOp::Kind::ProgramRow:
      return Tr("row program");
    case PendingOp::Kind::ProgramByte:
      return Tr("byte program");
    case PendingOp::Kind::Read:
      return Tr("verify read");
    case PendingOp::Kind::BlankCheck:
      return Tr("blank check");
    default:
      return Tr("operation");
  }
}

bool IsIspRegister(DrKind kind) {
  return kind == DrKind::IspEnable || kind == DrKind::IsConfiguration || kind == DrKind::IsData ||
         kind == DrKind::IsAddress;
}

double TicksToUs(std::uint64_t ticks) { return static_cast<double>(ticks) / kMasterTicksPerUs; }

}  // namespace

std::unique_ptr<VirtualCpld> VirtualCpld::Create(const SimDevice& device, const CpldSettings& settings) {
  std::unique_ptr<VirtualCpld> cpld;
  if (device.family == SimFamily::Xl) {
    cpld = std::make_unique<XlCpld>(device, settings);
  } else {
    cpld = std::make_unique<Xc9500Cpld>(device, settings);
  }
  // Latches load from the fuses at power-up (default 9), which needs the
  // family's hooks, so it cannot run inside the base constructor.
  cpld->PowerUp();
  return cpld;
}

VirtualCpld::VirtualCpld(const SimDevice& device, const CpldSettings& settings)
    : fuses_(device), device_(&device), revision_(settings.revision.value_or(DefaultRevision(device.family)) & 0xf) {
  // idcode=NAME answers with that device's IDCODE and, unless a revision is
  // given, that device's usual revision.
  const SimDevice& answerAs = settings.answerAs != nullptr ? *settings.answerAs : device;
  const int idRevision = settings.revision.value_or(DefaultRevision(answerAs.family));
  idcode_ = IdcodeWithRevision(answerAs, idRevision);
  for (const std::uint32_t fuse : settings.stuckFuses) {
    if (fuse >= fuses_.jed_fuse_count()) continue;
    const auto [cell, bit] = fuses_.CellOfJedFuse(fuse);
    fuses_.SetStuck(cell, bit);
  }
  for (const std::uint32_t fuse : settings.decayFuses) {
    if (fuse >= fuses_.jed_fuse_count()) continue;
    const auto [cell, bit] = fuses_.CellOfJedFuse(fuse);
    fuses_.SetDecay(cell, bit);
  }
  for (const std::uint32_t fuse : settings.slowFuses) {
    if (fuse < fuses_.jed_fuse_count()) slowCells_.push_back(fuses_.CellOfJedFuse(fuse).first);
  }
  for (const std::uint32_t fuse : settings.misreadFuses) {
    if (fuse >= fuses_.jed_fuse_count()) continue;
    const auto [cell, bit] = fuses_.CellOfJedFuse(fuse);
    fuses_.SetMisread(cell, bit);
  }
  ir_.Reset(kIrLength);
  dr_.Reset(kIdcodeLength);
}

void VirtualCpld::PowerUp() {
  state_ = TapState::TestLogicReset;
  op_ = PendingOp{};
  ispMode_ = false;
  override_ = false;
  SelectInstruction(kIdcodeOpcode);
  ResetIspState();
  LatchProtectFromFuses();
}

void VirtualCpld::SetTckPeriod(std::uint64_t masterTicks) {
  if (masterTicks == 0) masterTicks = 1;
  if (masterTicks != tckPeriod_) {
    tckPeriod_ = masterTicks;
    rateChecked_ = false;
  }
}

void VirtualCpld::CheckClockRate() {
  if (rateChecked_) return;
  rateChecked_ = true;
  if (tckPeriod_ < kMinTckPeriodTicks) {
    DeviceError(Format(Tr("TCK at %.3g MHz is faster than the 10 MHz the device allows"),
                       static_cast<double>(kMasterTicksPerUs) / static_cast<double>(tckPeriod_)));
  }
}

bool VirtualCpld::TdoLevel() const {
  // Outside the shift states TDO is not driven; the board's pull-up reads 1.
  if (state_ == TapState::ShiftDr) return dr_.bit(0);
  if (state_ == TapState::ShiftIr) return ir_.bit(0);
  return true;
}

bool VirtualCpld::ClockEdge(bool tms, bool tdi) {
  if (!rateChecked_) CheckClockRate();
  ++counters_.tckEdges;
  const bool tdo = TdoLevel();
  const TapState state = state_;
  OnEdgeIn(state, tdi);
  const TapState next = NextTapState(state, tms);
  // Leaving Run-Test/Idle (or never reaching it after an update) cuts a
  // pending operation short (rule 16, default 16).
  if (op_.kind != PendingOp::Kind::None && next != TapState::RunTestIdle &&
      (state == TapState::RunTestIdle || state == TapState::UpdateDr || state == TapState::UpdateIr)) {
    InterruptOp();
  }
  state_ = next;
  if (next != state) OnEnter(next);
  return tdo;
}

void VirtualCpld::ClockEdges(std::uint64_t n, bool tms, bool tdi) {
  while (n > 0 && NextTapState(state_, tms) != state_) {
    ClockEdge(tms, tdi);
    --n;
  }
  if (n == 0) return;
  // A state TMS keeps the TAP in: the rest of the clocks can go at once.
  CheckClockRate();
  counters_.tckEdges += n;
  switch (state_) {
    case TapState::RunTestIdle:
      IdleEdges(n);
      break;
    case TapState::ShiftDr:
      dr_.ShiftConstant(n, tdi);
      drShifts_ += n;
      break;
    case TapState::ShiftIr:
      ir_.ShiftConstant(n, tdi);
      irShifts_ += n;
      break;
    default:
      break;
  }
}

void VirtualCpld::OnEdgeIn(TapState state, bool tdi) {
  switch (state) {
    case TapState::CaptureDr:
      CaptureDr();
      break;
    case TapState::ShiftDr:
      dr_.Shift(tdi);
      ++drShifts_;
      break;
    case TapState::CaptureIr: {
      // Rule 2: 0x01 + 4·WP + 8·RP + 16·ISP; the override clears WP at once.
      std::uint8_t capture = kIrCaptureBase;
      if (write_protect_active()) capture |= kIrCaptureWriteProtect;
      if (readProtect_) capture |= kIrCaptureReadProtect;
      if (ispMode_) capture |= kIrCaptureIspMode;
      ir_.Reset(kIrLength);
      ir_.SetField(0, kIrLength, capture);
      irShifts_ = 0;
      break;
    }
    case TapState::ShiftIr:
      ir_.Shift(tdi);
      ++irShifts_;
      break;
    case TapState::RunTestIdle:
      IdleEdges(1);
      break;
    default:
      break;
  }
}

void VirtualCpld::OnEnter(TapState state) {
  switch (state) {
    case TapState::UpdateDr:
      UpdateDr();
      break;
    case TapState::UpdateIr:
      UpdateIr();
      break;
    case TapState::TestLogicReset:
      // Default 12: reset changes only the IR; ISP mode, latches and fuses stay.
      SelectInstruction(kIdcodeOpcode);
      break;
    default:
      break;
  }
}

void VirtualCpld::IdleEdges(std::uint64_t n) {
  if (op_.kind == PendingOp::Kind::None) return;
  // Default 8: time passes only with clocks; count edges at the TCK in force.
  const std::uint64_t needEdges = op_.minEdges > op_.edges ? op_.minEdges - op_.edges : 0;
  const std::uint64_t missingTicks = op_.minTicks > op_.ticks ? op_.minTicks - op_.ticks : 0;
  const std::uint64_t needForTime = (missingTicks + tckPeriod_ - 1) / tckPeriod_;
  const std::uint64_t need = needEdges > needForTime ? needEdges : needForTime;
  if (n >= need) {
    op_.edges += need;
    op_.ticks += need * tckPeriod_;
    CompleteOp();
  } else {
    op_.edges += n;
    op_.ticks += n * tckPeriod_;
  }
}

void VirtualCpld::Arm(const PendingOp& op) {
  if (op_.kind != PendingOp::Kind::None) InterruptOp();
  op_ = op;
  if (op_.minEdges == 0) op_.minEdges = 1;
  op_.edges = 0;
  op_.ticks = 0;
}

void VirtualCpld::CompleteOp() {
  const PendingOp op = op_;
  op_ = PendingOp{};
  switch (op.kind) {
    case PendingOp::Kind::IspEnter:
      ispMode_ = true;
      break;
    case PendingOp::Kind::IspExit:
      // Rule 12, default 15: leave ISP mode, drop the override, latch protection anew.
      // Decaying fuses fall back first, so the latches see what is left.
      ispMode_ = false;
      override_ = false;
      fuses_.ApplyDecay();
      ResetIspState();
      LatchProtectFromFuses();
      break;
    default:
      Complete(op);
      break;
  }
}

void VirtualCpld::InterruptOp() {
  const PendingOp op = op_;
  op_ = PendingOp{};
  switch (op.kind) {
    case PendingOp::Kind::IspEnter:
      break;
    case PendingOp::Kind::IspExit:
      // Default 15: an ISPEX cut below 100 us does not leave ISP mode.
      DeviceError(Format(Tr("ISPEX left Run-Test/Idle after %.1f us of the 100 us it needs; still in ISP mode"),
                         TicksToUs(op.ticks)));
      break;
    default:
      if (Interrupt(op)) {
        DeviceError(Format(Tr("%s at address 0x%05x cut short after %.1f us of the %.1f us it needs; fuses unchanged"),
                           OpName(op.kind), static_cast<unsigned>(op.address), TicksToUs(op.ticks),
                           TicksToUs(op.minTicks)));
      }
      break;
  }
}

void VirtualCpld::SelectInstruction(std::uint8_t opcode) {
  opcode_ = opcode;
  const InstructionInfo* info = FindInstruction(opcode);
  if (info == nullptr || !HasInstruction(*info)) {
    // Default 13: unknown opcodes select BYPASS.
    instruction_ = Instruction::Unknown;
    drKind_ = DrKind::Bypass;
    return;
  }
  if (info->needsIspMode && !ispMode_) {
    // Default 14: records an error and does nothing; BYPASS answers meanwhile.
    DeviceError(Format(Tr("%s (0x%02x) loaded outside ISP mode; it does nothing"), std::string(info->name).c_str(),
                       static_cast<unsigned>(opcode)));
    instruction_ = Instruction::Unknown;
    drKind_ = DrKind::Bypass;
    return;
  }
  instruction_ = info->instruction;
  drKind_ = RegisterOf(*info);
  if (instruction_ == Instruction::Ispen || instruction_ == Instruction::Ispenc) {
    PendingOp op;
    op.kind = PendingOp::Kind::IspEnter;
    op.minEdges = 1;  // one TCK in Run-Test/Idle
    Arm(op);
  } else if (instruction_ == Instruction::Ispex && ispMode_) {
    PendingOp op;
    op.kind = PendingOp::Kind::IspExit;
    op.minTicks = MicrosecondsToTicks(kIspExitUs);
    Arm(op);
  }
}

void VirtualCpld::UpdateIr() {
  // A longer scan is how a chain is flushed: the last 8 bits shifted in are
  // loaded. A shorter one leaves bits of the capture in the instruction.
  if (irShifts_ > 0 && irShifts_ < static_cast<std::uint64_t>(kIrLength)) {
    DeviceError(Format(Tr("IR scan of %llu bits; the instruction register has %d"),
                       static_cast<unsigned long long>(irShifts_), kIrLength));
  }
  scans_.AddIr(irShifts_, ir_);
  SelectInstruction(static_cast<std::uint8_t>(ir_.Field(0, kIrLength)));
}

int VirtualCpld::DrLength(DrKind kind) const {
  switch (kind) {
    case DrKind::Bypass:
      return 1;
    case DrKind::Idcode:
      return kIdcodeLength;
    case DrKind::Usercode:
      return kUsercodeLength;
    case DrKind::Boundary:
      return BoundaryLength(*device_);
    default:
      return IspRegisterLength(kind);
  }
}

void VirtualCpld::CaptureDr() {
  dr_.Reset(DrLength(drKind_));
  drShifts_ = 0;
  switch (drKind_) {
    case DrKind::Idcode:
      dr_.SetField(0, kIdcodeLength, idcode_);
      break;
    case DrKind::Usercode:
      dr_.SetField(0, kUsercodeLength, Usercode());
      break;
    case DrKind::Bypass:
    case DrKind::Boundary:
      break;  // BYPASS captures 0; the pins' values are not modelled
    default:
      CaptureIsp(drKind_, dr_);
      break;
  }
}

void VirtualCpld::UpdateDr() {
  const auto length = static_cast<std::uint64_t>(dr_.length());
  // BYPASS, IDCODE, USERCODE and the boundary register take scans of any
  // length. An ISP register scanned with the wrong length, counting the bits
  // the rest of a chain takes, would latch a misplaced word: recorded, and
  // the last bits shifted are latched below, as silicon would.
  if (IsIspRegister(drKind_) && drShifts_ > 0 && drShifts_ != length + chainDrPadding_) {
    const std::string others = chainDrPadding_ == 0 ? std::string()
                                                    : Format(Tr(" and the other devices %llu"),
                                                             static_cast<unsigned long long>(chainDrPadding_));
    DeviceError(Format(Tr("DR scan of %llu bits; the %s register has %llu%s"),
                       static_cast<unsigned long long>(drShifts_), DrKindName(drKind_),
                       static_cast<unsigned long long>(length), others.c_str()));
  }
  scans_.AddDr(drKind_, drShifts_, dr_);
  if (IsIspRegister(drKind_)) UpdateIsp(drKind_, dr_);
}

}  // namespace marvolt::sim
