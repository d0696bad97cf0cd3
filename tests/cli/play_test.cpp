// The play command: its refusals and exit codes, a run over a fake cable,
// and the built binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cmd_play.h"
#include "control/cable_run.h"
#include "control/exit_codes.h"
#include "jtag/fake_port.h"
#include "support/play_results.h"

namespace marvolt::cli {
namespace {

namespace fs = std::filesystem;

class PlayCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("marvolt_play_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    script = (dir / "job.svf").string();
    std::ofstream(script) << "// job\nTRST OFF;\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  int Run(const PlayOptions& options) { return RunPlay(options, sink, context); }

  fs::path dir;
  std::string script;
  StringSink sink;
  std::ostringstream out;
  std::ostringstream err;
  SignalWatch signals;
  Context context{signals, out, err, false};
};

PlayOptions Options(std::string script, std::string cable, std::string trace, std::string dump = "") {
  PlayOptions options;
  options.script = std::move(script);
  options.cable.cable = std::move(cable);
  options.cable.trace = std::move(trace);
  options.cable.simDump = std::move(dump);
  return options;
}

TEST_F(PlayCommandTest, RefusalsHaveTheirOwnExitCodes) {
  struct Case {
    PlayOptions options;
    int code;
    const char* message;
  };
  const std::string missing = (dir / "missing.svf").string();
  for (const Case& c :
       {Case{Options(script, "ftdi:index=x", ""), kExitUsage,
             "marvolt-cli play: malformed cable spec \"ftdi:index=x\""},
        Case{Options(script, "simx", ""), kExitUsage, "marvolt-cli play: unknown cable \"simx\""},
        Case{Options(script, "sim:XC9999", ""), kExitUsage, "marvolt-cli play: malformed cable spec \"sim:XC9999\""},
        Case{Options(missing, "ftdi", ""), kExitBadInput, "marvolt-cli play: cannot open "},
        Case{Options(dir.string(), "ftdi", ""), kExitBadInput, "marvolt-cli play: cannot read "},
        Case{Options(script, "ftdi", (dir / "no" / "trace.txt").string()), kExitCantCreate,
             "marvolt-cli play: cannot write "},
        Case{Options(script, "ftdi", script), kExitUsage, "marvolt-cli play: --trace "},
        Case{Options(script, "sim", "", script), kExitUsage, "marvolt-cli play: --sim-dump "},
        Case{Options(script, "ftdi", "", (dir / "dump.jed").string()), kExitUsage,
             "marvolt-cli play: --sim-dump needs"}}) {
    err.str("");
    sink.clear();
    EXPECT_EQ(Run(c.options), c.code) << c.options.script << " " << c.options.cable.cable;
    EXPECT_EQ(err.str().substr(0, std::string(c.message).size()), c.message);
    EXPECT_EQ(sink.text(), "");
  }
}

TEST_F(PlayCommandTest, PlaysOverACableAndGivesThePlayerResult) {
  auto cable = std::make_unique<Cable>();
  auto port = std::make_unique<testing::FakePort>();
  testing::FakePort& fake = *port;
  cable->device = std::move(port);
  cable->clock = std::make_unique<ManualClock>();
  std::ostringstream trace;
  cable->trace = std::make_unique<TracingPort>(*cable->device, trace);
  CableRun run(std::move(cable), nullptr, sink, nullptr);

  std::istringstream job("// job\nTRST OFF;\n");
  EXPECT_EQ(run.Play(job), kPlaySuccess);
  EXPECT_NE(sink.text().find("// job\n"), std::string::npos);
  EXPECT_EQ(trace.str().substr(trace.str().size() - 20), "\nwrite 4b051f\nclose\n");

  std::istringstream bad("FOO;\n");
  EXPECT_EQ(run.Play(bad), kPlayFailure);
  fake.device_count = 0;
  std::istringstream any("TRST OFF;\n");
  EXPECT_EQ(run.Play(any), kPlayNoCable);
}

int RunBinary(const std::string& arguments, std::string& output) {
  const std::string command = std::string(MARVOLT_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[256];
  output.clear();
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PlayCommandTest, TheBinaryExitsWithTheCommandsCode) {
  std::string output;
  EXPECT_EQ(RunBinary("play", output), kExitUsage);
  EXPECT_EQ(RunBinary("play '" + script + "' --cable usb", output), kExitUsage);
  EXPECT_EQ(RunBinary("play '" + (dir / "missing.svf").string() + "'", output), kExitBadInput);
  // With a serial that no cable has, no port is listed, cable or not.
  EXPECT_EQ(RunBinary("play '" + script + "' --cable ftdi:serial=no-such-cable", output), kExitNoCable);
  EXPECT_TRUE(output == "Checking for FTDI devices...\nThere are no FTDI devices installed\n" ||
              output == "Checking for FTDI devices...\nError in getting the number of devices\n")
      << output;
}

}  // namespace
}  // namespace marvolt::cli
