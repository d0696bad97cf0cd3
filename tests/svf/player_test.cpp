// The player's reading loop, comments, keyword table and the commands'
// effects on the cable, played into the fake port.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "svf/player_fixture.h"

namespace marvolt::testing {
namespace {

TEST_F(PlayerTest, EmptyScriptOpensChecksNothingAndCloses) {
  const PlayRun run = Play("");
  EXPECT_EQ(run.result, kPlaySuccess);
  EXPECT_EQ(run.printed, std::string("flush()") + kSuccessTail);
  EXPECT_EQ(run.bytes, "");
  EXPECT_EQ(port.calls.back(), "Close");
}

TEST_F(PlayerTest, NoCableReadsNothing) {
  port.device_count = 0;
  std::istringstream in("SIR 8 TDI (ff) ;\n");
  EXPECT_EQ(player.play_script(in), kPlayNoCable);
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_EQ(sink.text(), "Checking for FTDI devices...\nThere are no FTDI devices installed\n");
}

TEST_F(PlayerTest, CommentsAreCheckpointsAndSomeAreEchoed) {
  const PlayRun run = Play("// header\r\n!note\n!CHECKING\n!CHECKING:\n   // indented\n\n");
  EXPECT_EQ(run.result, kPlaySuccess);
  EXPECT_EQ(run.printed, std::string("// header\n!CHECKING\n   // indented\n\nflush()") + kSuccessTail);
  EXPECT_TRUE(player.marker_seen());
}

TEST_F(PlayerTest, BlankLinesAfterCommandsDoNothing) {
  // The first line of the first run: no word seen yet.
  const PlayRun run = Play("\nSDR 8 TDI (ff) ;\n\nFREQUENCY 5E5 HZ;\n \t\nSIR 8 TDI (fe) ;\n\n");
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.printed.find("syntax error"), std::string::npos);
  EXPECT_EQ(run.bytes, "4B 02 01 1B 06 FF 4B 00 83 4B 01 01 86 3B 00 4B 03 03 1B 06 FE 4B 02 83");
}

TEST_F(PlayerTest, TheHeaderOfAProgrammingScript) {
  const PlayRun run = Play(
      "// Created using Xilinx Cse Software [Lab Tools - 13.1]\n// Date: Mon Jan 11 16:20:14 2021\n\n"
      "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nFREQUENCY 5E5 HZ;\nTIR 0 ;\nHIR 0 ;\n");
  EXPECT_EQ(run.result, kPlaySuccess);
  EXPECT_EQ(run.bytes, "4B 05 1F 4B 02 07 4B 00 00 86 3B 00");
  EXPECT_EQ(run.printed,
            std::string("// Created using Xilinx Cse Software [Lab Tools - 13.1]\n// Date: Mon Jan 11 16:20:14 2021\n\n"
                        "Frequency is set to 0.5MHz (FTDI clk divider 003B), requred 0.5MHz\n"
                        "flush()\n命令开始wr_ptr=0,wr_buf_ptr=12,written=12命令结束\n") +
                kSuccessTail);
}

TEST_F(PlayerTest, FrequencyLines) {
  for (const auto& [line, printed] :
       {std::pair{"FREQUENCY 12E6 HZ;", "Frequency is set to 10MHz (FTDI clk divider 0002), requred 12MHz\n"},
        {"FREQUENCY 1E9 HZ;", "Frequency is set to 30MHz (FTDI clk divider 0000), requred 1e+03MHz\n"},
        {"FREQUENCY ;", "Frequency is set to 1MHz (FTDI clk divider 001D), requred 1MHz\n"}}) {
    const PlayRun run = Play(line);
    EXPECT_EQ(run.printed.substr(0, std::string(printed).size()), printed);
  }
}

TEST_F(PlayerTest, AnIdcodeCheckPassesUnderItsMask) {
  const std::string script =
      "SIR 8 TDI (fe) SMASK (ff) ;\nSDR 32 TDI (00000000) SMASK (ffffffff) TDO (f9604093) MASK (0fffffff) ;\n";
  PlayRun run = PlayAnswering(script);
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.bytes, "4B 03 03 1B 06 FE 4B 02 83 4B 02 01 39 02 00 00 00 00 3B 06 00 6B 00 03 4B 01 01");
  // Another silicon revision: the top four bits are not compared.
  run = PlayAnswering(script, [](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[0], 29); });
  EXPECT_EQ(run.result, kPlaySuccess);
  // Another device.
  run = PlayAnswering(script, [](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[0], 13); });
  EXPECT_EQ(run.result, kPlayFailure);
  // The line names the scan, the bit and the answer piece it stands in.
  EXPECT_NE(
      run.printed.find("error on check TDO answer\n"
                       "stopped at line 2: SDR 32: TDO differs at bit 13 (bits 8-15 read 60, expected 40, mask ff)\n"),
      std::string::npos)
      << run.printed;
}

TEST_F(PlayerTest, AMismatchStopsTheRunAtTheNextComment) {
  port.tdo = {0x00, 0x00};
  const PlayRun run = Play("SDR 8 TDI (00) TDO (ff) MASK (ff) ;\nRUNTEST 10 TCK;\n// after\nSIR 8 TDI (ff) ;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(
      run.printed.find("compare TDO failed at 0\nExpect buffer:\n FE 80\nCompare buffer:\n 00 00\n"
                       "Mask buffer:\n FE 80\nerror on check TDO answer\n"
                       "stopped at line 1: SDR 8: TDO differs at bit 0 (bits 0-6 read 00, expected 7f, mask 7f)\n"),
      std::string::npos)
      << run.printed;
  EXPECT_EQ(run.printed.find("// after"), std::string::npos);
  EXPECT_NE(port.calls.back(), "Close");
  // The next run closes what this one left open.
  port.calls.clear();
  Play("");
  EXPECT_EQ(port.calls[0], "Close");
}

TEST_F(PlayerTest, AMismatchAtTheEndFailsAfterClosing) {
  port.tdo = {0x00, 0x00};
  const PlayRun run = Play("SDR 8 TDI (00) TDO (ff) MASK (ff) ;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(run.printed.find("error on check TDO answer\nstopped at line 1: SDR 8: TDO differs at bit 0"),
            std::string::npos);
  EXPECT_EQ(port.calls.back(), "Close");
}

struct Refused {
  const char* script;
  const char* printed;
};

class RefusedLineTest : public PlayerTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedLineTest, StopsTheRunWithItsDiagnosticAndLine) {
  const PlayRun run = Play(GetParam().script);
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_EQ(run.printed, GetParam().printed);
  EXPECT_EQ(run.bytes, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLineTest,
    ::testing::Values(
        Refused{"TRSTX;\n", "Unknown command in line: TRSTX;\nstopped at line 1: TRSTX;\n"},
        Refused{"SDRX 8 TDI (00) ;\n",
                "Unknown command in line: SDRX 8 TDI (00) ;\nstopped at line 1: SDRX 8 TDI (00) ;\n"},
        Refused{"// a\nPIO (HL);\n", "// a\nUnknown command in line: PIO (HL);\nstopped at line 2: PIO (HL);\n"},
        Refused{"SIR 8;\n", "error processing SIR\nstopped at line 1: SIR 8;\n"},
        Refused{"SIR 7 TDI (7f) ;\n", "error SIR parameters\nstopped at line 1: SIR 7 TDI (7f) ;\n"},
        Refused{"SIR 33 TDI (1) ;\n", "error SIR parameters\nstopped at line 1: SIR 33 TDI (1) ;\n"},
        Refused{"SDR 8 TDI (f f) ;\n", "unexpected char 20\nstopped at line 1: SDR 8 TDI (f f) ;\n"},
        Refused{"SDR 8 TDI (fff) ;\n", "stopped at line 1: SDR 8 TDI (fff) ;\n"},
        Refused{"SDR 8 TDI (ff) BOGUS\n;\n",
                "syntax error for SDR command, unknown parameter word\nstopped at line 1: SDR 8 TDI (ff) BOGUS\n"},
        Refused{"SDR 2147483648 TDI (0) ;\n",
                "a scan longer than 67108864 bits is not supported\nstopped at line 1: SDR 2147483648 TDI (0) ;\n"},
        Refused{"ENDDR\n", "the script ends inside a statement (no ';')\nstopped at line 1: ENDDR\n"},
        Refused{"HIR 8 TDI (fff) ;\n", "stopped at line 1: HIR 8 TDI (fff) ;\n"},
        Refused{"RUNTEST RESET 10 TCK;\n", "error processing RUNTEST\nstopped at line 1: RUNTEST RESET 10 TCK;\n"},
        Refused{"RUNTEST -5 TCK;\n", "error processing RUNTEST\nstopped at line 1: RUNTEST -5 TCK;\n"},
        Refused{"RUNTEST 3000 SEC;\n", "error processing RUNTEST\nstopped at line 1: RUNTEST 3000 SEC;\n"},
        Refused{"RUNTEST IRPAUSE 10 TCK;\n",
                "----------Not implemented TAP navigate sequence 1 11\nstopped at line 1: RUNTEST IRPAUSE 10 TCK;\n"},
        Refused{"STATE DRSHIFT;\n", "cannot reach state in line: STATE DRSHIFT;\nstopped at line 1: STATE DRSHIFT;\n"},
        Refused{"STATE IRPAUSE;\n", "cannot reach state in line: STATE IRPAUSE;\nstopped at line 1: STATE IRPAUSE;\n"},
        Refused{"ENDDR XYZ;\n", "unknown ENDDR command parameter in line: ENDDR XYZ;\nstopped at line 1: ENDDR XYZ;\n"},
        Refused{"ENDIR  IDLE;\n",
                "unknown ENDIR command parameter in line: ENDIR  IDLE;\nstopped at line 1: ENDIR  IDLE;\n"},
        Refused{"ENDIR;\n", "unknown ENDIR command parameter in line: ENDIR;\nstopped at line 1: ENDIR;\n"},
        Refused{"FREQUENCY 457 HZ;\n",
                "Oops: FREQUENCY 457 HZ;\nWARNING: Frequency set was ignored, cannot recognize value!\n"
                "stopped at line 1: FREQUENCY 457 HZ;\n"}));

struct RunTestCase {
  const char* script;
  const char* bytes;
};

class RunTestTest : public PlayerTest, public ::testing::WithParamInterface<RunTestCase> {};

TEST_P(RunTestTest, ClocksInTheRightStateForTheRightTime) {
  const PlayRun run = Play(GetParam().script);
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunTestTest,
    ::testing::Values(
        RunTestCase{"RUNTEST 200000 TCK;", "8F A7 61"},
        RunTestCase{"RUNTEST 10 TCK;\nRUNTEST 8 TCK;\nRUNTEST 9 TCK;", "8F 00 00 8E 01 8E 07 8F 00 00 8E 00"},
        RunTestCase{"RUNTEST 1E-3 SEC;", "8F 7C 00"},
        RunTestCase{"FREQUENCY 5E5 HZ;\nRUNTEST 1E-3 SEC;", "86 3B 00 8F 3D 00 8E 03"},
        RunTestCase{"RUNTEST 100 TCK 1E-3 SEC MAXIMUM 1 SEC;", "8F 7C 00"},
        RunTestCase{"RUNTEST 2000 TCK 1E-3 SEC;", "8F F9 00"},
        RunTestCase{"RUNTEST IDLE 16 TCK ENDSTATE DRPAUSE;", "8F 01 00 4B 03 05"},
        RunTestCase{"STATE RESET;\nRUNTEST IDLE;\n", "4B 02 07 4B 00 00"},
        RunTestCase{"STATE RESET;\nRUNTEST IDLE ;", "4B 02 07 4B 00 00"},
        // The run-test state is kept for later lines without a state.
        RunTestCase{"RUNTEST DRPAUSE 10 TCK;\nSDR 8 TDI (00) ;\nRUNTEST 10 TCK;",
                    "4B 03 05 8F 00 00 8E 01 4B 02 03 4B 02 01 1B 06 00 4B 00 03 4B 01 01 4B 03 05 8F 00 00 8E 01"},
        // ... and not changed by a line whose state is already reached.
        RunTestCase{"RUNTEST DRPAUSE 8 TCK;\nSTATE IDLE;\nRUNTEST IDLE 8 TCK;\nRUNTEST 8 TCK;",
                    "4B 03 05 8E 07 4B 02 03 8E 07 4B 03 05 8E 07"}));

TEST_F(PlayerTest, LongWaitsAreWrittenAtOnceAndPaused) {
  const PlayRun run = Play("RUNTEST 1300000 TCK;\n");
  EXPECT_EQ(run.bytes, "8F FF FF 8F FF FF 8F C3 7A");
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(150));  // 50 at the open, 100 here
}

TEST_F(PlayerTest, EveryRunStartsFromIdleEndStatesButTheControllerStaysWhereItIs) {
  EXPECT_EQ(Play("ENDDR DRPAUSE;\nENDIR IRPAUSE;\nRUNTEST DRPAUSE 8 TCK;\n// done\n").result, kPlaySuccess);
  EXPECT_EQ(cable.tap_state(), TapState::DRPAUSE);
  EXPECT_EQ(player.scan_request().buffer_capacity, 0U);
  const PlayRun run = Play("\nSDR 8 TDI (00) ;\nRUNTEST 8 TCK;\nSIR 8 TDI (ff) ;\n");
  EXPECT_EQ(run.result, kPlaySuccess);
  // The blank first line keeps the last word seen, a comment: a checkpoint, echoed.
  EXPECT_EQ(run.printed.substr(0, 1), "\n");
  EXPECT_EQ(run.bytes, "4B 02 03 4B 02 01 1B 06 00 4B 00 03 4B 01 01 8E 07 4B 03 03 1B 06 FF 4B 02 83");
}

TEST_F(PlayerTest, ProgressCountsTheBytesOfTheScript) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  player.set_progress_callback(
      [&](std::uint64_t consumed, std::uint64_t total) { seen.emplace_back(consumed, total); });
  const std::string script = "// one\nRUNTEST 8 TCK;\r\nTIR 0 ;";
  Play(script);
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0], (std::pair<std::uint64_t, std::uint64_t>{7, script.size()}));
  EXPECT_EQ(seen[2], (std::pair<std::uint64_t, std::uint64_t>{script.size(), script.size()}));
}

// Statements end at their ';': several on a line, one over several lines,
// keywords in any case, each carried out in order, and each named by the
// line it starts on.
TEST_F(PlayerTest, StatementsAreReadAsTheLanguageHasThem) {
  const std::string idcode = "SDR 32 TDI (00000000) TDO (f9604093) MASK (0fffffff) ;";
  port.tdo = {0x93, 0x40, 0x60, 0xF2, 0x80};
  PlayRun run = Play("STATE IDLE; SDR 32 TDI (00000000)\n  TDO (f9604093)\n  MASK (0fffffff) ;\n");
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.bytes, "4B 00 00 4B 02 01 39 02 00 00 00 00 3B 06 00 6B 00 03 4B 01 01");
  // The same check that fails stops the run at the line the scan starts on.
  port.tdo = {0x93, 0x60, 0x60, 0xF2, 0x80};
  run = Play("state reset;\nstate idle; sdr 32 tdi (00000000)\ntdo (f9604093) mask (0fffffff);\n// after\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(run.printed.find("stopped at line 2: SDR 32: TDO differs at bit 13"), std::string::npos) << run.printed;
  // A remark after a statement is no checkpoint and is not echoed; "!" comments do nothing.
  port.tdo = {0x93, 0x40, 0x60, 0xF2, 0x80};
  run = Play(idcode + " // remark\n! note\nRUNTEST 8 TCK; RUNTEST 8 TCK; ! two waits\n");
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.printed.find("remark"), std::string::npos);
  EXPECT_NE(run.bytes.find("8E 07 8E 07"), std::string::npos);
  EXPECT_EQ(run.printed.find("compare"), std::string::npos);
}

TEST_F(PlayerTest, ACommentLineOfAnyLengthIsAComment) {
  const std::string comment = "//" + std::string(10 << 20, 'x');
  PlayRun run = Play(comment + "\nRUNTEST 8 TCK;\n");
  EXPECT_EQ(run.result, kPlaySuccess);
  EXPECT_EQ(run.bytes, "8E 07");
  EXPECT_NE(run.printed.find(comment + "\n"), std::string::npos);
  run = Play(comment + "\nFOO;\n");
  EXPECT_NE(run.printed.find("stopped at line 2: FOO;\n"), std::string::npos);
}

TEST_F(PlayerTest, AStatementLongerThanTheLimitIsRefused) {
  const std::string huge = "SDR 8 TDI (" + std::string(StatementReader::kMaxStatementBytes, '0') + ") ;\n";
  const PlayRun run = Play("RUNTEST 8 TCK;\n" + huge);
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(run.printed.find("statement longer than 16777216 bytes\nstopped at line 2: SDR 8 TDI (000"),
            std::string::npos);
}

TEST_F(PlayerTest, DigitsMayGoOnOverSeveralLines) {
  const PlayRun run = Play("SDR 64 TDI (01234567\n  89abcdef) ;\nRUNTEST 8 TCK;\n");
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.bytes, "4B 02 01 19 06 00 EF CD AB 89 67 45 23 1B 06 01 4B 00 03 4B 01 01 8E 07");
}

// Asks to stop at its n-th poll; the player polls before every statement.
class StopAtPoll final : public StopToken {
 public:
  explicit StopAtPoll(int n) : n_(n) {}
  bool StopRequested() override { return ++polls_ >= n_; }

 private:
  int n_;
  int polls_ = 0;
};

TEST_F(PlayerTest, AStoppedRunKnowsWhatReachedTheDevice) {
  const std::string script =
      "SIR 8 TDI (fe);\n"               // 1 IDCODE
      "SDR 32 TDI (00000000);\n"        // 2
      "SIR 8 TDI (e8);\n"               // 3 ISPEN
      "SDR 6 TDI (05);\n"               // 4
      "SIR 8 TDI (ed);\n"               // 5 bulk erase
      "SDR 18 TDI (03ffff);\n"          // 6 starts it
      "RUNTEST 100 TCK;\n"              // 7 its wait
      "SDR 18 TDI (03fffd);\n"          // 8 its status, starting nothing
      "SIR 8 TDI (f0);\n"               // 9 ISPEX
      "RUNTEST 100 TCK;\n"              // 10 its wait
      "SIR 8 TDI (e8);\n"               // 11
      "SDR 6 TDI (05);\n"               // 12
      "SIR 8 TDI (ea);\n"               // 13 program
      "SDR 50 TDI (00000031e8d051);\n"  // 14 a load
      "SDR 50 TDI (0035d080000493);\n"  // 15 the start
      "RUNTEST 100 TCK;\n"              // 16
      "SIR 8 TDI (f0);\n"               // 17
      "RUNTEST 100 TCK;\n";             // 18
  using Phase = RunReach::Phase;
  const struct {
    int stopBefore;  // the statement the run stops before; 0: none
    Phase phase;
    bool inIsp;
    bool eraseCut;
  } cases[] = {
      {1, Phase::NothingSent, false, false}, {3, Phase::Unchanged, false, false},  {5, Phase::Unchanged, true, false},
      {7, Phase::Erased, true, true},        {8, Phase::Erased, true, false},      {10, Phase::Erased, true, false},
      {11, Phase::Erased, false, false},     {15, Phase::Erased, true, false},     {16, Phase::Programmed, true, false},
      {18, Phase::Programmed, true, false},  {0, Phase::Programmed, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stopped before statement " + std::to_string(c.stopBefore));
    StopAtPoll stop(c.stopBefore == 0 ? 1000 : c.stopBefore);
    player.set_stop_token(&stop);
    EXPECT_EQ(Play(script).result, c.stopBefore == 0 ? PlayResult::Success : PlayResult::Interrupted);
    EXPECT_EQ(player.reach().phase, c.phase);
    EXPECT_EQ(player.reach().in_isp, c.inIsp);
    EXPECT_EQ(player.reach().erase_cut, c.eraseCut);
    EXPECT_TRUE(player.reach().understood);
  }
  player.set_stop_token(nullptr);

  // A chain's wider instructions, or one neither family has: no judgement.
  for (const std::string foreign : {"SIR 16 TDI (e8e8);\n", "SIR 8 TDI (c0);\n"}) {
    SCOPED_TRACE(foreign);
    StopAtPoll stop(2);
    player.set_stop_token(&stop);
    EXPECT_EQ(Play(foreign + "RUNTEST 10 TCK;\n").result, PlayResult::Interrupted);
    EXPECT_FALSE(player.reach().understood);
  }
  player.set_stop_token(nullptr);
}

}  // namespace
}  // namespace marvolt::testing
