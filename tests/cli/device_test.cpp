// marvolt-cli detect, read, verify, erase and blank-check on the virtual
// cable, run as a user runs them: what each says, its exit code, and which
// files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "cli/run_cli.h"
#include "control/device_fixtures.h"
#include "control/flow_fixtures.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;

class DeviceCommandTest : public testing::WorkingDirectoryTest {
 protected:
  CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(MARVOLT_CLI, root(), args); }
  // Writes the map as a JED file in the working directory.
  std::string Put(const std::string& name, const FuseMap& map) {
    testing::WriteFile(root() / name, testing::JedText(map));
    return name;
  }
  // The same with standard input read from the file `input`.
  CliOutcome RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> line = {"-c", "exec \"$0\" \"$@\" <" + testing::ShellQuoted(input), MARVOLT_CLI};
    line.insert(line.end(), args.begin(), args.end());
    return testing::RunCli("/bin/sh", root(), line);
  }
  std::vector<std::uint8_t> FusesIn(const std::string& name) {
    return testing::FusesOf(testing::MapOfJed(testing::ReadFile(root() / name)));
  }
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// The number that ends just before `label` in the virtual cable's figures
// ("714 calls"), or starts just after it ("USB writes: 714").
std::uint64_t NumberBefore(const std::string& text, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  return start == at ? UINT64_MAX : std::stoull(text.substr(start, at - start));
}
std::uint64_t Figure(const std::string& err, const std::string& label, bool numberFirst) {
  const std::size_t at = err.find(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << label << " not in " << err;
    return 0;
  }
  return numberFirst ? NumberBefore(err, at) : std::stoull(err.substr(at + label.size()));
}

// Lines that do not start with a blank: the figures block has none after its head.
bool HasUnindentedLine(const std::string& text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] != ' ') return true;
  }
  return false;
}

TEST_F(DeviceCommandTest, DetectShowsTheChainOrOneLineSayingWhyNot) {
  const std::string usercode = Put("mvl1.jed", testing::WithXlUsercode(testing::RandomMap("XC9572XL", 3), 0x4d564c31));
  const CliOutcome shown =
      Run({"detect", "--cable", "sim:tap:0a001093:6/XC9572XL[rev=5]", "--sim-load", "2=" + usercode});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "position  idcode    device     revision  ir  usercode\n"
            "1         0a001093  unknown (maker 0x049, part 0xa001)  0  6\n"
            "2         59604093  XC9572XL   5         8   4d564c31 \"MVL1\"  *\n"
            "* --position auto chooses this device for a file of its kind\n");

  struct Case {
    const char* cable;
    int code;
    const char* line;
  } cases[] = {
      {"sim:XC9572XL,nodevice", 2,
       "marvolt-cli detect: no device answers on the chain (TDO stuck at 1)"
       ": buffers off, wrong channel or no target power? USB ids 0403:6010 fit several cables: name yours with --cable "
       "...,board=NAME (ft2232h, digilent-hs1, busblaster-v2, tigard)"
       "\n"},
      {"sim:XC9572XL,nocable", 1,
       "marvolt-cli detect: No FTDI cable found: connect an FT2232H, FT4232H or FT232H JTAG cable (see marvolt-cli "
       "cables)\n"},
      {"sim:XC9572XL,nosync", 1,
       "marvolt-cli detect: an FTDI cable was found, but its MPSSE did not answer the synchronisation\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable);
    const CliOutcome run = Run({"detect", "--cable", c.cable});
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.out, "");
    // The line, then the virtual cable's figures and nothing else.
    EXPECT_EQ(FirstLine(run.err), c.line);
    const std::string figures = run.err.substr(FirstLine(run.err).size());
    EXPECT_TRUE(figures.starts_with("Virtual cable, XC9572XL")) << run.err;
    EXPECT_FALSE(HasUnindentedLine(figures)) << run.err;
  }
}

TEST_F(DeviceCommandTest, DetectReadsUsercodesThroughTwoForeignDevicesWithTheirIrLengths) {
  const std::string usercode = Put("mvl1.jed", testing::WithXlUsercode(testing::RandomMap("XC9572XL", 3), 0x4d564c31));
  const std::vector<std::string> chain = {"detect", "--cable", "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10",
                                          "--sim-load", "2=" + usercode};
  const CliOutcome unknown = Run(chain);
  EXPECT_EQ(unknown.code, 0) << unknown.err;
  EXPECT_NE(unknown.out.find("2         09604093  XC9572XL   0         8   ?  *\n"), std::string::npos) << unknown.out;

  std::vector<std::string> withLengths = chain;
  withLengths.insert(withLengths.end(), {"--ir-lengths", "6,8,10"});
  const CliOutcome known = Run(withLengths);
  EXPECT_EQ(known.code, 0) << known.err;
  EXPECT_NE(known.out.find("1         0a001093  unknown (maker 0x049, part 0xa001)  0  6\n"
                           "2         09604093  XC9572XL   0         8   4d564c31 \"MVL1\"  *\n"
                           "3         1234567f  unknown (maker 0x33f, part 0x2345)  1  10\n"),
            std::string::npos)
      << known.out;

  // Lengths that do not add up to the measured total; and detect takes no position.
  std::vector<std::string> wrong = chain;
  wrong.insert(wrong.end(), {"--ir-lengths", "6,8,9"});
  const CliOutcome refused = Run(wrong);
  EXPECT_EQ(refused.code, 64);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(FirstLine(refused.err),
            "marvolt-cli detect: the IR lengths of --ir-lengths add up to 23 bits; the chain measures 24\n");
  EXPECT_EQ(Run({"detect", "--cable", "sim", "--position", "1"}).code, 64);
}

// detect --repeat: the chain and a pattern through its BYPASS chain, round
// after round; wrong bits are counted, the first failing round is shown,
// and any error ends with 2.
TEST_F(DeviceCommandTest, DetectRepeatShiftsAPatternThroughTheBypassChain) {
  struct Case {
    const char* cable;
    const char* rounds;
    int code;
    std::string outEnd;  // after the chain's table
  };
  const Case cases[] = {
      {"sim:XC9572XL", "1", 0, "\n1 round, 0 errors\n"},
      // One bit of delay per device, with and without an IDCODE.
      {"sim:tap:0a001093:6/XC9572XL/tap:-:3", "4", 0, "\n4 rounds, 0 errors\n"},
      // Noise: the first failing round with its bits, then the counts over all rounds.
      {"sim:XC9572XL,noise=0.002", "20", 2,
       "\nround 1 failed: 1 of the 256 pattern bits came back wrong through BYPASS: bit 69\n"
       "20 rounds, 14 errors (10 rounds failed)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cable);
    const CliOutcome run = Run({"detect", "--repeat", c.rounds, "--cable", c.cable});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_TRUE(run.out.starts_with("position  idcode    device")) << run.out;
    EXPECT_TRUE(run.out.ends_with(c.outEnd)) << run.out;
    EXPECT_TRUE(run.err.starts_with("Virtual cable, ")) << run.err;
  }
  for (const char* bad : {"x", "-1", ""}) {
    const CliOutcome refused = Run({"detect", "--cable", "sim", "--repeat", bad});
    EXPECT_EQ(refused.code, 64) << bad;
    EXPECT_EQ(refused.out, "");
  }
}

// A noisy TDO reads differently each time, and is said to: detect reads the
// chain and the USERCODEs twice, --repeat reads a chain that seems broken in
// every round. A stuck TDO reads the same each time, and is said to be stuck.
// No table either way; the log row tells the same.
TEST_F(DeviceCommandTest, ANoisyChainIsToldFromAStuckOne) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::string noisy = "marvolt-cli detect: the chain reads differently each time: ";
  const Case cases[] = {
      {{"detect", "--cable", "sim:XC9572XL,noise=0.01"}, noisy + "position 1's USERCODE read 01000000, then 00000000"},
      {{"detect", "--cable", "sim:XC9572XL,noise=0.2"}, noisy + "a second read of the chain is unlike the first"},
      {{"detect", "--repeat", "5", "--cable", "sim:XC9572XL,noise=0.2"},
       noisy + "rounds 2, 3, 4, 5 differ from round 1"},
      {{"detect", "--repeat", "5", "--cable", "sim:XC9572XL,nodevice"},
       "marvolt-cli detect: no device answers on the chain (TDO stuck at 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    fs::remove(root() / "run.csv");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--log", "run.csv"});
    const CliOutcome run = Run(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.line)) << run.err;
    const std::string row = testing::ReadFile(root() / "run.csv");
    EXPECT_NE(row.find(",failed,2,"), std::string::npos) << row;
    EXPECT_NE(row.find(c.line.substr(std::string("marvolt-cli detect: ").size())), std::string::npos) << row;
  }
}

// --max-tck holds a script that asks for 1 MHz below the limit from the
// opening divisor on: the same TCK cycles, each longer, so every wait in
// cycles lasts longer, and the estimate shows it.
TEST_F(DeviceCommandTest, MaxTckHoldsEveryDivisorAndTheWaitsKeepTheirCycles) {
  testing::WriteFile(
      root() / "id.svf",
      "TRST OFF;\nFREQUENCY 1E6 HZ;\nSIR 8 TDI (fe);\nSDR 32 TDI (00000000) TDO (09604093) MASK (0fffffff);\n"
      "RUNTEST 100000 TCK;\nSDR 32 TDI (00000000) TDO (09604093) MASK (0fffffff);\n");
  const auto Play = [this](std::vector<std::string> more) {
    std::vector<std::string> args = {"play", "id.svf", "--cable", "sim:XC9572XL", "--trace", "t.txt"};
    args.insert(args.end(), more.begin(), more.end());
    const CliOutcome run = Run(args);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return std::pair{run, testing::ReadFile(root() / "t.txt")};
  };
  const auto [asked, askedTrace] = Play({});
  const auto [held, heldTrace] = Play({"--max-tck", "250k"});
  // The opening divisor (a write of its own) and the script's: 29 for 1 MHz, 119 for 250 kHz.
  EXPECT_NE(askedTrace.find("write 861d00\n"), std::string::npos);
  EXPECT_NE(heldTrace.find("write 867700\n"), std::string::npos);
  EXPECT_EQ(heldTrace.find("861d00"), std::string::npos);
  EXPECT_NE(held.out.find("Frequency is held at 0.25MHz (FTDI clk divider 0077) by the highest TCK allowed; 1MHz was "
                          "asked for\n"),
            std::string::npos)
      << held.out;

  const std::uint64_t cycles = Figure(asked.out, "TCK cycles: ", false);
  EXPECT_GT(cycles, 100000u);
  EXPECT_EQ(Figure(held.out, "TCK cycles: ", false), cycles);
  EXPECT_NE(asked.out.find(std::to_string(cycles) + " at 1 MHz)"), std::string::npos) << asked.out;
  EXPECT_NE(held.out.find(std::to_string(cycles) + " at 250 kHz)"), std::string::npos) << held.out;
  const auto Seconds = [](const std::string& err, const char* label) {
    const std::size_t at = err.find(label);
    return at == std::string::npos ? -1.0 : std::stod(err.substr(at + std::string(label).size()));
  };
  EXPECT_NEAR(Seconds(held.out, "(TCK "), 4 * Seconds(asked.out, "(TCK "), 0.01) << held.out;
  EXPECT_GT(Seconds(held.out, "Estimated time on real hardware: "),
            Seconds(asked.out, "Estimated time on real hardware: ") + 0.2);

  // A limit above what the script asks changes nothing.
  const auto [above, aboveTrace] = Play({"--max-tck", "30M"});
  EXPECT_EQ(aboveTrace, askedTrace);

  const std::vector<std::vector<std::string>> commands = {
      {"detect"}, {"read", "-o", "out.jed"}, {"erase"}, {"blank-check"}, {"play", "id.svf"}, {"program", "id.svf"}};
  for (std::vector<std::string> command : commands) {
    SCOPED_TRACE(command[0]);
    command.insert(command.end(), {"--cable", "sim", "--max-tck", "1GHz"});
    const CliOutcome refused = Run(command);
    EXPECT_EQ(refused.code, 64) << refused.err;
    EXPECT_NE(refused.err.find("--max-tck takes the highest TCK in Hz, from 458 up (250000, 2.5E5, 250k or 1M), not "
                               "\"1GHz\"\n"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(fs::exists(root() / "out.jed"));
}

TEST_F(DeviceCommandTest, EachCommandSaysWhatItFoundAndWritesOnlyWhatItRead) {
  FuseMap xl = testing::RandomMap("XC9572XL", 40);
  FuseMap readProtected = xl;
  testing::Protect(readProtected, true);
  FuseMap writeProtected = xl;
  testing::Protect(writeProtected, false);
  const FuseMap xc = testing::RandomMap("XC95108", 41);
  const std::vector<std::uint8_t> xcFuses = testing::FusesOf(xc);
  const auto xcProgrammed = static_cast<std::size_t>(std::count(xcFuses.begin(), xcFuses.end(), 0));
  const std::string file = Put("file.jed", xl);
  Put("xl.jed", xl);
  Put("rp.jed", readProtected);
  Put("wp.jed", writeProtected);
  Put("xc.jed", xc);
  const std::string differs = "fuse 10 (FB 1, row 0, column 0, bit 2): device " + std::to_string(1 - xl.fuses[10]) +
                              ", file " + std::to_string(xl.fuses[10]) + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string errLine;  // the first line of standard error
    bool readWritten;     // out.jed exists afterwards
    const char* dumpIs;   // the device's fuses after the command: the loaded file's, or erased
  } cases[] = {
      {"read",
       {"read", "-o", "out.jed", "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"},
       0,
       "read: the XC9572XL's 46656 fuses written to out.jed\n",
       "Virtual cable, XC9572XL:\n",
       true,
       "xl.jed"},
      {"read, read-protected",
       {"read", "-o", "out.jed", "--cable", "sim:XC9572XL", "--sim-load", "rp.jed"},
       2,
       "",
       "marvolt-cli read: the device is read-protected: its fuses cannot be read back\n",
       false,
       "rp.jed"},
      {"read, another device named",
       {"read", "-o", "out.jed", "--device", "XC95108", "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"},
       2,
       "",
       "marvolt-cli read: the device is an XC9572XL, not an XC95108\n",
       false,
       "xl.jed"},
      {"verify",
       {"verify", file, "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"},
       0,
       "verify: all 46656 fuses match\n",
       "Virtual cable, XC9572XL:\n",
       false,
       "xl.jed"},
      {"verify, misread",
       {"verify", file, "--cable", "sim:XC9572XL,misread=10", "--sim-load", "xl.jed"},
       2,
       "verify: 1 fuse differs\n" + differs,
       "Virtual cable, XC9572XL:\n",
       false,
       "xl.jed"},
      {"verify, read-protected",
       {"verify", file, "--cable", "sim:XC9572XL", "--sim-load", "rp.jed"},
       2,
       "",
       "marvolt-cli verify: the device is read-protected: its fuses cannot be read back\n",
       false,
       "rp.jed"},
      {"blank-check, XL",
       {"blank-check", "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"},
       2,
       "blank-check: not blank\n",
       "Virtual cable, XC9572XL:\n",
       false,
       "xl.jed"},
      {"blank-check, XC9500",
       {"blank-check", "--cable", "sim:XC95108", "--sim-load", "xc.jed"},
       2,
       "blank-check: not blank: " + std::to_string(xcProgrammed) + " fuses programmed\n",
       "Virtual cable, XC95108:\n",
       false,
       "xc.jed"},
      {"erase",
       {"erase", "--cable", "sim:XC95108", "--sim-load", "xc.jed"},
       0,
       "erase: the XC95108 is erased\nblank-check: the XC95108 is blank\n",
       "Virtual cable, XC95108:\n",
       false,
       nullptr},
      {"erase, write-protected",
       {"erase", "--cable", "sim:XC9572XL", "--sim-load", "wp.jed"},
       2,
       "",
       "marvolt-cli erase: the device is write-protected: it cannot be erased\n",
       false,
       "wp.jed"},
      {"erase, another device named",
       {"erase", "--device", "XC9536XL", "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"},
       2,
       "",
       "marvolt-cli erase: the device is an XC9572XL, not an XC9536XL\n",
       false,
       "xl.jed"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root() / "out.jed");
    c.args.insert(c.args.end(), {"--sim-dump", "dump.jed"});
    const CliOutcome run = Run(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(FirstLine(run.err), c.errLine) << run.err;
    EXPECT_EQ(fs::exists(root() / "out.jed"), c.readWritten);
    if (c.readWritten) {
      EXPECT_EQ(FusesIn("out.jed"), FusesIn(c.dumpIs));
    }
    const std::string device = testing::MapOfJed(testing::ReadFile(root() / "dump.jed")).deviceName;
    EXPECT_EQ(FusesIn("dump.jed"), c.dumpIs != nullptr ? FusesIn(c.dumpIs) : testing::ErasedFuses(device));
  }
}

// "-" is standard output for read -o and standard input for verify, never a
// file of that name; where a file is needed it is refused.
TEST_F(DeviceCommandTest, DashIsAStreamForReadAndVerifyAndRefusedWhereAFileIsNeeded) {
  Put("xl.jed", testing::RandomMap("XC9572XL", 43));
  const std::string stale = Put("-", testing::RandomMap("XC9572XL", 44));
  testing::WriteFile(root() / "garbage.txt", "not a fuse map\n");
  const CliOutcome whole = Run({"read", "-o", "whole.jed", "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"});
  ASSERT_EQ(whole.code, 0) << whole.err;
  const std::string jed = testing::ReadFile(root() / "whole.jed");
  const std::string stalePut = testing::ReadFile(root() / stale);
  const std::vector<std::string> xl = {"--cable", "sim:XC9572XL", "--sim-load", "xl.jed"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* input;  // standard input, when given
    int code;
    std::string out;
    std::string errHas;
  } cases[] = {
      {"read -o -",
       {"read", "-o", "-"},
       nullptr,
       0,
       jed,
       "read: the XC9572XL's 46656 fuses written to standard output\nVirtual cable, XC9572XL:\n"},
      {"read -o - --verbose keeps standard output for the file",
       {"read", "-o", "-", "--verbose"},
       nullptr,
       0,
       jed,
       "read: the XC9572XL's 46656 fuses written to standard output\n"},
      {"verify -", {"verify", "-"}, "xl.jed", 0, "verify: all 46656 fuses match\n", "Virtual cable, XC9572XL:\n"},
      {"verify - of no fuse map", {"verify", "-"}, "garbage.txt", 3, "", "marvolt-cli verify: standard input: "},
      {"program -",
       {"program", "-"},
       "xl.jed",
       64,
       "",
       "marvolt-cli program: program takes a file name, not -: a run needs a file to stage\n"},
      {"--trace -",
       {"read", "-o", "out.jed", "--trace", "-"},
       nullptr,
       64,
       "",
       "marvolt-cli read: --trace takes a file name, not -\n"},
      {"--sim-dump -",
       {"verify", "xl.jed", "--sim-dump", "-"},
       nullptr,
       64,
       "",
       "marvolt-cli verify: --sim-dump takes a file name, not -\n"},
      {"--sim-load 1=-",
       {"erase", "--sim-load", "1=-"},
       "xl.jed",
       64,
       "",
       "marvolt-cli erase: --sim-load takes a file name, not -\n"},
      {"--sim-load of a missing file",
       {"blank-check", "--sim-load", "missing.jed"},
       nullptr,
       3,
       "",
       "marvolt-cli blank-check: --sim-load missing.jed: the file does not exist\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.args.insert(c.args.end(), xl.begin(), xl.end());
    const CliOutcome run = c.input != nullptr ? RunWithInput(c.args, c.input) : Run(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    if (c.code == 64) {
      EXPECT_EQ(run.err, c.errHas);  // refused before the cable is made
    }
    EXPECT_EQ(testing::ReadFile(root() / stale), stalePut);
    EXPECT_FALSE(fs::exists(root() / "out.jed"));
    EXPECT_FALSE(fs::exists(root() / "temp"));
  }
}

TEST_F(DeviceCommandTest, AReadOrVerifyCutShortWritesNothingAndNeverPasses) {
  Put("xl.jed", testing::RandomMap("XC9572XL", 42));
  const CliOutcome whole = Run({"read", "-o", "whole.jed", "--cable", "sim:XC9572XL", "--sim-load", "xl.jed"});
  ASSERT_EQ(whole.code, 0);
  // The figures count the synchronisation, which the fault options do not.
  const std::uint64_t writes = Figure(whole.err, "USB writes: ", false) - 1;
  const std::uint64_t readBacks = Figure(whole.err, " read-backs", true) - 1;
  for (const std::string& fault : {"unplug=" + std::to_string(writes / 2), "unplug=" + std::to_string(writes),
                                   "silent=" + std::to_string(readBacks / 2), "silent=" + std::to_string(readBacks)}) {
    SCOPED_TRACE(fault);
    const CliOutcome read = Run({"read", "-o", "out.jed", "--cable", "sim:XC9572XL," + fault, "--sim-load", "xl.jed"});
    EXPECT_EQ(read.code, 2);
    EXPECT_EQ(read.out, "");
    EXPECT_EQ(FirstLine(read.err).rfind("marvolt-cli read: ", 0), 0u) << read.err;
    EXPECT_FALSE(fs::exists(root() / "out.jed"));
    const CliOutcome verify = Run({"verify", "xl.jed", "--cable", "sim:XC9572XL," + fault, "--sim-load", "xl.jed"});
    EXPECT_EQ(verify.code, 2);
    EXPECT_EQ(verify.out, "");
  }
}

TEST_F(DeviceCommandTest, OnAChainTheCommandsWorkAtTheirPositionAndLeaveTheOthers) {
  const std::string example = (fs::path(MARVOLT_SOURCE_DIR) / "examples" / "xc9572xl-demo.jed").string();
  const CliOutcome programmed = Run({"program", example, "--cable", "sim:XC95108/XC9572XL", "--position", "auto",
                                     "--no-protect", "--sim-dump", "chain.jed"});
  EXPECT_EQ(programmed.code, 0) << programmed.err;
  EXPECT_EQ(FusesIn("chain-1.jed"), testing::ErasedFuses("XC95108"));
  EXPECT_EQ(FusesIn("chain-2.jed"), testing::FusesOf(testing::MapOfJed(testing::ExampleJed())));

  const CliOutcome verified =
      Run({"verify", example, "--cable", "sim:XC95108/XC9572XL", "--position", "2", "--sim-load", "2=chain-2.jed"});
  EXPECT_EQ(verified.code, 0) << verified.err;
  EXPECT_EQ(verified.out, "verify: all 46656 fuses match\n");

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* errLine;
  } refusals[] = {
      {{"program", example, "--cable", "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10", "--position", "auto"},
       64,
       "the devices at positions 1, 3 are not known: give the IR length of every position with --ir-lengths "
       "L1,L2,...\n"},
      {{"program", example, "--cable", "sim:XC9572XL/XC9572XL", "--position", "auto"},
       2,
       "the chain holds 2 XC9572XL (positions 1, 2): choose one with --position\n"},
      {{"read", "-o", "out.jed", "--cable", "sim:XC95108/XC9572XL", "--position", "3"},
       64,
       "marvolt-cli read: position 3 is beyond the chain of 2 devices\n"},
      {{"erase", "--cable", "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10", "--position", "2", "--ir-lengths", "6,8,11"},
       64,
       "marvolt-cli erase: the IR lengths of --ir-lengths add up to 25 bits; the chain measures 24\n"},
      // The right total split wrongly: refused before any instruction reaches the chain.
      {{"erase", "--cable", "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10", "--position", "2", "--ir-lengths", "7,8,9"},
       64,
       "marvolt-cli erase: --ir-lengths 7,8,9 does not fit the chain: the instruction registers at positions 1, 2 "
       "do not capture 01 in their two lowest bits\n"},
      {{"program", example, "--cable", "sim:tap:0a001093:6/XC9572XL/tap:1234567f:10", "--position", "2", "--ir-lengths",
        "7,8,9"},
       64,
       "--ir-lengths 7,8,9 does not fit the chain: the instruction registers at positions 1, 2 do not capture 01 "
       "in their two lowest bits\n"},
  };
  for (Case& c : refusals) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3]);
    c.args.insert(c.args.end(), {"--sim-dump", "left.jed"});
    const CliOutcome run = Run(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.errLine), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" 0 erases"), std::string::npos) << run.err;
    for (std::size_t at = run.err.find(" erases"); at != std::string::npos; at = run.err.find(" erases", at + 1)) {
      EXPECT_EQ(NumberBefore(run.err, at), 0U) << run.err;
    }
    EXPECT_FALSE(fs::exists(root() / "out.jed"));
  }
}

}  // namespace
}  // namespace marvolt
