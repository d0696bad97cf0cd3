// The TAP state diagram as a table: for each state, where TMS 0 and TMS 1 lead.
#include "sim/tap_controller.h"

#include <array>

namespace marvolt::sim {
namespace {

struct TapEntry {
  std::string_view name;
  TapState onTms0;
  TapState onTms1;
};

using S = TapState;
constexpr std::array<TapEntry, kTapStateCount> kTapTable = {{
    {"Test-Logic-Reset", S::RunTestIdle, S::TestLogicReset},
    {"Run-Test/Idle", S::RunTestIdle, S::SelectDrScan},
    {"Select-DR-Scan", S::CaptureDr, S::SelectIrScan},
    {"Capture-DR", S::ShiftDr, S::Exit1Dr},
    {"Shift-DR", S::ShiftDr, S::Exit1Dr},
    {"Exit1-DR", S::PauseDr, S::UpdateDr},
    {"Pause-DR", S::PauseDr, S::Exit2Dr},
    {"Exit2-DR", S::ShiftDr, S::UpdateDr},
    {"Update-DR", S::RunTestIdle, S::SelectDrScan},
    {"Select-IR-Scan", S::CaptureIr, S::TestLogicReset},
    {"Capture-IR", S::ShiftIr, S::Exit1Ir},
    {"Shift-IR", S::ShiftIr, S::Exit1Ir},
    {"Exit1-IR", S::PauseIr, S::UpdateIr},
    {"Pause-IR", S::PauseIr, S::Exit2Ir},
    {"Exit2-IR", S::ShiftIr, S::UpdateIr},
    {"Update-IR", S::RunTestIdle, S::SelectDrScan},
}};

}  // namespace

TapState NextTapState(TapState state, bool tms) {
  const TapEntry& entry = kTapTable[static_cast<std::size_t>(state)];
  return tms ? entry.onTms1 : entry.onTms0;
}

std::string_view TapStateName(TapState state) { return kTapTable[static_cast<std::size_t>(state)].name; }

}  // namespace marvolt::sim
