// marvolt-cli play on the virtual cable, run as a user would: figures after
// the run, the verdict as exit code, the dump as a JED file the reader takes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jed/jed_reader.h"
#include "sim/sim_run.h"

namespace marvolt::sim {
namespace {

namespace fs = std::filesystem;

class PlaySimCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("marvolt-sim-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    map_ = testing::RandomFuseMap(testing::Device("XC9536XL"), 21);
    std::ofstream(dir_ / "job.svf", std::ios::binary) << testing::ScriptOf(map_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(const std::string& arguments) {
    const std::string command = std::string(MARVOLT_CLI) + " play " + (dir_ / "job.svf").string() + " " + arguments +
                                " > " + (dir_ / "out.txt").string() + " 2> " + (dir_ / "err.txt").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Text(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  FuseMap map_;
};

TEST_F(PlaySimCommandTest, ProgramsPrintsFiguresAndDumpsAJedTheReaderTakes) {
  const fs::path dump = dir_ / "dump.jed";
  ASSERT_EQ(Run("--cable sim:XC9536XL --sim-dump " + dump.string()), 0) << Text("err.txt");
  const std::string out = Text("out.txt");
  EXPECT_NE(out.find("JTAG program executed successfully."), std::string::npos);
  EXPECT_NE(out.find("Virtual cable, XC9536XL:\n  TCK cycles: "), std::string::npos);
  EXPECT_NE(out.find("  Device-side errors: 0\n"), std::string::npos);
  EXPECT_NE(out.find("Estimated time on real hardware: "), std::string::npos);
  FuseMap read;
  StringSink sink;
  ASSERT_TRUE(ReadJedFile(dump.string(), read, sink)) << sink.text();
  EXPECT_EQ(read.deviceName, "XC9536XL");
  EXPECT_EQ(read.declaredFuseCount, 23328);
  const std::vector<std::uint8_t> before(map_.fuses.begin(), map_.fuses.begin() + 23328);
  const std::vector<std::uint8_t> after(read.fuses.begin(), read.fuses.begin() + 23328);
  EXPECT_EQ(testing::Differences(after, before), (std::vector<std::uint32_t>{2430, 2438}));
}

TEST_F(PlaySimCommandTest, FaultsAndRefusalsGiveTheirExitCodes) {
  EXPECT_EQ(Run("--cable sim:XC9536XL,nodevice"), 2);
  EXPECT_NE(Text("out.txt").find("Virtual cable, XC9536XL (not connected):"), std::string::npos);
  EXPECT_EQ(Run("--cable sim,nocable"), 1);
  // Pulled out while the cable opened: nothing reached the device.
  EXPECT_EQ(Run("--cable sim:XC9536XL,unplug=3 --sim-dump " + (dir_ / "d.jed").string()), 1);
  EXPECT_TRUE(fs::exists(dir_ / "d.jed"));  // the dump is written whatever the outcome
  EXPECT_EQ(Run("--cable ftdi --sim-dump " + (dir_ / "x.jed").string()), 64);
  EXPECT_EQ(Text("err.txt"), "marvolt-cli play: --sim-dump needs the virtual cable (--cable sim...)\n");
  EXPECT_EQ(Run("--cable sim:XC9536 --sim-dump " + (dir_ / "no" / "x.jed").string()), 73);
  EXPECT_EQ(Run("--cable sim:XC99"), 64);
}

}  // namespace
}  // namespace marvolt::sim
