// The built marvolt-cli with XSVF files: convert writes them, play and
// program take them by extension or content, and a damaged or unconvertible
// file gives its text and exit 3 with nothing written.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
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
  EXPECT_NE(programmed.out.find("您加载的是XSVF文件\n"), std::string::npos) << programmed.out;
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

// Options a conversion would pass over are refused; the output's extension
// is matched in any case; an XSVF input is named as what it is.
TEST_F(XsvfCliTest, ConvertRefusesWhatItWouldIgnore) {
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.svf"}).code, 0);
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.xsvf"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"demo.svf", "-o", "out.xsvf", "--usercode", "00000001"},
       64,
       "marvolt-cli convert: --usercode goes with a .jed file: an SVF script is converted as it stands\n"},
      {{"demo.svf", "-o", "out.xsvf", "--no-protect"}, 64, "marvolt-cli convert: --no-protect goes with a .jed file"},
      {{"demo.svf", "-o", "out.xsvf", "--fast"}, 64, "marvolt-cli convert: --fast goes with a .jed file"},
      {{"demo.svf", "--format", "xsvf", "-o", "out.bin", "--verify"}, 64, "marvolt-cli convert: --verify goes with"},
      {{"demo.jed", "-o", "out.svf", "--comments"},
       64,
       "marvolt-cli convert: --comments goes with XSVF output (-o OUT.xsvf or --format xsvf); this writes SVF\n"},
      {{"demo.jed", "-o", "-", "--xsvf-repeat", "0"}, 64, "marvolt-cli convert: --xsvf-repeat goes with XSVF output"},
      {{"demo.xsvf", "-o", "out.svf"},
       3,
       "demo.xsvf: this is an XSVF file, not a JED file or SVF script: convert writes XSVF, it does not read it; to "
       "run it, use: marvolt-cli play demo.xsvf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliOutcome run = Cli(args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "out.xsvf") || fs::exists(dir / "out.svf") || fs::exists(dir / "out.bin"));
  }
  std::ifstream written(dir / "demo.xsvf", std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(written), {});
  for (const char* name : {"OUT.XSVF", "Out.Xsvf"}) {
    const CliOutcome upper = Cli({"convert", "demo.jed", "-o", name});
    EXPECT_EQ(upper.code, 0) << upper.err;
    EXPECT_EQ(upper.out, std::string(name) + ": XC9572XL XSVF file written\n");
    std::ifstream in(dir / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << name;
  }
}

// An XSVF file with more than padding after its XCOMPLETE is refused at
// open, its byte named, before the cable is opened; padding plays.
TEST_F(XsvfCliTest, AFileThatGoesOnPastXcompleteIsRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.xsvf"}).code, 0);
  std::ifstream in(dir / "demo.xsvf", std::ios::binary);
  const std::string file(std::istreambuf_iterator<char>(in), {});
  const std::string end = std::to_string(file.size() - 1);
  Write("long.xsvf", file + std::string("\x02\x08\xe8\x00", 4));
  Write("padded.xsvf", file + std::string(64, '\xff'));
  const std::string why = "the XSVF file is damaged at byte " + std::to_string(file.size()) +
                          ": 0x02 after XCOMPLETE (at byte " + end + ")";
  const CliOutcome programmed = Cli({"program", "--cable", "sim:XC9572XL", "--trace", "sent.trace", "long.xsvf"});
  EXPECT_EQ(programmed.code, 3);
  EXPECT_EQ(programmed.out, "打开烧写文件" + (dir / "long.xsvf").string() + "\n您加载的是XSVF文件\n无法打开文件\n");
  EXPECT_TRUE(programmed.err.starts_with("marvolt-cli program: long.xsvf cannot be programmed: " + why))
      << programmed.err;
  EXPECT_FALSE(fs::exists(dir / "temp"));
  const CliOutcome played = Cli({"play", "--cable", "sim:XC9572XL", "long.xsvf"});
  EXPECT_EQ(played.code, 3);
  EXPECT_NE(played.out.find(why), std::string::npos) << played.out;
  EXPECT_NE(played.out.find("TCK cycles: 0,"), std::string::npos) << played.out;
  const CliOutcome padded = Cli({"program", "--cable", "sim:XC9572XL", "padded.xsvf"});
  EXPECT_EQ(padded.code, 0) << padded.err;
}

// The texts a user meets name XSVF where it is meant.
TEST_F(XsvfCliTest, TheMessagesNameXsvf) {
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.xsvf"}).code, 0);
  Write("notes.txt", "x");
  const CliOutcome other = Cli({"program", "--cable", "sim:XC9572XL", "notes.txt"});
  EXPECT_EQ(other.code, 3);
  EXPECT_EQ(other.err,
            "marvolt-cli program: notes.txt cannot be programmed: its name ends in none of .jed, .svf and .xsvf: "
            "only such files are opened\n");
  // An XSVF file under an SVF script's name.
  fs::copy_file(dir / "demo.xsvf", dir / "binary.svf");
  const CliOutcome misnamed = Cli({"play", "--cable", "sim:XC9572XL", "binary.svf"});
  EXPECT_EQ(misnamed.code, 3);
  EXPECT_NE((misnamed.out + misnamed.err).find("this is an XSVF file (binary), not an SVF script; name it .xsvf"),
            std::string::npos)
      << misnamed.out << misnamed.err;
  EXPECT_NE(misnamed.out.find("TCK cycles: 0,"), std::string::npos) << misnamed.out;
  const CliOutcome programmed = Cli({"program", "--cable", "sim:XC9572XL", "binary.svf"});
  EXPECT_EQ(programmed.code, 3);
  EXPECT_NE(programmed.err.find("this is an XSVF file (binary), not an SVF script"), std::string::npos);
  for (const char* command : {"play", "convert"})
    EXPECT_NE(Cli({command, "--help"}).out.find("XSVF"), std::string::npos);
  for (const char* command : {"program", "station"}) {
    EXPECT_NE(Cli({command, "--help"}).out.find(".xsvf"), std::string::npos) << command;
  }
}

// A script's or XSVF file's device is the one its IDCODE check is for: a
// wrong one is named as for a JED file, and a station refuses it.
TEST_F(XsvfCliTest, AWrongDeviceIsNamedForScriptsToo) {
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.xsvf"}).code, 0);
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.svf"}).code, 0);
  const std::string named = "the device is an XC95108 (IDCODE 0x29506093), the file is for an XC9572XL\n";
  for (const char* file : {"demo.jed", "demo.svf", "demo.xsvf"}) {
    SCOPED_TRACE(file);
    const CliOutcome programmed = Cli({"program", "--cable", "sim:XC95108", file});
    EXPECT_EQ(programmed.code, 2);
    EXPECT_NE(programmed.err.find(named), std::string::npos) << programmed.err;
    const CliOutcome station =
        Cli({"station", "--cable", "sim:XC9572XL,boards=2,board2=XC9536XL", "--count", "2", file});
    EXPECT_EQ(station.code, 2) << station.err;
    EXPECT_NE(station.out.find("board 1: passed\n"), std::string::npos) << station.out;
    EXPECT_NE(station.out.find("board 2: refused: XC9536XL found, the file is for XC9572XL\n"), std::string::npos)
        << station.out;
  }
  for (const char* file : {"demo.svf", "demo.xsvf"}) {
    const CliOutcome played = Cli({"play", "--cable", "sim:XC95108", file});
    EXPECT_EQ(played.code, 2);
    EXPECT_NE(played.out.find(named), std::string::npos) << file << ": " << played.out;
  }
}

// The progress bar on a terminal's standard error covers XSVF as SVF.
TEST_F(XsvfCliTest, PlayDrawsItsProgressBarForXsvf) {
  ASSERT_EQ(Cli({"convert", "demo.jed", "-o", "demo.xsvf"}).code, 0);
  const std::string cli = MARVOLT_CLI;
  const std::string out = (dir / "out.txt").string();
  std::vector<const char*> argv{cli.c_str(), "play", "--cable", "sim:XC9572XL", "demo.xsvf", nullptr};
  termios raw{};
  ::cfmakeraw(&raw);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, &raw, nullptr);
  if (pid == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execv(argv.front(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string err;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      err.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_NE(err.find("\r["), std::string::npos) << err;
}

}  // namespace
}  // namespace marvolt::testing
