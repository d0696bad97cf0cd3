// The programming scripts the script writer generates play with every TDO
// check in force: to success on a device that answers what they expect, to
// failure when one answer is wrong.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/play_results.h"
#include "svf/player_fixture.h"
#include "svfgen/script_writer.h"

namespace marvolt::testing {
namespace {

std::string Generated(const char* device) {
  constexpr std::size_t kArea = 290304;
  std::vector<std::uint8_t> fuses(kArea), rows(kArea);
  std::mt19937 random(3);
  for (auto& fuse : fuses) fuse = static_cast<std::uint8_t>(random() & 1U);
  for (auto& fuse : rows) fuse = static_cast<std::uint8_t>(random() & 1U);
  std::ostringstream out;
  EXPECT_TRUE(WriteProgrammingScript(out, rows, fuses, device));
  return out.str();
}

std::uint32_t LineOf(const std::string& script, const std::string& text) {
  const std::size_t at = script.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += script[i] == '\n';
  return line;
}

// Indexes of the answers of the scans between two lines.
std::vector<std::size_t> ScansBetween(const std::vector<ScanAnswer>& answers, std::uint32_t first, std::uint32_t last) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].line > first && answers[i].line < last) found.push_back(i);
  }
  return found;
}

class GeneratedScriptTest : public PlayerTest {
 protected:
  void ExpectFailure(const std::string& script, std::size_t scan, std::uint32_t bit) {
    const PlayRun run = PlayAnswering(script, [&](std::vector<ScanAnswer>& a) { FlipAnswerBit(a[scan], bit); });
    EXPECT_EQ(run.result, kPlayFailure) << "scan " << scan << " bit " << bit;
    const std::string where = "stopped at line " + std::to_string(ExpectedAnswers(script)[scan].line) + ": SDR ";
    EXPECT_NE(run.printed.find(where), std::string::npos) << "scan " << scan;
  }
};

TEST_F(GeneratedScriptTest, Xc9500ProgramPassChecksEveryStatus) {
  for (const char* device : {"XC9536", "XC95288"}) {
    const std::string script = Generated(device);
    const PlayRun run = PlayAnswering(script);
    ASSERT_EQ(run.result, kPlaySuccess) << device << run.printed.substr(0, 3000);
    const std::vector<ScanAnswer> answers = ExpectedAnswers(script);
    const std::vector<std::size_t> pass =
        ScansBetween(answers, LineOf(script, "// Loading device with 'fpgm' instruction."),
                     LineOf(script, "//Set the Read Protect bits. "));
    ASSERT_GT(pass.size(), 2000U);
    // A byte that did not program: the status after it is not "done". The
    // last five segments of the pass included.
    for (std::size_t k : {std::size_t{0}, std::size_t{30}, pass.size() / 2, pass.size() - 5, pass.size() - 4,
                          pass.size() - 3, pass.size() - 2, pass.size() - 1}) {
      ExpectFailure(script, pass[k], 0);
    }
  }
}

TEST_F(GeneratedScriptTest, XlVerifyPassComparesEveryDataBit) {
  struct Xl {
    const char* name;
    std::uint32_t width;  // W: data bits of a segment word
  };
  for (const Xl& device : {Xl{"XC9536XL", 16}, Xl{"XC95144XL", 64}, Xl{"XC95288XL", 128}}) {
    const std::string script = Generated(device.name);
    const PlayRun run = PlayAnswering(script);
    ASSERT_EQ(run.result, kPlaySuccess) << device.name << run.printed.substr(0, 3000);
    const std::vector<ScanAnswer> answers = ExpectedAnswers(script);
    const std::vector<std::size_t> verify =
        ScansBetween(answers, LineOf(script, "// Loading device with a 'fvfy' instruction. "),
                     LineOf(script, "//Set the Read Protect bits. "));
    ASSERT_EQ(verify.size(), 1620U) << device.name;
    // Row 107 read back with data bit W - 1 wrong (scan bit W + 1), and the
    // top bits of the address in some earlier segments.
    for (std::size_t k : {verify.size() - 15, verify.size() - 7, verify.size() - 1}) {
      ExpectFailure(script, verify[k], device.width + 1);
    }
    for (std::size_t k : {std::size_t{1}, std::size_t{200}, std::size_t{801}}) {
      ExpectFailure(script, verify[k], answers[verify[k]].bits - 1);
    }
  }
}

}  // namespace
}  // namespace marvolt::testing
