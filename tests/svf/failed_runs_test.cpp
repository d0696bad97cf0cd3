// A run never ends in success when a TDO check failed, was skipped, or a
// command was not carried out as written.
#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "support/play_results.h"
#include "svf/player_fixture.h"

namespace marvolt::testing {
namespace {

std::string Hex(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
  return text;
}

// Like the program pass of the 5 V family: 27-bit scans, each shifting out
// the status (3: done) of the one before; only the first with TDO names a
// MASK.
std::string StatusChain(int scans) {
  std::string script = "STATE RESET;\nSTATE IDLE;\nSIR 8 TDI (ea) ;\nSDR 27 TDI (00000000) ;\nRUNTEST 160 TCK;\n";
  script += "SDR 27 TDI (" + Hex(1, 8) + ") TDO (00000003) MASK (00000003) ;\nRUNTEST 160 TCK;\n";
  for (int i = 2; i < scans; ++i) {
    script += "SDR 27 TDI (" + Hex(static_cast<std::uint64_t>(i) * 0x40004, 8) + ") TDO (00000003) ;\n";
    script += "RUNTEST 160 TCK;\n";
  }
  return script;
}

// Like the verify pass of the XL family (W = 16): 34-bit read-backs, the
// second naming the full MASK, the rest none.
std::string VerifyPass(int scans) {
  std::string script = "SIR 8 TDI (ee) ;\nSDR 34 TDI (0000000003) SMASK (03ffffffff) ;\n";
  for (int v = 1; v < scans; ++v) {
    script += "SDR 34 TDI (" + Hex(static_cast<std::uint64_t>(v) << 18 | 3, 10) + ") TDO (" +
              Hex(static_cast<std::uint64_t>(v - 1) << 18 | 0x1A5A4 | 1, 10) +
              (v == 1 ? ") MASK (03ffffffff) ;\n" : ") ;\n");
    script += "RUNTEST 10 TCK;\n";
  }
  return script;
}

TEST_F(PlayerTest, EveryStatusOfAChainIsCheckedUnderTheMaskHeld) {
  const std::string script = StatusChain(600);
  ASSERT_EQ(PlayAnswering(script).result, kPlaySuccess);
  const std::size_t checks = ExpectedAnswers(script).size();
  // A status that is not "done" in any scan of the chain, the last five included.
  for (std::size_t failing : {std::size_t{1}, std::size_t{25}, std::size_t{26}, std::size_t{27}, std::size_t{300},
                              checks - 5, checks - 3, checks - 1}) {
    const PlayRun run = PlayAnswering(script, [&](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[failing], 1); });
    EXPECT_EQ(run.result, kPlayFailure) << "scan " << failing;
    const std::string where = "stopped at line " + std::to_string(ExpectedAnswers(script)[failing].line) + ": SDR 27";
    EXPECT_NE(run.printed.find(where), std::string::npos) << run.printed.substr(run.printed.size() - 200);
  }
  // Bits outside the mask are not compared.
  const PlayRun run = PlayAnswering(script, [&](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[checks - 1], 5); });
  EXPECT_EQ(run.result, kPlaySuccess);
}

TEST_F(PlayerTest, EveryVerifyReadBackIsComparedInEveryBit) {
  const std::string script = VerifyPass(300);
  ASSERT_EQ(PlayAnswering(script).result, kPlaySuccess);
  const std::size_t checks = ExpectedAnswers(script).size();
  // Data bit W - 1 (scan bit 17), the address (18 to 33) and the status.
  for (std::uint32_t bit : {0U, 9U, 17U, 25U, 32U, 33U}) {
    for (std::size_t scan : {std::size_t{0}, std::size_t{21}, std::size_t{22}, std::size_t{150}, checks - 1}) {
      const PlayRun run = PlayAnswering(script, [&](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[scan], bit); });
      EXPECT_EQ(run.result, kPlayFailure) << "scan " << scan << " bit " << bit;
    }
  }
}

TEST_F(PlayerTest, ATdoWithoutAnyMaskComparesEveryBit) {
  const std::string script = "SDR 8 TDI (00) TDO (5a) ;\n";
  EXPECT_EQ(PlayAnswering(script).result, kPlaySuccess);
  for (std::uint32_t bit = 0; bit < 8; ++bit) {
    EXPECT_EQ(PlayAnswering(script, [&](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[0], bit); }).result,
              kPlayFailure);
  }
}

TEST_F(PlayerTest, AReadBackInsideAScanStopsTheRunThere) {
  // 1040 bits: the first run of 128 bytes is compared inside the scan.
  const std::string zeros(260, '0');
  const std::string scan = "SDR 1040 TDI (" + zeros + ") TDO (" + zeros + ") MASK (" + std::string(260, 'f') + ") ;";
  port.tdo_source = [] { return std::uint8_t{0x01}; };
  const PlayRun run = Play(scan + "\nSIR 8 TDI (ff) ;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(run.printed.find("compare TDO failed at 0\n"), std::string::npos);
  EXPECT_TRUE(run.printed.ends_with(
      "stopped at line 1: SDR 1040: TDO differs at bit 0 (bits 0-7 read 01, expected 00, mask ff)\n"))
      << run.printed;
  // Nothing after the failed check went out.
  EXPECT_EQ(run.bytes.find("1B 06 FF"), std::string::npos);
  EXPECT_EQ(run.bytes.size(), (3 + 3 + 128) * 3 - 1U);
}

TEST_F(PlayerTest, TheFirstFailedCheckBeforeAnInstructionAlreadyStopsTheRun) {
  port.tdo = {0xFF, 0xFF};
  const PlayRun run = Play("SDR 8 TDI (00) TDO (00) MASK (ff) ;\nSIR 8 TDI (ff) ;\nSIR 8 TDI (fe) ;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(run.printed.find("error on check answer\nstopped at line 1: SDR 8: TDO differs at bit 0"),
            std::string::npos)
      << run.printed;
  EXPECT_EQ(cable.check_failure_count(), 1U);
}

TEST_F(PlayerTest, MissingAnswersFailTheRun) {
  port.swallow_answers = true;
  const PlayRun run = Play("SDR 8 TDI (00) TDO (00) MASK (ff) ;\n// check\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_NE(run.printed.find(
                "oops.. expect 2 bytes read but got 0\nerror on check TDO answer\nstopped at line 2: // check\n"),
            std::string::npos)
      << run.printed;
}

TEST_F(PlayerTest, AFailedWriteEndsTheRunAtItsCommand) {
  port.fail_write_at = static_cast<int>(kOpenWrites);
  const PlayRun run = Play("RUNTEST 1300000 TCK;\nSIR 8 TDI (fe) ;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_EQ(run.printed, "flush()\n命令开始wr_ptr=0,wr_buf_ptr=9,返回错误\nstopped at line 1: RUNTEST 1300000 TCK;\n");
  EXPECT_EQ(port.writes.size(), kOpenWrites + 1);
}

TEST_F(PlayerTest, AFailedLastWriteFailsTheRun) {
  port.fail_write_at = static_cast<int>(kOpenWrites);
  const PlayRun run = Play("SIR 8 TDI (fe) ;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_EQ(run.printed, "flush()\n命令开始wr_ptr=0,wr_buf_ptr=9,返回错误\nstopped at line 1: end of script\n");
  EXPECT_EQ(port.calls.back(), "Close");
}

TEST_F(PlayerTest, ShortStatementsAreNeverReadWithWhatLongerOnesLeft) {
  // A long statement, then ENDDR alone: position 7 is ';', not the old 'D'.
  const PlayRun run = Play("ENDDR IDLE;\nENDDR;\n");
  EXPECT_EQ(run.result, kPlayFailure);
  EXPECT_EQ(run.printed, "unknown ENDDR command parameter in line: ENDDR;\nstopped at line 2: ENDDR;\n");
}

}  // namespace
}  // namespace marvolt::testing

namespace marvolt::testing {
namespace {

// Gives its text, then fails the next read as a file read error does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST_F(PlayerTest, AScriptThatCannotBeReadToTheEndFails) {
  FailingBuffer buffer("TRST OFF;\nSIR 8 TDI (ff) ;\n");
  std::istream in(&buffer);
  sink.clear();
  EXPECT_EQ(player.play_script(in), kPlayFailure);
  EXPECT_NE(sink.text().find("error reading the script\nstopped at line 3: cannot be read\n"), std::string::npos)
      << sink.text();

  std::ifstream missing("/nonexistent/script.svf");
  EXPECT_EQ(player.play_script(missing), kPlayFailure);
}

}  // namespace
}  // namespace marvolt::testing
