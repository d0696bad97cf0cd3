// The built marvolt-cli with XSVF files: convert writes them, play and
// program take them by extension or content, and a damaged or unconvertible
// file gives its text and exit 3 with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/run_cli.h"

namespace marvolt::testing {
namespace {

namespace fs = std::filesystem;

class XsvfCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("marvolt_xsvf_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(MARVOLT_SOURCE_DIR) / "examples/xc9572xl-demo.jed", dir / "demo.jed");
  }
  void TearDown() override { fs::remove_all(dir); }
  CliOutcome Cli(const std::vector<std::string>& args) const { return RunCli(MARVOLT_CLI, dir, args); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }

  fs::path dir;
};

TEST_F(XsvfCliTest, AConvertedFilePlaysAndProgramsLikeItsScript) {
  const CliOutcome converted = Cli({"convert", "demo.jed", "-o", "demo.xsvf"});
  ASSERT_EQ(converted.code, 0) << converted.err;
  EXPECT_EQ(converted.out, "demo.xsvf: XC9572XL XSVF file written\n");
  const CliOutcome played = Cli({"play", "--cable", "sim:XC9572XL", "demo.xsvf"});
  EXPECT_EQ(played.code, 0) << played.out << played.err;
  EXPECT_NE(played.out.find("JTAG program executed successfully."), std::string::npos);
  // The chain padding covers XSVF scans too.
  const CliOutcome placed = Cli({"play", "--cable", "sim:XC9536XL/XC9572XL", "--position", "2", "demo.xsvf"});
  EXPECT_EQ(placed.code, 0) << placed.out << placed.err;
  EXPECT_NE(placed.out.find("Device-side errors: 0"), std::string::npos);
  const CliOutcome programmed = Cli({"program", "--cable", "sim:XC9572XL", "demo.xsvf"});
  EXPECT_EQ(programmed.code, 0) << programmed.out << programmed.err;
  EXPECT_NE(programmed.out.find("您加载的是SVF文件"), std::string::npos) << programmed.out;
  EXPECT_NE(programmed.out.find("执行开始，执行成功"), std::string::npos) << programmed.out;
  // Standard output has no extension: SVF unless asked, then XSVF.
  const CliOutcome svf = Cli({"convert", "demo.jed", "-o", "-"});
  EXPECT_EQ(svf.code, 0);
  EXPECT_EQ(svf.out.rfind("//", 0), 0u);
  const CliOutcome xsvf = Cli({"convert", "demo.jed", "-o", "-", "--format", "xsvf"});
  EXPECT_EQ(xsvf.code, 0);
  std::ifstream file(dir / "demo.xsvf", std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(xsvf.out, expected);
  // Standard input has no extension either: a script is told from a fuse map by its content.
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.svf"}).code, 0);
  for (const char* input : {"demo.svf", "demo.jed"}) {
    const CliOutcome piped =
        RunCli("/bin/sh", dir, {"-c", std::string(MARVOLT_CLI) + " convert - --format xsvf -o - < " + input});
    EXPECT_EQ(piped.code, 0) << input << ": " << piped.err;
    EXPECT_EQ(piped.out, expected) << input;
  }
}

TEST_F(XsvfCliTest, ADamagedFileIsRefusedWithExit3AndItsByte) {
  Write("bad.xsvf", std::string("\x07\x00\x05", 3));
  const CliOutcome played = Cli({"play", "--cable", "sim:XC9572XL", "bad.xsvf"});
  EXPECT_EQ(played.code, 3);
  EXPECT_NE((played.out + played.err).find("the XSVF file is damaged at byte 2: unknown opcode 0x05"),
            std::string::npos)
      << played.out << played.err;
  EXPECT_NE(played.out.find("TCK cycles: 0,"), std::string::npos) << played.out;
}

TEST_F(XsvfCliTest, AStatementWithNoXsvfFormLeavesNothingWritten) {
  Write("job.svf", "SIR 8 TDI (e8);\nPIO (HLX);\n");
  Write("job.xsvf", "before");
  const CliOutcome converted = Cli({"convert", "job.svf", "-o", "job.xsvf"});
  EXPECT_EQ(converted.code, 3);
  EXPECT_EQ(converted.err, "job.svf: line 2: no XSVF form: PIO (HLX);\n");
  std::ifstream file(dir / "job.xsvf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "before");
}

}  // namespace
}  // namespace marvolt::testing
