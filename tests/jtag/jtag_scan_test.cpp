// TAP moves and scans: the exact MPSSE bytes at the port.
#include <gtest/gtest.h>

#include <string>

#include "jtag/fake_port.h"
#include "jtag/jtag_cable.h"
#include "jtag/scan_builder.h"

namespace marvolt::testing {
namespace {

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cable.open_cable()); }

  // Drives the recorded state to `state` and forgets the bytes it took.
  void Reach(TapState state) {
    switch (state) {
      case TapState::RESET:
        EXPECT_TRUE(cable.move_to_state(TapState::RESET));
        break;
      case TapState::IDLE:
        EXPECT_TRUE(cable.move_to_state(TapState::IDLE));
        break;
      case TapState::DRPAUSE:
        EXPECT_TRUE(cable.move_to_state(TapState::IDLE));
        EXPECT_TRUE(cable.navigate_tap(TapState::DRPAUSE));
        break;
      case TapState::IRPAUSE:
        cable.set_end_ir_state(TapState::IRPAUSE);
        EXPECT_TRUE(cable.execute_sir(8, 0xFF));
        cable.set_end_ir_state(TapState::IDLE);
        break;
      default:
        FAIL();
    }
    ASSERT_EQ(cable.tap_state(), state);
    Mark();
  }
  void Mark() {
    EXPECT_TRUE(cable.flush());
    mark = port.run_bytes().size();
    sink.clear();
  }
  // Bytes written since the last Mark.
  std::string Since() {
    EXPECT_TRUE(cable.flush());
    const Bytes all = port.run_bytes();
    return Hex(Bytes(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()));
  }

  FakePort port;
  ManualClock clock;
  StringSink sink;
  JtagCable cable{port, clock, sink};
  std::size_t mark = 0;
};

struct Move {
  TapState from;
  TapState to;
  const char* bytes;  // empty: no move, with the diagnostic line
};

class NavigateTest : public ScanTest, public ::testing::WithParamInterface<Move> {};

TEST_P(NavigateTest, QueuesTheListedMoveOnly) {
  Reach(GetParam().from);
  const bool moved = cable.navigate_tap(GetParam().to);
  EXPECT_EQ(Since(), GetParam().bytes);
  if (*GetParam().bytes != '\0') {
    EXPECT_TRUE(moved);
    EXPECT_EQ(cable.tap_state(), GetParam().to);
  } else {
    EXPECT_FALSE(moved);
    EXPECT_EQ(cable.tap_state(), GetParam().from);
    EXPECT_EQ(sink.text(), "----------Not implemented TAP navigate sequence " +
                               std::to_string(static_cast<int>(GetParam().from)) + " " +
                               std::to_string(static_cast<int>(GetParam().to)) + "\nflush()");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NavigateTest,
                         ::testing::Values(Move{TapState::RESET, TapState::IDLE, "4B 00 00"},
                                           Move{TapState::IDLE, TapState::DRPAUSE, "4B 03 05"},
                                           Move{TapState::DRPAUSE, TapState::IDLE, "4B 02 03"},
                                           Move{TapState::IRPAUSE, TapState::IDLE, "4B 02 03"},
                                           Move{TapState::IRPAUSE, TapState::DRPAUSE, "4B 05 17"},
                                           Move{TapState::IDLE, TapState::IRPAUSE, ""},
                                           Move{TapState::DRPAUSE, TapState::IRPAUSE, ""},
                                           Move{TapState::IDLE, TapState::RESET, ""},
                                           Move{TapState::RESET, TapState::DRPAUSE, ""}));

struct StateCase {
  TapState from;
  TapState to;
  const char* bytes;
  bool reached;
};

class StateTest : public ScanTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, MovesByTheTargetAndWhereTheControllerIs) {
  Reach(GetParam().from);
  EXPECT_EQ(cable.move_to_state(GetParam().to), GetParam().reached);
  EXPECT_EQ(Since(), GetParam().bytes);
  EXPECT_EQ(cable.tap_state(), GetParam().reached ? GetParam().to : GetParam().from);
}

INSTANTIATE_TEST_SUITE_P(Table, StateTest,
                         ::testing::Values(StateCase{TapState::RESET, TapState::RESET, "4B 02 07", true},
                                           StateCase{TapState::IDLE, TapState::RESET, "4B 02 07", true},
                                           StateCase{TapState::DRPAUSE, TapState::RESET, "4B 04 1F", true},
                                           StateCase{TapState::IRPAUSE, TapState::RESET, "4B 04 1F", true},
                                           StateCase{TapState::RESET, TapState::IDLE, "4B 00 00", true},
                                           StateCase{TapState::IDLE, TapState::IDLE, "4B 00 00", true},
                                           StateCase{TapState::DRPAUSE, TapState::IDLE, "4B 02 03", true},
                                           StateCase{TapState::IRPAUSE, TapState::IDLE, "4B 02 03", true},
                                           StateCase{TapState::IDLE, TapState::DRPAUSE, "4B 03 05", true},
                                           StateCase{TapState::DRPAUSE, TapState::DRPAUSE, "", true},
                                           StateCase{TapState::IRPAUSE, TapState::DRPAUSE, "4B 05 17", true},
                                           StateCase{TapState::IDLE, TapState::IRPAUSE, "", false},
                                           StateCase{TapState::RESET, TapState::DRPAUSE, "", false}));

TEST_F(ScanTest, ResetFromAnywhereEndsInIdle) {
  Reach(TapState::DRPAUSE);
  cable.reset_tap();
  EXPECT_EQ(Since(), "4B 05 1F");
  EXPECT_EQ(cable.tap_state(), TapState::IDLE);
}

struct SirCase {
  std::int32_t bits;
  std::uint32_t value;
  TapState start;
  TapState end;
  const char* bytes;  // empty: refused
};

class SirTest : public ScanTest, public ::testing::WithParamInterface<SirCase> {};

TEST_P(SirTest, ShiftsAllBitsButTheLastThenExitsWithIt) {
  Reach(GetParam().start);
  cable.set_end_ir_state(GetParam().end);
  const bool queued = cable.execute_sir(GetParam().bits, GetParam().value);
  EXPECT_EQ(Since(), GetParam().bytes);
  if (*GetParam().bytes != '\0') {
    EXPECT_TRUE(queued);
    EXPECT_EQ(cable.tap_state(), GetParam().end);
  } else {
    EXPECT_FALSE(queued);
    EXPECT_NE(sink.text().find("error SIR parameters\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SirTest,
    ::testing::Values(SirCase{8, 0xFE, TapState::IDLE, TapState::IDLE, "4B 03 03 1B 06 FE 4B 02 83"},
                      SirCase{8, 0xFE, TapState::IDLE, TapState::IRPAUSE, "4B 03 03 1B 06 FE 4B 01 81"},
                      SirCase{8, 0x7F, TapState::IDLE, TapState::RESET, "4B 03 03 1B 06 7F 4B 05 3B"},
                      SirCase{8, 0xE8, TapState::RESET, TapState::IDLE, "4B 00 00 4B 03 03 1B 06 E8 4B 02 83"},
                      SirCase{8, 0xE8, TapState::DRPAUSE, TapState::IDLE, "4B 02 03 4B 03 03 1B 06 E8 4B 02 83"},
                      SirCase{9, 0x1FE, TapState::IDLE, TapState::IDLE, "4B 03 03 1B 07 FE 4B 02 83"},
                      SirCase{10, 0x2AB, TapState::IDLE, TapState::IDLE, "4B 03 03 1B 07 AB 1B 00 02 4B 02 83"},
                      SirCase{17, 0x1FFFE, TapState::IDLE, TapState::IDLE, "4B 03 03 1B 07 FE 1B 07 FF 4B 02 83"},
                      SirCase{18, 0x2ABCD, TapState::IDLE, TapState::IDLE, "4B 03 03 19 01 00 CD AB 1B 00 02 4B 02 83"},
                      SirCase{25, 0x0ABCDEF, TapState::IDLE, TapState::IDLE, "4B 03 03 19 02 00 EF CD AB 4B 02 03"},
                      SirCase{32, 0x80000001, TapState::IDLE, TapState::IDLE,
                              "4B 03 03 19 02 00 01 00 00 1B 06 80 4B 02 83"},
                      SirCase{7, 0x7F, TapState::IDLE, TapState::IDLE, ""},
                      SirCase{33, 0, TapState::IDLE, TapState::IDLE, ""},
                      SirCase{-8, 0xFE, TapState::IDLE, TapState::IDLE, ""}));

struct SdrCase {
  const char* name;
  std::uint32_t bits;
  const char* tdi;
  const char* tdo;
  TapState start;
  TapState end;
  const char* bytes;
};

class SdrTest : public ScanTest, public ::testing::WithParamInterface<SdrCase> {};

TEST_P(SdrTest, ShiftsWholeBytesThenBitsThenTheLastBitWithTms) {
  Reach(GetParam().start);
  cable.set_end_dr_state(GetParam().end);
  EXPECT_TRUE(cable.execute_sdr(MakeScan(GetParam().bits, GetParam().tdi, GetParam().tdo, "")));
  EXPECT_EQ(Since(), GetParam().bytes);
  if (GetParam().bits > 0) {
    EXPECT_EQ(cable.tap_state(), GetParam().end);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SdrTest,
    ::testing::Values(
        SdrCase{"ZeroBits", 0, "", "", TapState::RESET, TapState::IDLE, ""},
        SdrCase{"OneBit", 1, "1", "", TapState::IDLE, TapState::IDLE, "4B 02 01 4B 00 83 4B 01 01"},
        SdrCase{"EightBits", 8, "a5", "", TapState::IDLE, TapState::IDLE, "4B 02 01 1B 06 A5 4B 00 83 4B 01 01"},
        SdrCase{"NineBits", 9, "1a5", "", TapState::IDLE, TapState::IDLE, "4B 02 01 19 00 00 A5 4B 00 83 4B 01 01"},
        SdrCase{"Example", 32, "00000000", "f9604093", TapState::IDLE, TapState::IDLE,
                "4B 02 01 39 02 00 00 00 00 3B 06 00 6B 00 03 4B 01 01"},
        SdrCase{"FromReset", 6, "05", "", TapState::RESET, TapState::IDLE,
                "4B 00 00 4B 02 01 1B 04 05 4B 00 03 4B 01 01"},
        SdrCase{"ToPause", 6, "25", "", TapState::IDLE, TapState::DRPAUSE, "4B 02 01 1B 04 25 4B 00 83 4B 00 00"},
        SdrCase{"ToReset", 6, "05", "", TapState::DRPAUSE, TapState::RESET,
                "4B 02 03 4B 02 01 1B 04 05 4B 00 03 4B 04 1D"},
        // Too few digits: the positions before the first count as 0.
        SdrCase{"ShortTdi", 16, "f", "", TapState::IDLE, TapState::IDLE,
                "4B 02 01 19 00 00 0F 1B 06 00 4B 00 03 4B 01 01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, LongScansGoInRunsOf128Bytes) {
  // 1024 bits: a run of 127 bytes, seven bits, the last bit: 1024 clocks.
  EXPECT_TRUE(cable.execute_sdr(MakeScan(1024, std::string(256, 'f'))));
  std::string bytes = Since();
  EXPECT_EQ(bytes.substr(0, 17), "4B 02 01 19 7E 00");
  EXPECT_EQ(bytes.substr(bytes.size() - 26), "1B 06 FF 4B 00 83 4B 01 01");
  EXPECT_EQ(bytes.size(), (3 + 3 + 127 + 3 + 3 + 3) * 3 - 1U);

  Mark();
  EXPECT_TRUE(cable.execute_sdr(MakeScan(1025, "1" + std::string(256, '0'))));
  bytes = Since();
  EXPECT_EQ(bytes.substr(0, 17), "4B 02 01 19 7F 00");
  EXPECT_EQ(bytes.substr(bytes.size() - 17), "4B 00 83 4B 01 01");
  EXPECT_EQ(bytes.size(), (3 + 3 + 128 + 3 + 3) * 3 - 1U);
}

TEST_F(ScanTest, TheFirstRunsAnswersAreComparedBeforeTheSecondRunIsQueued) {
  port.calls.clear();
  EXPECT_TRUE(cable.execute_sdr(MakeScan(2049, std::string(514, '0'), std::string(514, '0'))));
  EXPECT_EQ(port.calls, (std::vector<std::string>{"Write 134", "Read 128", "Write 131", "Read 128"}));
  EXPECT_EQ(cable.pending_read_count(), 1U);
}

TEST_F(ScanTest, TdoAndMaskAlignOnTheirOwnLastDigit) {
  // TDO (1) and MASK (f) on a 16-bit scan: only bits 0 to 3 are compared.
  const Scan scan = MakeScan(16, "0000", "1", "f");
  for (const auto& [answer, passes] :
       {std::pair{Bytes{0x01, 0x00, 0x00}, true}, {Bytes{0xF1, 0xFE, 0x80}, true}, {Bytes{0x03, 0x00, 0x00}, false}}) {
    port.tdo.assign(answer.begin(), answer.end());
    EXPECT_TRUE(cable.execute_sdr(scan));
    EXPECT_EQ(cable.read_back_and_compare(true), passes) << Hex(answer);
  }
}

TEST_F(ScanTest, WithoutAnyMaskEveryBitIsCompared) {
  Scan scan = MakeScan(8, "00", "5a");
  port.tdo = {0x5A, 0x00};  // the seven bits in the top of the byte, then the last
  EXPECT_TRUE(cable.execute_sdr(scan));
  EXPECT_FALSE(cable.read_back_and_compare(true));
  port.tdo = {0xB4, 0x00};
  EXPECT_TRUE(cable.execute_sdr(scan));
  EXPECT_TRUE(cable.read_back_and_compare(true));
}

TEST_F(ScanTest, AScanStoppedByAFailedCheckIsLeftThroughTestLogicReset) {
  // The first run's 128 answers are wrong: the scan stops inside Shift-DR.
  port.tdo_source = [] { return std::uint8_t{0xFF}; };
  EXPECT_FALSE(cable.execute_sdr(MakeScan(1025, std::string(258, '0'), std::string(258, '0'))));
  EXPECT_EQ(cable.tap_state(), TapState::DRSHIFT);
  Mark();
  EXPECT_TRUE(cable.execute_sdr(MakeScan(1, "0")));
  EXPECT_EQ(Since(), "4B 05 1F 4B 02 01 4B 00 03 4B 01 01");
}

}  // namespace
}  // namespace marvolt::testing
