// marvolt-cli program on the virtual cable, run as a user runs it: the exact
// log on standard output and the exit code for each outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/run_cli.h"
#include "control/flow_fixtures.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;

class ProgramCommandTest : public testing::WorkingDirectoryTest {
 protected:
  CliOutcome Program(const std::vector<std::string>& args) {
    std::vector<std::string> all{"program"};
    all.insert(all.end(), args.begin(), args.end());
    return testing::RunCli(MARVOLT_CLI, root(), all);
  }
  fs::path Put(const std::string& name, const std::string& text) {
    testing::WriteFile(root() / "in" / name, text);
    return root() / "in" / name;
  }
  std::string Opened(const fs::path& path) { return "打开烧写文件" + path.string() + "\n"; }
};

TEST_F(ProgramCommandTest, GoldenOutcomesOnTheVirtualCable) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  struct Case {
    const char* name;
    std::string cable;
    int code;
    std::string out;
    const char* errHas;
  } cases[] = {
      {"success", "sim:XC9572XL", 0, Opened(jed) + "文件对应的芯片为XC9572XL\n烧写开始,加密完成，烧写成功\n",
       "Device-side errors: 0"},
      {"IDCODE mismatch", "sim:XC9572XL,idcode=XC9536XL", 2,
       Opened(jed) + "文件对应的芯片为XC9572XL\n烧写开始-------------------------烧写失败-------------------------\n",
       "compare TDO failed at 1"},
      {"no cable", "sim:XC9572XL,nocable", 1,
       Opened(jed) + "文件对应的芯片为XC9572XL\n烧写开始\n无法找到下载器，请使用本司的NORB或DOV下载器\n",
       "There are no FTDI devices installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliOutcome run = Program({jed.string(), "--cable", c.cable});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    // Without --verbose the engine's chatter never reaches standard error.
    EXPECT_EQ(run.err.find("flush()"), std::string::npos);
  }
}

TEST_F(ProgramCommandTest, IdcodeMismatchSaysWhereTheRunStopped) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  const CliOutcome run = Program({jed.string(), "--cable", "sim:XC9572XL,idcode=XC9536XL"});
  EXPECT_NE(run.err.find("stopped at line 21: SDR 32: TDO differs at bit 13 (bits 8-15 read 20, expected 40, mask ff)"),
            std::string::npos)
      << run.err;
}

// The XC9572XL's read-protect fuse of every function block.
constexpr const char* kStuckProtect = "sim:XC9572XL,stuck=4854+4862+4870+4878";

// The verdict on the read-protect pass, the exit code and what a read of
// the dumped device finds tell one story.
TEST_F(ProgramCommandTest, TheReadProtectVerdictIsTheDevices) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  const std::string head = Opened(jed) + "文件对应的芯片为XC9572XL\n";
  const std::string notSet = "read protection was not set: the device can still be read back\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    bool lineOnStderr;
    int readCode;  // of read over the dumped device
  } cases[] = {
      {"protect fuses stuck",
       {"--cable", kStuckProtect},
       2,
       head + "烧写开始-------------------------烧写失败-------------------------\n" + notSet,
       true,
       0},
      {"protected", {"--cable", "sim:XC9572XL"}, 0, head + "烧写开始,加密完成，烧写成功\n", false, 2},
      {"--no-protect asks nothing",
       {"--cable", kStuckProtect, "--no-protect"},
       0,
       head + "烧写开始,烧写成功\n",
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{jed.string(), "--sim-dump", "rp.jed"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliOutcome run = Program(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.find(notSet) != std::string::npos, c.lineOnStderr) << run.err;
    const CliOutcome read = testing::RunCli(
        MARVOLT_CLI, root(), {"read", "--cable", "sim:XC9572XL", "--sim-load", "rp.jed", "-o", "back.jed"});
    EXPECT_EQ(read.code, c.readCode) << read.err;
  }
}

// Where no protect pass is checked, the cable sees exactly what play of the
// same script sends.
TEST_F(ProgramCommandTest, RunsWithoutTheCheckSendWhatPlaySends) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  struct Case {
    const char* name;
    std::vector<std::string> convert;  // options of the script
    std::string programmed;            // the file program is given
    std::vector<std::string> options;
  } cases[] = {
      {"--no-protect", {"--no-protect"}, jed.string(), {"--no-protect"}},
      {"an SVF file", {}, (root() / "in" / "script.svf").string(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> convert{"convert", jed.string(), "-o", (root() / "in" / "script.svf").string()};
    convert.insert(convert.end(), c.convert.begin(), c.convert.end());
    ASSERT_EQ(testing::RunCli(MARVOLT_CLI, root(), convert).code, 0);
    std::vector<std::string> program{c.programmed, "--cable", kStuckProtect, "--trace", "program.trace"};
    program.insert(program.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Program(program).code, 0);
    ASSERT_EQ(testing::RunCli(
                  MARVOLT_CLI, root(),
                  {"play", (root() / "in" / "script.svf").string(), "--cable", kStuckProtect, "--trace", "play.trace"})
                  .code,
              0);
    EXPECT_TRUE(testing::ReadFile(root() / "program.trace") == testing::ReadFile(root() / "play.trace"));
  }
}

// A script stopped by its IDCODE check keeps the player's lines and adds
// which device answered.
TEST_F(ProgramCommandTest, AWrongDeviceIsNamed) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  struct Case {
    std::vector<std::string> cable;
    std::string line;
  } cases[] = {
      {{"--cable", "sim:XC95108"}, "the device is an XC95108 (IDCODE 0x29506093), the file is for an XC9572XL\n"},
      {{"--cable", "sim:XC95108/XC9572XL"},
       "the chain holds 2 devices (1: XC95108, 2: XC9572XL); the file is for an XC9572XL: give its position with "
       "--position N or --position auto\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable[1]);
    std::vector<std::string> args{jed.string(), "--sim-dump", "after.jed"};
    args.insert(args.end(), c.cable.begin(), c.cable.end());
    const CliOutcome run = Program(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.out.ends_with("烧写开始-------------------------烧写失败-------------------------\n"));
    const std::size_t stop = run.err.find("stopped at line 21: SDR ");
    ASSERT_NE(stop, std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Expect buffer:"), std::string::npos);
    EXPECT_EQ(run.err.find(c.line), run.err.find('\n', stop) + 1) << run.err;
  }
  // Untouched: the XC95108 reads as it came, erased.
  const CliOutcome blank =
      testing::RunCli(MARVOLT_CLI, root(), {"blank-check", "--cable", "sim:XC95108", "--sim-load", "after.jed"});
  EXPECT_EQ(blank.code, 0) << blank.err;
}

// Each refused file: exit 3, the log's lines, one line on standard error
// that says why, and nothing made in temp.
TEST_F(ProgramCommandTest, RefusedFilesSayWhy) {
  const fs::path upper = Put("UPPER.JED", testing::ExampleJed());
  const fs::path garbage = Put("garbage.jed", "garbage\n");
  const fs::path noTitle = Put(".jed", testing::ExampleJed());
  const fs::path missing = root() / "in" / "nonexistent.jed";
  const std::string invalid = "文件无效或暂时不支持此器件，请先打开一个可用的文件\n";
  struct Case {
    fs::path file;
    std::string out;
    std::string reason;
  } cases[] = {
      {upper, Opened(upper),
       "its name ends in .JED, not .jed: only .jed, .svf and .xsvf files, in lower case, are opened"},
      {garbage, Opened(garbage) + invalid, "bad JED file: file ends before its ETX character (truncated)"},
      {missing, Opened(missing) + invalid, "文件打开失败: No such file or directory"},
      {noTitle, Opened(noTitle) + invalid,
       "\".jed\" has no name before its extension to name the staged script after; rename the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const CliOutcome run = Program({c.file.string(), "--cable", "sim:XC9572XL"});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "marvolt-cli program: " + c.file.string() + " cannot be programmed: " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(root() / "temp"));
  }
}

// The staged script cannot be written: the log's line stays, and the cause
// follows it on a line of its own.
TEST_F(ProgramCommandTest, AStagingFailureSaysItsCauseInTheLog) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  testing::WriteFile(root() / "temp", "a file where the folder should be");
  const CliOutcome run = Program({jed.string(), "--cable", "sim:XC9572XL"});
  EXPECT_EQ(run.code, 73);
  EXPECT_EQ(run.out, Opened(jed) +
                         "文件对应的芯片为XC9572XL\n文件无效或暂时不支持此器件，请先打开一个可用的文件\ncannot write "
                         "temp/top: Not a directory\n");
  EXPECT_NE(run.err.find("cannot write temp/top: Not a directory\n"), std::string::npos) << run.err;
}

TEST_F(ProgramCommandTest, RefusedFilesAreNotRun) {
  const fs::path damaged = Put("bad.jed", testing::DamagedJed());
  const CliOutcome invalid = Program({damaged.string(), "--cable", "sim:XC9572XL"});
  EXPECT_EQ(invalid.code, 3);
  EXPECT_EQ(invalid.out, Opened(damaged) + "文件无效或暂时不支持此器件，请先打开一个可用的文件\n");
  EXPECT_NE(invalid.err.find("bad JED file: "), std::string::npos) << invalid.err;
  EXPECT_FALSE(fs::exists(root() / "temp" / "bad"));

  const fs::path other = Put("TOP.JED", testing::ExampleJed());
  const CliOutcome kindOther = Program({other.string(), "--cable", "sim:XC9572XL"});
  EXPECT_EQ(kindOther.code, 3);
  EXPECT_EQ(kindOther.out, Opened(other));

  const CliOutcome missing = Program({(root() / "in" / "gone.svf").string(), "--cable", "sim"});
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.out, Opened(root() / "in" / "gone.svf") + "您加载的是SVF文件\n无法打开文件\n");
}

TEST_F(ProgramCommandTest, RelativeFileIsShownWithItsFullPathAndSvfIsExecuted) {
  Put("job.svf", "STATE RESET;\r\nSTATE IDLE;\r\n");
  const CliOutcome run = Program({"in/job.svf", "--cable", "sim"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, Opened(root() / "in" / "job.svf") + "您加载的是SVF文件\n执行开始，执行成功\n");
}

TEST_F(ProgramCommandTest, VerboseShowsTheEngineOnStandardOutput) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  const CliOutcome run = Program({jed.string(), "--cable", "sim:XC9572XL", "--verbose"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("Checking for FTDI devices...\n"), std::string::npos);
  EXPECT_NE(run.out.find("JTAG program executed successfully."), std::string::npos);
  EXPECT_TRUE(run.out.ends_with("烧写开始,加密完成，烧写成功\n"));
}

TEST_F(ProgramCommandTest, UsageErrors) {
  EXPECT_EQ(Program({}).code, 64);
  EXPECT_EQ(Program({"x.jed", "--cable", "usb"}).code, 64);
  EXPECT_EQ(Program({"x.jed", "--cable", "sim:XC2C64A"}).code, 64);
}

}  // namespace
}  // namespace marvolt
