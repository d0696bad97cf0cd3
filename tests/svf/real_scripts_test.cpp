// The maker's own SVF files play to success against a device that answers
// what they expect, and fail when it does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/play_results.h"
#include "support/real_data.h"
#include "svf/player_fixture.h"

namespace marvolt::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RealScriptTest : public PlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealScriptTest, PlaysAndChecksEveryAnswer) {
  const fs::path path = fs::path(MARVOLT_REAL_TESTDATA) / GetParam();
  MARVOLT_NEEDS_REAL_DATA(fs::exists(path), path);
  const std::string script = ReadFile(path);
  const std::vector<ScanAnswer> expected = ExpectedAnswers(script);
  ASSERT_GT(expected.size(), 1000U);

  const PlayRun run = PlayAnswering(script);
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed.substr(0, 2000);
  EXPECT_NE(run.printed.find("Frequency is set to 1MHz (FTDI clk divider 001D), requred 1MHz\n"), std::string::npos);
  EXPECT_EQ(port.waiting(), 0U);

  // The last verify read-back gets one data bit wrong.
  const PlayRun failed = PlayAnswering(script, [](std::vector<ScanAnswer>& a) { FlipAnswerBit(a.back(), 17); });
  EXPECT_EQ(failed.result, kPlayFailure);
  EXPECT_NE(failed.printed.find("stopped at line " + std::to_string(expected.back().line) + ": SDR "),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Maker, RealScriptTest,
                         ::testing::Values("xc9536xl/myelin-mgc-mk2.svf", "xc9572xl/myelin-econet.svf",
                                           "xc95144xl/warpse-2024-09-06-crlf.svf",
                                           "xc95144xl/warpse-0.7a-fff-truncated.svf"));

TEST_F(PlayerTest, AHeaderOnlyScriptPlays) {
  const fs::path path = fs::path(MARVOLT_REAL_TESTDATA) / "xc9572xl/rgbtohdmi-header-only.svf";
  MARVOLT_NEEDS_REAL_DATA(fs::exists(path), path);
  const PlayRun run = Play(ReadFile(path));
  EXPECT_EQ(run.result, kPlaySuccess) << run.printed;
  EXPECT_EQ(run.bytes, "4B 05 1F 4B 02 07 4B 00 00 86 1D 00 86 1D 00");
}

}  // namespace
}  // namespace marvolt::testing
