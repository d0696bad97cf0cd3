// The command parsers, as tables of lines and what they give.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "svf/run_commands.h"
#include "svf/scan_parser.h"

namespace marvolt {
namespace {

std::vector<int> Digits(const HexDigits& d) {
  std::vector<int> out;
  for (std::uint32_t i = 0; i < d.count; ++i) out.push_back(d.digit(i));
  return out;
}

struct SdrParse {
  std::string text;  // the statement, over as many lines as it has
  bool marker_seen;
  bool complete;
  std::string printed;
  std::vector<int> tdi;
};

class SdrParseTest : public ::testing::TestWithParam<SdrParse> {};

TEST_P(SdrParseTest, ReadsOrDrops) {
  ScanRequest scan;
  StringSink sink;
  EXPECT_EQ(ParseScan("SDR", GetParam().text, scan, GetParam().marker_seen, sink), GetParam().complete);
  EXPECT_EQ(sink.text(), GetParam().printed);
  if (GetParam().complete) {
    EXPECT_EQ(Digits(scan.tdi), GetParam().tdi);
  }
}

const std::vector<int> kFf{15, 15};

INSTANTIATE_TEST_SUITE_P(
    Table, SdrParseTest,
    ::testing::Values(
        SdrParse{"SDR 27 TDI (003ffffe) SMASK (07ffffff) ;", false, true, "", {0, 0, 3, 15, 15, 15, 15, 14}},
        SdrParse{"SDR 8 TDI (ff);", false, true, "", kFf}, SdrParse{" \tSDR 8 TDI (ff) ;", false, true, "", kFf},
        SdrParse{"SDR 8 TDI(ff) ;", false, false, "syntax error for SDR command, unknown parameter word\n", {}},
        // A statement runs to its ';', whatever the lines.
        SdrParse{"SDR 8 TDI (ff)\n;", false, true, "", kFf}, SdrParse{"SDR\n8\nTDI\n(ff)\n;", false, true, "", kFf},
        SdrParse{"SDR 64 TDI (01234567\n  89abcdef) ;",
                 false,
                 true,
                 "",
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        SdrParse{"SDR 64 TDI (01234567\r\n89abcdef) ;",
                 false,
                 true,
                 "",
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        SdrParse{"SDR 12 TDI (0abc) ;", false, true, "", {0, 10, 11, 12}},
        SdrParse{"SDR 12 TDI (0abc) ;", true, false, "", {}},
        SdrParse{"SDR 34 TDI (3ffffffff) ;", false, true, "", {3, 15, 15, 15, 15, 15, 15, 15, 15}},
        SdrParse{"SDR 34 TDI (3ffffffff) ;", true, true, "", {3, 15, 15, 15, 15, 15, 15, 15, 15}},
        SdrParse{"SDR 8 TDI (fff) ;", false, false, "", {}}, SdrParse{"SDR 0 TDI () ;", false, true, "", {}},
        SdrParse{"SDR 8 TDI (f f) ;", false, false, "unexpected char 20\n", {}},
        SdrParse{
            "SDR 8 SMASKING (ff) ;", false, false, "syntax error for SDR command, cannot fetch parameter word\n", {}},
        SdrParse{"SDR 8 TDI ff ;", false, false, "syntax error for SDR command, expected char ( after TDI word\n", {}},
        SdrParse{"SDR TDI (ff) ;", false, false, "syntax error for SDR command, cannot get number of bits\n", {}},
        SdrParse{"SDR 8", false, false, "syntax error for SDR command, cannot get number of bits\n", {}},
        SdrParse{"SDR 67108864 TDI (0) ;", false, true, "", {0}},
        SdrParse{"SDR 67108865 TDI (0) ;", false, false, "a scan longer than 67108864 bits is not supported\n", {}},
        SdrParse{"SDR 99999999999999999999 TDI (0) ;",
                 false,
                 false,
                 "a scan longer than 67108864 bits is not supported\n",
                 {}},
        SdrParse{"SIR 8 TDI (ff) ;", false, false, "syntax error for SDR command\n", {}},
        SdrParse{"SDR 8 TDI (f", false, false, "", {}}));

TEST(SdrParse, FlagsAndDigitCountsAreThoseOfTheStatement) {
  StringSink sink;
  ScanRequest scan;
  std::string line = "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (f9604093) MASK (0fffffff) ;";
  ASSERT_TRUE(ParseScan("SDR", line, scan, false, sink));
  EXPECT_TRUE(scan.has_tdo && scan.has_mask);
  EXPECT_EQ(scan.buffer_capacity, 16U);
  line = "SDR 16 TDI (00ff) TDO (1) ;";
  ASSERT_TRUE(ParseScan("SDR", line, scan, false, sink));
  EXPECT_TRUE(scan.has_tdo);
  EXPECT_FALSE(scan.has_mask);
  EXPECT_EQ(scan.tdo.count, 1U);
  EXPECT_EQ(scan.mask.count, 8U);  // the last MASK stays held
  line = "SDR 16 ;";
  ASSERT_TRUE(ParseScan("SDR", line, scan, false, sink));
  EXPECT_EQ(Digits(scan.tdi), (std::vector<int>{0, 0, 15, 15}));
  EXPECT_EQ(scan.buffer_capacity, 16U);
  // A longer scan replaces the arrays: the digits and the MASK held are gone.
  line = "SDR 128 ;";
  ASSERT_TRUE(ParseScan("SDR", line, scan, false, sink));
  EXPECT_EQ(scan.buffer_capacity, 40U);
  EXPECT_EQ(Digits(scan.tdi), std::vector<int>{});
  EXPECT_EQ(scan.mask.count, 0U);
  EXPECT_TRUE(sink.text().empty());
}

TEST(SirParse, ReadsCountAndValueOnly) {
  StringSink sink;
  struct Case {
    const char* line;
    bool fits;
    std::int32_t bits;
    std::uint32_t value;
  };
  for (const Case& c :
       {Case{"SIR 8 TDI (fe) SMASK (ff) ;", true, 8, 0xFE}, Case{"SIR 8 TDI(fe);", true, 8, 0xFE},
        Case{"SIR 8 TDI (ff) TDO (01) MASK (e3) ;", true, 8, 0xFF}, Case{"SIR -8 TDI (fe);", true, -8, 0xFE},
        Case{"SIR 32 TDI (0x89abcdef);", true, 32, 0x89ABCDEF}, Case{"SIR 8", false, 0, 0},
        Case{"SIR 8 TDI ();", false, 0, 0}, Case{"SIR 40 TDI (123456789a);", false, 0, 0},
        Case{" SIR 8 TDI (fe);", false, 0, 0}}) {
    sink.clear();
    const std::optional<SirCommand> sir = ParseSir(c.line, sink);
    ASSERT_EQ(sir.has_value(), c.fits) << c.line;
    if (sir) {
      EXPECT_EQ(sir->bit_count, c.bits) << c.line;
      EXPECT_EQ(sir->value, c.value) << c.line;
    } else {
      EXPECT_EQ(sink.text(), "error processing SIR\n");
    }
  }
}

struct RunTestParse {
  const char* line;
  bool fits;
  std::optional<TapState> state;
  std::int64_t count;
  double seconds;
  std::optional<TapState> end_state;
};

class RunTestParseTest : public ::testing::TestWithParam<RunTestParse> {};

TEST_P(RunTestParseTest, ClassicFormsAndTheSvfGrammar) {
  const std::optional<RunTestCommand> command = ParseRunTest(GetParam().line);
  ASSERT_EQ(command.has_value(), GetParam().fits);
  if (!command) return;
  EXPECT_EQ(command->state, GetParam().state);
  EXPECT_EQ(command->count, GetParam().count);
  EXPECT_DOUBLE_EQ(command->seconds, GetParam().seconds);
  EXPECT_EQ(command->end_state, GetParam().end_state);
}

constexpr std::optional<TapState> kNone;

INSTANTIATE_TEST_SUITE_P(
    Table, RunTestParseTest,
    ::testing::Values(RunTestParse{"RUNTEST 200000 TCK;", true, kNone, 200000, 0, kNone},
                      RunTestParse{"RUNTEST 100 TCK ;", true, kNone, 100, 0, kNone},
                      RunTestParse{"RUNTEST IDLE 100 TCK;", true, TapState::IDLE, 100, 0, kNone},
                      RunTestParse{"RUNTEST DRPAUSE 10 TCK;", true, TapState::DRPAUSE, 10, 0, kNone},
                      RunTestParse{"RUNTEST IRPAUSE 10 TCK;", true, TapState::IRPAUSE, 10, 0, kNone},
                      RunTestParse{"RUNTEST", true, TapState::IDLE, 0, 0, kNone},
                      RunTestParse{"RUNTEST IDLE;", true, TapState::IDLE, 0, 0, kNone},
                      RunTestParse{"RUNTEST 2147483647 TCK;", true, kNone, 2147483647, 0, kNone},
                      RunTestParse{"RUNTEST 1E-3 SEC;", true, kNone, 0, 1e-3, kNone},
                      RunTestParse{"RUNTEST 10 TCK 1E-3 SEC;", true, kNone, 10, 1e-3, kNone},
                      RunTestParse{"RUNTEST IDLE 10 TCK 1E-2 SEC MAXIMUM 1 SEC ENDSTATE DRPAUSE;", true, TapState::IDLE,
                                   10, 1e-2, TapState::DRPAUSE},
                      RunTestParse{"RUNTEST 100 TCK ENDSTATE IDLE;", true, kNone, 100, 0, TapState::IDLE},
                      RunTestParse{"RUNTEST RESET 1E-3 SEC;", true, TapState::RESET, 0, 1e-3, kNone},
                      RunTestParse{"RUNTEST RESET 10 TCK;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST -5 TCK;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST IDLE -5 TCK;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST 2147483648 TCK;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST 100 TCK garbage;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST ;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST 1E-3 SEC MAXIMUM;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST -1 SEC;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST ENDSTATE IDLE;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST 10 SCK 1 SEC;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST 1.5 TCK ENDSTATE IDLE;", false, kNone, 0, 0, kNone},
                      RunTestParse{"RUNTEST 1 SEC; RUNTEST", false, kNone, 0, 0, kNone}));

TEST(StateParse, TheLastNameOfThePathDecides) {
  struct Case {
    const char* line;
    std::optional<TapState> target;
  };
  for (const Case& c : {Case{"STATE RESET;", TapState::RESET}, Case{"STATE IDLE ;", TapState::IDLE},
                        Case{"STATE IRPAUSE;", TapState::IRPAUSE}, Case{"STATE DRPAUSE IDLE;", TapState::IDLE},
                        Case{"STATE DRSHIFT;", kNone}, Case{"STATE;", kNone}, Case{"STATE", kNone},
                        Case{"STATE IDLE DREXIT1;", kNone}}) {
    EXPECT_EQ(ParseStateTarget(c.line), c.target) << c.line;
  }
}

TEST(EndStateParse, TheLetterAtPosition7Decides) {
  struct Case {
    const char* line;
    bool instruction;
    std::optional<TapState> state;
  };
  for (const Case& c :
       {Case{"ENDDR IDLE;", false, TapState::IDLE}, Case{"ENDDR DRPAUSE;", false, TapState::DRPAUSE},
        Case{"ENDIR IRPAUSE;", true, TapState::IRPAUSE}, Case{"ENDDR IRPAUSE;", false, TapState::DRPAUSE},
        Case{"ENDIR DRPAUSE;", true, TapState::IRPAUSE}, Case{"ENDIR RESET;", true, TapState::RESET},
        Case{"ENDIR  IDLE;", true, kNone}, Case{"ENDDR", false, kNone}, Case{"ENDDR X", false, kNone}}) {
    EXPECT_EQ(ParseEndState(c.line, c.instruction), c.state) << c.line;
  }
}

TEST(FrequencyChoice, HighestClockNotAboveTheRequest) {
  struct Case {
    const char* line;
    bool settable;
    std::uint16_t divisor;
  };
  for (const Case& c :
       {Case{"FREQUENCY 5E5 HZ;", true, 0x3B}, Case{"FREQUENCY 12E6 HZ;", true, 2}, Case{"FREQUENCY 1E9 HZ;", true, 0},
        Case{"FREQUENCY 1E6HZ;", true, 29}, Case{"FREQUENCY;", true, 29}, Case{"FREQUENCY", true, 29},
        Case{"FREQUENCY inf HZ;", true, 0}, Case{"FREQUENCY INF HZ;", true, 0}, Case{"FREQUENCY 458 HZ;", true, 65502},
        Case{"FREQUENCY 457 HZ;", false, 0}, Case{"FREQUENCY 0 HZ;", false, 0}, Case{"FREQUENCY -1E6 HZ;", false, 0},
        Case{"FREQUENCY nan HZ;", false, 0}, Case{"FREQUENCY NAN HZ;", false, 0},
        Case{"FREQUENCY 1e-60 HZ;", false, 0}}) {
    const std::optional<FrequencyChoice> choice = ChooseFrequency(c.line);
    ASSERT_EQ(choice.has_value(), c.settable) << c.line;
    if (choice) {
      EXPECT_EQ(choice->divisor, c.divisor) << c.line;
    }
  }
}

TEST(ScanToEngine, BitsAlignOnTheLastDigitAndTheMaskDefaultsToAll) {
  StringSink sink;
  ScanRequest request;
  Scan scan;
  std::string line = "SDR 6 TDI (ff) TDO (2a) ;";
  ASSERT_TRUE(ParseScan("SDR", line, request, false, sink));
  request.to_scan(scan);
  EXPECT_EQ(scan.length, 6U);
  // TDI keeps the bits of its last byte beyond the scan, as the value has them.
  EXPECT_EQ(scan.tdi.size(), 8U);
  EXPECT_EQ(scan.tdi.byte(0), 0xFF);
  EXPECT_TRUE(scan.compare);
  EXPECT_EQ(scan.tdo.to_hex(), "2a");
  EXPECT_TRUE(scan.mask.all(true));
  line = "SDR 6 TDI (01) TDO (2a) MASK (0f) ;";
  ASSERT_TRUE(ParseScan("SDR", line, request, false, sink));
  request.to_scan(scan);
  EXPECT_EQ(scan.mask.to_hex(), "0f");
  line = "SDR 6 TDI (01) ;";
  ASSERT_TRUE(ParseScan("SDR", line, request, false, sink));
  request.to_scan(scan);
  EXPECT_FALSE(scan.compare);
}

}  // namespace
}  // namespace marvolt
