// What a Linux user expects of both programs: --version, help that ends with
// the cable specs, the devices and the exit codes, an unknown command named,
// `-` for standard input, and `cables` listing what --cable can name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace {

namespace fs = std::filesystem;
using marvolt::testing::CliOutcome;
using marvolt::testing::RunCli;
using marvolt::testing::ShellQuoted;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

fs::path Example(const char* name) { return fs::path(MARVOLT_SOURCE_DIR) / "examples" / name; }

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("marvolt-conventions-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliOutcome Cli(const std::vector<std::string>& args) const { return RunCli(MARVOLT_CLI, dir_, args); }
  // The same with standard input read from `input`.
  CliOutcome CliFrom(const fs::path& input, const std::vector<std::string>& args) const {
    std::string command = "cd " + ShellQuoted(dir_.string()) + " && " + ShellQuoted(MARVOLT_CLI);
    for (const auto& arg : args) command += " " + ShellQuoted(arg);
    command += " <" + ShellQuoted(input.string()) + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "out.txt"), Slurp(dir_ / "err.txt")};
  }

  fs::path dir_;
};

TEST_F(Conventions, BothProgramsShowTheirVersion) {
  const CliOutcome cli = Cli({"--version"});
  EXPECT_EQ(cli.code, 0);
  EXPECT_EQ(cli.out, "marvolt-cli " MARVOLT_VERSION "\n");
#ifdef MARVOLT_WINDOW
  const CliOutcome window = RunCli(MARVOLT_WINDOW, dir_, {"--version"});
  EXPECT_EQ(window.code, 0);
  EXPECT_EQ(window.out, "marvolt " MARVOLT_VERSION "\n");
#endif
}

TEST_F(Conventions, EveryHelpEndsWithCablesDevicesAndExitCodes) {
  for (const char* command : {"", "convert", "play", "program", "detect", "read", "verify", "erase", "blank-check",
                              "cables"}) {
    std::vector<std::string> args;
    if (*command != '\0') args.push_back(command);
    args.push_back("--help");
    const CliOutcome help = Cli(args);
    SCOPED_TRACE(command);
    EXPECT_EQ(help.code, 0);
    const std::size_t cables = help.out.find("Cable specs (--cable):");
    const std::size_t devices = help.out.find(
        "Devices: XC9536XL, XC9572XL, XC95144XL, XC95288XL, XC9536, XC9572, XC95108, XC95144, XC95216, XC95288");
    const std::size_t codes = help.out.find("Exit codes: 0 done, 1 no cable");
    ASSERT_NE(cables, std::string::npos) << help.out;
    EXPECT_LT(cables, devices);
    EXPECT_LT(devices, codes);
    EXPECT_NE(help.out.find("130, 143", codes), std::string::npos);
    EXPECT_NE(help.out.find("ftdi:serial=S"), std::string::npos);
  }
}

TEST_F(Conventions, AnUnknownCommandIsNamed) {
  const CliOutcome run = Cli({"progam", "top.jed"});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("unknown command \"progam\" (commands: convert, play, program, detect, read, verify, "
                         "erase, blank-check, cables)"),
            std::string::npos)
      << run.err;
}

TEST_F(Conventions, DashReadsStandardInput) {
  // convert: the same script as from the file, and -o required.
  ASSERT_EQ(Cli({"convert", Example("xc9572xl-demo.jed").string(), "-o", "file.svf"}).code, 0);
  const CliOutcome piped = CliFrom(Example("xc9572xl-demo.jed"), {"convert", "-", "-o", "piped.svf"});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(Slurp(dir_ / "piped.svf"), Slurp(dir_ / "file.svf"));
  const CliOutcome noOutput = CliFrom(Example("xc9572xl-demo.jed"), {"convert", "-"});
  EXPECT_EQ(noOutput.code, 64);
  EXPECT_NE(noOutput.err.find("needs -o"), std::string::npos) << noOutput.err;
  EXPECT_FALSE(fs::exists(dir_ / "temp"));

  // play: a script from standard input runs to its end on the virtual cable.
  const CliOutcome played = CliFrom(dir_ / "file.svf", {"play", "-", "--cable", "sim:XC9572XL"});
  EXPECT_EQ(played.code, 0) << played.err;
  EXPECT_NE(played.out.find("JTAG program executed successfully."), std::string::npos);
}

TEST_F(Conventions, CablesListsThePortsACableSpecCanName) {
  const CliOutcome dual = Cli({"cables", "--cable", "sim"});
  EXPECT_EQ(dual.code, 0) << dual.err;
  EXPECT_EQ(dual.out.substr(0, dual.out.find('\n')),
            "index  chip     channel  serial            description                       bus  address");
  EXPECT_NE(dual.out.find("0      FT2232H  A        MVSIM0001A        Marvolt virtual FT2232H A"), std::string::npos)
      << dual.out;
  EXPECT_NE(dual.out.find("1      FT2232H  B "), std::string::npos) << dual.out;

  // An FT4232H's ports C and D have no MPSSE, and say so.
  const CliOutcome quad = Cli({"cables", "--cable", "sim,chip=ft4232h"});
  EXPECT_EQ(quad.code, 0) << quad.err;
  const std::vector<std::string> lines = Lines(quad.out);
  ASSERT_EQ(lines.size(), 5U) << quad.out;
  for (std::size_t port = 0; port < 4; ++port) {
    const std::string& line = lines[port + 1];
    const char channel = static_cast<char>('A' + port);
    EXPECT_EQ(line.substr(0, 25), std::to_string(port) + "      FT4232H  " + channel + "        ");
    EXPECT_EQ(line.ends_with("no MPSSE"), port >= 2) << line;
  }

  const CliOutcome none = Cli({"cables", "--cable", "sim,nocable"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("No FTDI cable found: connect an FT2232H, FT4232H or FT232H JTAG cable"), std::string::npos)
      << none.err;

  EXPECT_EQ(Cli({"cables", "--cable", "usb"}).code, 64);
}

}  // namespace
