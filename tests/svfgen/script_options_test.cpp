// The script variants: the faster clock, leaving out read protection, the
// XL verify option that changes nothing, and the erase-only script, each
// held to the standard script it differs from.
#include <gtest/gtest.h>

#include "script_fixtures.h"

namespace marvolt {
namespace {

using testing::CrLfLines;
using testing::IndexOf;
using testing::RandomFuseMap;
using testing::ScriptOf;

using Lines = std::vector<std::string>;

constexpr const char* kProgramOperation = "//Operation: Program -p 0 -e -v -r ";

Lines Without(Lines lines, std::size_t from, std::size_t to) {
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to));
  return lines;
}

Lines Replaced(Lines lines, const std::string& from, const std::string& to) {
  const std::size_t at = IndexOf(lines, from);
  EXPECT_LT(at, lines.size()) << from;
  if (at < lines.size()) lines[at] = to;
  return lines;
}

class ScriptOptionsTest : public ::testing::TestWithParam<const char*> {
 protected:
  const DeviceEntry& device() const { return *FindDevice(GetParam()); }
  bool xl() const { return device().family == DeviceFamily::XC9500XL; }
  Lines Script(const ScriptOptions& options = {}) const { return CrLfLines(ScriptOf(*map_, options)); }

  std::unique_ptr<FuseMap> map_ = RandomFuseMap(device(), 21);
};

TEST_P(ScriptOptionsTest, FastChangesOnlyTheFrequency) {
  EXPECT_EQ(Script({.fast = true}), Replaced(Script(), "FREQUENCY 5E5 HZ;", "FREQUENCY 1E6 HZ;"));
}

// XL: from the FPGM after the verify pass up to the bypass, so the ISPEN
// after the verify pass stays. XC9500: the read-protect pass up to its last
// RUNTEST; the register group after it stays.
TEST_P(ScriptOptionsTest, NoProtectLeavesOutTheReadProtectPass) {
  const Lines standard = Script();
  std::size_t from = 0;
  std::size_t to = 0;
  if (xl()) {
    to = IndexOf(standard, "//Loading device with 'bypass' instruction.");
    from = to - 35;
    ASSERT_EQ(standard[from], "// Loading device with a 'fpgm' instruction. ");
    EXPECT_EQ(standard[from - 3], "//Loading device with 'ispen' instruction.");
    EXPECT_EQ(standard[from - 1], "SDR 6 TDI (05) SMASK (3f) ;");
  } else {
    from = IndexOf(standard, "//Set the Read Protect bits. ");
    to = IndexOf(standard, "TIR 0 ;", from);
    ASSERT_EQ(standard[to - 1], "RUNTEST 640 TCK;");
    EXPECT_EQ(standard[from - 1], "SIR 8 TDI (e8) ;");
  }
  const Lines expected = Replaced(Without(standard, from, to), kProgramOperation, "//Operation: Program -p 0 -e -v ");
  EXPECT_EQ(Script({.noProtect = true}), expected);
  EXPECT_EQ(Script({.noProtect = true, .verify = xl()}), expected);
}

// The erase script is the programming script's opening, through the bulk
// erase and the ISP exit after it, then the script's closing lines.
TEST_P(ScriptOptionsTest, EraseScriptIsTheProgrammingScriptsOpening) {
  for (const bool fast : {false, true}) {
    const Lines program = Script({.fast = fast});
    const Lines erase = CrLfLines(EraseScriptText(device(), {.fast = fast, .noProtect = true, .verify = true}));
    const std::size_t exit = IndexOf(program, "// Loading devices with 'conld' or 'bypass' instruction.");
    ASSERT_LT(exit + 3, program.size());
    EXPECT_EQ(program[exit - 1], xl() ? "SDR 18 TDI (03fffd) TDO (000001) MASK (000003) ;"
                                      : "SDR 27 TDI (007ffffe) TDO (00000003) MASK (00000003) ;");
    EXPECT_EQ(program[exit + 2], xl() ? "RUNTEST 300 TCK;" : "RUNTEST 100 TCK;");

    Lines expected(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(exit + 3));
    expected = Replaced(expected, kProgramOperation, "//Operation: Erase -p 0 ");
    for (const char* line : {"TIR 0 ;", "HIR 0 ;", "HDR 0 ;", "TDR 0 ;", "TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;",
                             "SIR 8 TDI (ff) ;", "SDR 1 TDI (00) SMASK (01) ;"}) {
      expected.emplace_back(line);
    }
    EXPECT_EQ(erase, expected) << "fast " << fast;
  }
}

// The XL script verifies anyway; the XC9500 verify pass has its own tests.
TEST(ScriptOptions, VerifyChangesNothingOnXl) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500XL) continue;
    const auto map = RandomFuseMap(d, 22);
    EXPECT_EQ(ScriptOf(*map, {.verify = true}), ScriptOf(*map)) << d.name;
  }
}

INSTANTIATE_TEST_SUITE_P(AllDevices, ScriptOptionsTest,
                         ::testing::Values("XC9536XL", "XC9572XL", "XC95144XL", "XC95288XL", "XC9536", "XC9572",
                                           "XC95108", "XC95144", "XC95216", "XC95288"));

}  // namespace
}  // namespace marvolt
