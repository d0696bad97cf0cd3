// The IEEE 1149.1 TAP controller of a virtual device: its sixteen states and
// the move TMS makes on each rising TCK edge.
#pragma once

#include <cstdint>
#include <string_view>

namespace marvolt::sim {

enum class TapState : std::uint8_t {
  TestLogicReset,
  RunTestIdle,
  SelectDrScan,
  CaptureDr,
  ShiftDr,
  Exit1Dr,
  PauseDr,
  Exit2Dr,
  UpdateDr,
  SelectIrScan,
  CaptureIr,
  ShiftIr,
  Exit1Ir,
  PauseIr,
  Exit2Ir,
  UpdateIr,
};

inline constexpr int kTapStateCount = 16;

// The state after one rising TCK edge with the given TMS level.
TapState NextTapState(TapState state, bool tms);

std::string_view TapStateName(TapState state);

}  // namespace marvolt::sim
