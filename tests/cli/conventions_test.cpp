// What a Linux user expects of both programs: --version, help that ends with
// the cable specs, the devices and the exit codes, an unknown command or
// option named, a script's bytes that cannot drive a terminal, `-` for
// standard input, `cables` listing what --cable can name, and what the
// manual says of play.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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

  // The same with standard output on a terminal that passes every byte as
  // it is written (raw), standard error into a file.
  CliOutcome CliOnTerminal(const std::vector<std::string>& args) const {
    std::vector<std::string> words{MARVOLT_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string err = (dir_ / "err.txt").string();
    termios raw{};
    ::cfmakeraw(&raw);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, &raw, nullptr);
    if (pid == 0) {
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errFd < 0 || ::dup2(errFd, STDERR_FILENO) < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::execv(argv.front(), argv.data());
      ::_exit(127);
    }
    if (pid < 0) return {};
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the program has gone and its output is read
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, Slurp(err)};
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
  for (const char* command :
       {"", "convert", "play", "program", "detect", "read", "verify", "erase", "blank-check", "cables"}) {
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

TEST_F(Conventions, AnUnknownCommandOrOptionIsNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"progam", "top.jed"},
       "marvolt-cli: unknown command \"progam\" (commands: convert, play, program, station, detect, read, verify, "
       "erase, "
       "blank-check, cables)\n"},
      // Not "a subcommand is required": the option is what is wrong.
      {{"--bogus"}, "marvolt-cli: unknown option \"--bogus\" (see marvolt-cli --help)\n"},
      {{"--bogus=1", "detect"}, "marvolt-cli: unknown option \"--bogus\" (see marvolt-cli --help)\n"},
      {{"--version", "-x"}, "marvolt-cli: unknown option \"-x\" (see marvolt-cli --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const CliOutcome run = Cli(c.args);
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// What a script echoes reaches a terminal as text that cannot drive it, and
// a file or a pipe as the script's own bytes: through play's diagnostics and
// through program's, which share standard output with its log.
TEST_F(Conventions, ScriptBytesAreEscapedOnATerminalOnly) {
  struct Case {
    std::string comment;  // after "// "
    std::string shown;    // on a terminal
  } cases[] = {
      {"\x1b[31mred", "\\x1b[31mred"},
      {"bell\a and tab\t", "bell\\x07 and tab\t"},
      {"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87"},
      {"\xff\xfe\x7f", "\\xff\\xfe\\x7f"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 \\xc2\\x9b2J"},
      {"back\rover", "back\\x0dover"},
      {"overlong \xc0\xaf, cut \xe4\xb8", "overlong \\xc0\\xaf, cut \\xe4\\xb8"},
      // Echoed in pieces of 64 KiB: a character across two pieces stays whole.
      {std::string(65530, 'a') + "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad",
       std::string(65530, 'a') + "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"},
  };
  std::string script;
  for (const Case& c : cases) script += "// " + c.comment + "\r\n";
  std::ofstream(dir_ / "bytes.svf", std::ios::binary) << script << "TRST OFF;\r\n";

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"play", "bytes.svf", "--cable", "sim:XC9572XL"},
        std::vector<std::string>{"program", "bytes.svf", "--verbose", "--cable", "sim:XC9572XL"}}) {
    SCOPED_TRACE(args.front());
    const CliOutcome terminal = CliOnTerminal(args);
    const CliOutcome file = Cli(args);
    EXPECT_EQ(terminal.code, 0) << terminal.err;
    EXPECT_EQ(file.code, 0) << file.err;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.shown.substr(0, 40));
      EXPECT_NE(terminal.out.find("// " + c.shown + "\n"), std::string::npos) << terminal.out.substr(0, 400);
      EXPECT_NE(file.out.find("// " + c.comment + "\n"), std::string::npos);
    }
  }
}

// What the manual says of the SVF that play takes, and where its output goes.
TEST_F(Conventions, PlayDoesWhatTheManualSays) {
  const std::string four = "sim:XC9572XL/XC9572XL/XC9572XL/XC9572XL";
  struct Case {
    const char* fact;
    std::string script;
    std::string cable;
    int code;
    std::string shown;  // on standard output
  } cases[] = {
      {"statements may span lines", "SIR 8\n TDI (ff);\nSDR 1\n  TDI (0)\n;\n", "sim:XC9572XL", 0, ""},
      {"SIR takes 8 to 32 bits", "SIR 8 TDI (ff);\nSIR 32 TDI (ffffffff);\n", four, 0, ""},
      {"a shorter SIR fails", "SIR 7 TDI (7f);\n", four, 2, "stopped at line 1: SIR 7 TDI (7f);\n"},
      {"a longer SIR fails", "SIR 33 TDI (ffffffff);\n", four, 2, "stopped at line 1: SIR 33 TDI (ffffffff);\n"},
      {"HDR and HIR of any length", "HIR 8 TDI (ff);\nHDR 1 TDI (0);\nSIR 8 TDI (ff);\nSDR 1 TDI (0);\n",
       "sim:XC9572XL/XC9572XL", 0, ""},
      {"a frequency above the fastest sets the fastest", "FREQUENCY 1E12 HZ;\n", "sim:XC9572XL", 0,
       "Frequency is set to 30MHz (FTDI clk divider 0000), requred 1e+06MHz\n"},
      {"a frequency below the slowest fails", "FREQUENCY 100 HZ;\n", "sim:XC9572XL", 2,
       "stopped at line 1: FREQUENCY 100 HZ;\n"},
      {"// comments and markers are echoed, other remarks are not", "! remark\n// said\n!CHECKING\nTRST OFF;\n",
       "sim:XC9572XL", 0, "Configuring port for MPSSE use...\n// said\n!CHECKING\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fact);
    std::ofstream(dir_ / "fact.svf", std::ios::binary) << c.script;
    const CliOutcome run = Cli({"play", "fact.svf", "--cable", c.cable});
    EXPECT_EQ(run.code, c.code) << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("remark"), std::string::npos);
    // The virtual cable's figures follow the player's lines on standard output.
    EXPECT_NE(run.out.find("\nVirtual cable, "), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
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
            "index  chip     channel  serial            description                       bus  address"
            "  cable                  usb ids    jtag  spec");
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

  // With no cable the listing does not send the user back to itself.
  const CliOutcome none = Cli({"cables", "--cable", "sim,nocable"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "marvolt-cli cables: No FTDI cable found: no FT2232H, FT4232H or FT232H with a USB id of the cable table "
            "is on the USB bus; plug the cable in and check that lsusb lists it (a plain FTDI chip shows 0403:6010, "
            "6011 or 6014)\n");

  EXPECT_EQ(Cli({"cables", "--cable", "usb"}).code, 64);
}

// Every form a spec may take is named where a spec is refused and where the
// help lists them; ftdi:all, which only several-cable commands expand, is
// refused elsewhere with its reason.
TEST_F(Conventions, EveryCableSpecFormIsNamedInTheHelpAndTheRefusal) {
  const CliOutcome help = Cli({"--help"});
  const std::size_t list = help.out.find("Cable specs (--cable):");
  ASSERT_NE(list, std::string::npos) << help.out;
  const std::string specs = help.out.substr(list, help.out.find("Devices:", list) - list);
  const CliOutcome refused = Cli({"detect", "--cable", "usb"});
  EXPECT_EQ(refused.code, 64);
  for (const char* form : {"ftdi:index=N", "ftdi:serial=S", "ftdi:desc=TEXT", "ftdi:board=NAME", "ftdi:channel=A",
                           "ftdi:all", "sim[:ITEM"}) {
    EXPECT_NE(specs.find(form), std::string::npos) << form << "\n" << specs;
    EXPECT_NE(refused.err.find(form), std::string::npos) << form << "\n" << refused.err;
  }
  const CliOutcome play = Cli({"play", "x.svf", "--cable", "ftdi:all"});
  EXPECT_EQ(play.code, 64);
  EXPECT_EQ(play.err,
            "marvolt-cli play: ftdi:all names every cable at once, which only program, station and the device "
            "commands take; name one cable here\n");
}

}  // namespace
