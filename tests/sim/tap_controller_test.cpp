#include "sim/tap_controller.h"

#include <gtest/gtest.h>

namespace marvolt::sim {
namespace {

using S = TapState;

struct Move {
  S from;
  S onTms0;
  S onTms1;
};

// The state diagram of IEEE 1149.1, written out in full.
constexpr Move kDiagram[] = {
    {S::TestLogicReset, S::RunTestIdle, S::TestLogicReset},
    {S::RunTestIdle, S::RunTestIdle, S::SelectDrScan},
    {S::SelectDrScan, S::CaptureDr, S::SelectIrScan},
    {S::CaptureDr, S::ShiftDr, S::Exit1Dr},
    {S::ShiftDr, S::ShiftDr, S::Exit1Dr},
    {S::Exit1Dr, S::PauseDr, S::UpdateDr},
    {S::PauseDr, S::PauseDr, S::Exit2Dr},
    {S::Exit2Dr, S::ShiftDr, S::UpdateDr},
    {S::UpdateDr, S::RunTestIdle, S::SelectDrScan},
    {S::SelectIrScan, S::CaptureIr, S::TestLogicReset},
    {S::CaptureIr, S::ShiftIr, S::Exit1Ir},
    {S::ShiftIr, S::ShiftIr, S::Exit1Ir},
    {S::Exit1Ir, S::PauseIr, S::UpdateIr},
    {S::PauseIr, S::PauseIr, S::Exit2Ir},
    {S::Exit2Ir, S::ShiftIr, S::UpdateIr},
    {S::UpdateIr, S::RunTestIdle, S::SelectDrScan},
};

TEST(TapControllerTest, EveryStateMovesAsTheStandardSays) {
  for (const Move& move : kDiagram) {
    SCOPED_TRACE(std::string(TapStateName(move.from)));
    EXPECT_EQ(NextTapState(move.from, false), move.onTms0);
    EXPECT_EQ(NextTapState(move.from, true), move.onTms1);
  }
}

TEST(TapControllerTest, FiveTmsOnesResetFromAnyState) {
  for (const Move& move : kDiagram) {
    S state = move.from;
    for (int i = 0; i < 5; ++i) state = NextTapState(state, true);
    EXPECT_EQ(state, S::TestLogicReset) << TapStateName(move.from);
  }
}

}  // namespace
}  // namespace marvolt::sim
