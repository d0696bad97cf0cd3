// Several cables in one command, the built binary on virtual cables: the
// summary, the exit code and every cable's files tell one story.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_cli.h"
#include "control/flow_fixtures.h"
#include "jed/jed_reader.h"
#include "sim/sim_run.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;

constexpr const char* kDevice = "XC9572XL";
constexpr const char* kCable = "sim:XC9572XL";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::optional<std::vector<std::uint8_t>> Fuses(const fs::path& jed) {
  FuseMap map;
  StringSink sink;
  if (!ReadJedFile(jed.string(), map, sink)) return std::nullopt;
  const std::size_t count = sim::JedFuseCount(sim::testing::Device(kDevice));
  return std::vector<std::uint8_t>(map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(count));
}

// The summary's row of cable `number`.
std::string SummaryRow(const std::string& out, int number) {
  const std::string start = "\n" + std::to_string(number) + "  ";
  const std::size_t table = out.rfind("#  cable");
  if (table == std::string::npos) return {};
  const std::size_t at = out.find(start, table);
  if (at == std::string::npos) return {};
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

class SeveralCablesTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  }
  CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(MARVOLT_CLI, root(), args); }
};

TEST_F(SeveralCablesTest, EightCablesOneWithAStuckFuse) {
  std::vector<std::string> args{"program", "top.jed", "--sim-dump", "d.jed", "--log", "runs.csv"};
  for (int n = 1; n <= 8; ++n) {
    args.insert(args.end(), {"--cable", n == 5 ? std::string(kCable) + ",stuck=2" : std::string(kCable)});
  }
  const CliOutcome run = Run(args);
  EXPECT_EQ(run.code, 2) << run.err;
  // The summary names the cable that failed, where and why; the others passed.
  EXPECT_TRUE(run.out.starts_with("#  cable")) << run.out;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const std::string row = SummaryRow(run.out, n);
    // Each virtual cable is a port of its own.
    EXPECT_TRUE(Contains(row, "FT2232H/MVSIM000" + std::to_string(n) + "A/A/")) << row;
    if (n == 5) {
      EXPECT_TRUE(Contains(row, "  failed  ")) << row;
      EXPECT_TRUE(Contains(row, "stopped at line 1903: SDR 50: TDO differs")) << row;
    } else {
      EXPECT_TRUE(Contains(row, "XC9572XL  ok  ")) << row;
    }
  }
  // A pipe gets a line as each cable starts and ends; the batch's estimate is given once.
  EXPECT_TRUE(Contains(run.err, "5: sim:XC9572XL,stuck=2: failed")) << run.err;
  EXPECT_TRUE(Contains(run.err, "8: sim:XC9572XL: ok")) << run.err;
  EXPECT_TRUE(Contains(run.err, "Virtual cables: 8 at once; estimated time on real hardware: ")) << run.err;
  // Without --verbose the cables' own logs go nowhere.
  EXPECT_FALSE(Contains(run.out, "打开烧写文件")) << run.out;

  // The other seven dumps hold the file, and the read protection the script sets.
  const auto file = Fuses(root() / "top.jed");
  ASSERT_TRUE(file);
  const std::vector<std::uint32_t> protect = sim::testing::ReadProtectFuses(sim::testing::Device(kDevice));
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const auto dump = Fuses(root() / ("d-" + std::to_string(n) + ".jed"));
    ASSERT_TRUE(dump);
    const std::vector<std::uint32_t> differ = sim::testing::Differences(*dump, *file);
    if (n == 5) {
      EXPECT_NE(differ, protect);
    } else {
      EXPECT_EQ(differ, protect);
    }
  }
  EXPECT_FALSE(fs::exists(root() / "d.jed"));
  // One log row per cable, the staged script's once.
  const std::string log = testing::ReadFile(root() / "runs.csv");
  std::size_t rows = 0, failed = 0;
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++rows;
  for (std::size_t at = log.find(",failed,2,"); at != std::string::npos; at = log.find(",failed,2,", at + 1)) ++failed;
  EXPECT_EQ(rows, 9u) << log;
  EXPECT_EQ(failed, 1u) << log;
}

TEST_F(SeveralCablesTest, ASignalStopsEveryCableStillRunning) {
  for (const auto& [name, code] : {std::pair<std::string, int>{"INT", 130}, {"TERM", 143}, {"HUP", 129}}) {
    SCOPED_TRACE(name);
    fs::remove(root() / "runs.csv");
    // The cable that sends the signal starts first, so that the others have
    // seldom ended when it comes; on a busy machine one may have.
    const CliOutcome run = Run({"program", "top.jed", "--cable", std::string(kCable) + ",interrupt=40:" + name,
                                "--cable", kCable, "--cable", kCable, "--sim-dump", "d.jed", "--log", "runs.csv"});
    EXPECT_EQ(run.code, code) << run.err;
    std::string stopped;
    std::size_t count = 0;
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      const std::string row = SummaryRow(run.out, n);
      if (Contains(row, "  ok  ")) {
        EXPECT_NE(n, 1) << row;
      } else {
        EXPECT_TRUE(Contains(row, "  interrupted  ")) << row;
        EXPECT_TRUE(Contains(row, "interrupted at line ")) << row;
        stopped += (stopped.empty() ? "" : ", ") + std::to_string(n);
        ++count;
      }
      // Each cable's dump is still written. What it holds depends on how far
      // the cable had got when the signal came: a slow machine may have
      // programmed every fuse before the steps that end the script.
      EXPECT_TRUE(Fuses(root() / ("d-" + std::to_string(n) + ".jed")));
    }
    // The last line names the cables stopped, all of them in the common case.
    std::string said = "interrupted: every cable was stopped\n";
    if (count < 3) {
      said = "interrupted: " + std::string(count == 1 ? "cable " : "cables ") + stopped +
             (count == 1 ? " was" : " were") + " stopped, the others had ended\n";
    }
    EXPECT_TRUE(run.err.ends_with(said)) << run.err;
    // The row of every cable stopped ends as the process does.
    const std::string log = testing::ReadFile(root() / "runs.csv");
    std::size_t rows = 0;
    const std::string ending = ",interrupted," + std::to_string(code) + ",";
    for (std::size_t at = log.find(ending); at != std::string::npos; at = log.find(ending, at + 1)) ++rows;
    EXPECT_EQ(rows, count) << log;
  }
}

TEST_F(SeveralCablesTest, AStopRequestNamesOnlyTheCablesItStopped) {
  // Cable 1 finds nothing on its chain and is over long before cable 2's
  // signal comes.
  const CliOutcome run = Run({"program", "top.jed", "--cable", std::string(kCable) + ",nodevice", "--cable",
                              std::string(kCable) + ",interrupt=600"});
  EXPECT_EQ(run.code, 130) << run.err;
  EXPECT_TRUE(Contains(SummaryRow(run.out, 1), "  failed  ")) << run.out;
  EXPECT_TRUE(Contains(SummaryRow(run.out, 2), "  interrupted  ")) << run.out;
  EXPECT_TRUE(run.err.ends_with("interrupted: cable 2 was stopped, the others had ended\n")) << run.err;
}

TEST_F(SeveralCablesTest, RefusedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {"the same port twice",
       {"detect", "--cable", "ftdi:index=0", "--cable", "ftdi:index=0"},
       64,
       "marvolt-cli detect: --cable ftdi:index=0 and --cable ftdi:index=0 name the same port\n"},
      {"a missing virtual cable",
       {"program", "top.jed", "--cable", kCable, "--cable", "sim:XC9572XL,nocable", "--sim-dump", "d.jed"},
       1,
       "marvolt-cli program: --cable sim:XC9572XL,nocable: no such cable is connected\n"},
      {"a bad option, said once",
       {"read", "-o", "r.jed", "--cable", kCable, "--cable", kCable, "--position", "x"},
       64,
       "marvolt-cli read: --position takes a position from 1 or auto, not \"x\"\n"},
      {"read without -o",
       {"read", "--cable", kCable, "--cable", kCable},
       64,
       "marvolt-cli read: -o OUT.jed is required: where the fuses go\n"},
      {"standard output for several",
       {"read", "-o", "-", "--cable", kCable, "--cable", kCable},
       64,
       "marvolt-cli read: -o -: standard input and output serve one cable, not several\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliOutcome run = Run(c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(root() / "d-1.jed"));
    EXPECT_FALSE(fs::exists(root() / "temp" / "top"));
  }
}

TEST_F(SeveralCablesTest, DeviceCommandsNumberTheirFiles) {
  ASSERT_EQ(Run({"program", "top.jed", "--cable", kCable, "--no-protect", "--sim-dump", "p.jed"}).code, 0);
  // Chains: each dump adds the position after the cable's number. Cable 2's
  // device reads one fuse inverted.
  const CliOutcome read =
      Run({"read", "-o", "r.jed", "--position", "2", "--cable", "sim:XC9536XL/XC9572XL", "--sim-load", "2=p.jed",
           "--sim-dump", "d.jed", "--cable", "sim:XC9536XL/XC9572XL[misread=2]", "--trace", "t.txt"});
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_TRUE(Contains(SummaryRow(read.out, 1), "XC9572XL  ok")) << read.out;
  EXPECT_TRUE(Contains(SummaryRow(read.out, 2), "XC9572XL  ok")) << read.out;
  EXPECT_EQ(Fuses(root() / "r-1.jed"), Fuses(root() / "p.jed"));
  EXPECT_NE(Fuses(root() / "r-2.jed"), Fuses(root() / "p.jed"));
  for (const char* file : {"d-1-1.jed", "d-1-2.jed", "d-2-1.jed", "d-2-2.jed", "t-1.txt", "t-2.txt"}) {
    EXPECT_TRUE(fs::exists(root() / file)) << file;
  }

  // verify compares every cable's device with the one file; each cable's
  // answer is shown after the other's.
  const CliOutcome verify =
      Run({"verify", "p.jed", "--cable", kCable, "--sim-load", "p.jed", "--cable", "sim:XC9572XL,misread=2"});
  EXPECT_EQ(verify.code, 2) << verify.err;
  EXPECT_TRUE(Contains(verify.out, "--- cable 1: sim:XC9572XL ---\nverify: all ")) << verify.out;
  EXPECT_TRUE(Contains(verify.out, "--- cable 2: sim:XC9572XL,misread=2 ---\nverify: 1 fuse differs\n")) << verify.out;
  EXPECT_TRUE(Contains(SummaryRow(verify.out, 2), "  failed  ")) << verify.out;
  EXPECT_TRUE(Contains(SummaryRow(verify.out, 2), "verify: 1 fuse differs")) << verify.out;

  const CliOutcome detect = Run({"detect", "--cable", kCable, "--cable", "sim:tap:0a0b0c0d:5/XC9536XL"});
  EXPECT_EQ(detect.code, 0) << detect.err;
  EXPECT_TRUE(Contains(SummaryRow(detect.out, 2), "?/XC9536XL  ok")) << detect.out;
}

TEST_F(SeveralCablesTest, EachCableStagesItsOwnUsercode) {
  const CliOutcome run = Run({"program", "top.jed", "--usercode-serial", "0x100", "--counter", "n.counter", "--cable",
                              kCable, "--cable", kCable, "--sim-dump", "d.jed"});
  EXPECT_EQ(run.code, 0) << run.err;
  const CliOutcome one = Run({"detect", "--cable", kCable, "--sim-load", "d-1.jed"});
  const CliOutcome two = Run({"detect", "--cable", kCable, "--sim-load", "d-2.jed"});
  // Two numbers of the series, one each, whichever cable drew first.
  EXPECT_NE(Contains(one.out, "00000100"), Contains(two.out, "00000100")) << one.out << two.out;
  EXPECT_NE(Contains(one.out, "00000101"), Contains(two.out, "00000101")) << one.out << two.out;
}

}  // namespace
}  // namespace marvolt
