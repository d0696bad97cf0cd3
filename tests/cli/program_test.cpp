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
