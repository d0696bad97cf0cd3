// The foreign device's TAP: capture, shift and update of its two registers.
#include "sim/foreign_tap.h"

namespace marvolt::sim {
namespace {

constexpr std::uint64_t kIrCapture = 0b01;  // bit 0 = 1, bit 1 = 0, as IEEE 1149.1 requires

}  // namespace

ForeignTap::ForeignTap(std::optional<std::uint32_t> idcode, int irLength)
    : idcode_(idcode),
      irLength_(irLength < kMinIrLength ? kMinIrLength : (irLength > kMaxIrLength ? kMaxIrLength : irLength)) {
  ir_.Reset(irLength_);
  SelectAfterReset();
  dr_.Reset(dr_length());
}

void ForeignTap::SelectAfterReset() { drKind_ = idcode_ ? DrKind::Idcode : DrKind::Bypass; }

bool ForeignTap::ClockEdge(bool tms, bool tdi) {
  ++tckEdges_;
  // Outside the shift states TDO floats; the pull-up reads 1.
  const bool tdo = state_ == TapState::ShiftDr ? dr_.bit(0) : (state_ == TapState::ShiftIr ? ir_.bit(0) : true);
  const TapState state = state_;
  OnEdgeIn(state, tdi);
  state_ = NextTapState(state, tms);
  if (state_ != state) OnEnter(state_);
  return tdo;
}

void ForeignTap::ClockEdges(std::uint64_t n, bool tms, bool tdi) {
  while (n > 0 && NextTapState(state_, tms) != state_) {
    ClockEdge(tms, tdi);
    --n;
  }
  tckEdges_ += n;
  if (state_ == TapState::ShiftDr) {
    dr_.ShiftConstant(n, tdi);
    drShifts_ += n;
  } else if (state_ == TapState::ShiftIr) {
    ir_.ShiftConstant(n, tdi);
    irShifts_ += n;
  }
}

void ForeignTap::OnEdgeIn(TapState state, bool tdi) {
  switch (state) {
    case TapState::CaptureIr:
      ir_.Reset(irLength_);
      ir_.SetField(0, irLength_, kIrCapture);
      irShifts_ = 0;
      break;
    case TapState::ShiftIr:
      ir_.Shift(tdi);
      ++irShifts_;
      break;
    case TapState::CaptureDr:
      dr_.Reset(dr_length());
      if (drKind_ == DrKind::Idcode) dr_.SetField(0, kIdcodeBits, *idcode_);
      drShifts_ = 0;
      break;
    case TapState::ShiftDr:
      dr_.Shift(tdi);
      ++drShifts_;
      break;
    default:
      break;
  }
}

void ForeignTap::OnEnter(TapState state) {
  switch (state) {
    case TapState::UpdateIr:
      scans_.AddIr(irShifts_, ir_);
      drKind_ = DrKind::Bypass;
      break;
    case TapState::UpdateDr:
      scans_.AddDr(drKind_, drShifts_, dr_);
      break;
    case TapState::TestLogicReset:
      SelectAfterReset();
      break;
    default:
      break;
  }
}

}  // namespace marvolt::sim
