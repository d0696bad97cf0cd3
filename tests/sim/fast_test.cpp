// Fast mode on the virtual cable: the 1 MHz script played by the engine in
// fast mode, for every device and chip, against the faults a programming job
// must still stop at, and its USB traffic against the batching rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "jtag/forwarding_port.h"
#include "sim/queue_model.h"
#include "sim/sim_run.h"

namespace marvolt::sim {
namespace {

using testing::Device;
using testing::Differences;
using testing::PlayOnSim;
using testing::RandomFuseMap;
using testing::ReadProtectFuses;
using testing::ScriptOf;
using testing::SimRun;
using testing::Spec;

ScriptOptions FastScript() {
  ScriptOptions options;
  options.fast = true;
  return options;
}

std::vector<std::uint8_t> Fuses(const FuseMap& map, const SimDevice& device) {
  return {map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(JedFuseCount(device))};
}

// The fuse programmed in the map, in the fuse list and in the row copy.
void Program(FuseMap& map, const SimDevice& device, std::uint32_t fuse) {
  const std::uint8_t programmed = device.family == SimFamily::Xl ? 1 : 0;
  const std::size_t perRow = JedFuseCount(device) / kRowCount;
  map.fuses[fuse] = programmed;
  map.rows[(fuse / perRow) * kRowSize + fuse % perRow] = programmed;
}

// The N of the player's "stopped at line N:", 0 when it did not stop.
unsigned StoppedLine(const std::string& log) {
  const std::string marker = "stopped at line ";
  const std::size_t at = log.rfind(marker);
  return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(log.substr(at + marker.size())));
}

unsigned LineOf(const std::string& script, const std::string& prefix) {
  std::istringstream in(script);
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    if (line.rfind(prefix, 0) == 0) return number;
  }
  return 0;
}

std::string Tail(const std::string& log) { return log.size() > 2000 ? log.substr(log.size() - 2000) : log; }

// TCK ticks of the 60 MHz master clock per cycle at 1 MHz.
constexpr std::uint64_t kTicksPerCycleAt1MHz = 60;

TEST(FastModeOnSimTest, EveryDeviceProgramsAtOneMegahertzWithEveryReadBackSentAtOnce) {
  std::uint32_t seed = 9100;
  for (const SimDevice& device : kSimDevices) {
    SCOPED_TRACE(std::string(device.name));
    const FuseMap map = RandomFuseMap(device, ++seed);
    const std::string script = ScriptOf(map, FastScript());
    ASSERT_NE(script.find("FREQUENCY 1E6 HZ;"), std::string::npos);
    SimCable cable(Spec("sim:" + std::string(device.name)));
    const SimRun run = PlayOnSim(cable, script, true);
    EXPECT_EQ(run.played, PlayResult::Success) << Tail(run.log);
    EXPECT_EQ(run.verdict, PlayResult::Success);
    EXPECT_TRUE(cable.cpld().errors().empty()) << cable.cpld().errors().descriptions().front();
    EXPECT_TRUE(cable.ftdi().host_errors().empty());
    std::vector<std::uint32_t> readProtect = ReadProtectFuses(device);
    std::sort(readProtect.begin(), readProtect.end());
    EXPECT_EQ(Differences(cable.DumpFuses(), Fuses(map, device)), readProtect);
    EXPECT_TRUE(cable.cpld().read_protect_latched());

    const CableFigures& figures = cable.ftdi().figures();
    ASSERT_EQ(figures.cyclesByPeriod.size(), 1u);
    EXPECT_EQ(figures.cyclesByPeriod.front().first, kTicksPerCycleAt1MHz);
    // Only the synchronisation answer waits for the latency timer.
    EXPECT_EQ(figures.readBacksWaited, 1u);
    EXPECT_EQ(figures.readBacksSentAtOnce + 1, figures.readBacks);
  }
}

// A fuse that cannot be programmed stops the run at the scan that saw it, in
// fast mode as in the default one, although fast mode reads that scan's
// answers later.
TEST(FastModeOnSimTest, AStuckFuseStopsAtTheSameLineAsInTheDefaultMode) {
  for (const char* name : {"XC9536XL", "XC95144XL", "XC9536", "XC95108"}) {
    const SimDevice& device = Device(name);
    const auto count = static_cast<std::uint32_t>(JedFuseCount(device));
    for (const std::uint32_t fuse : {0u, count / 2, count - 1}) {
      SCOPED_TRACE(std::string(name) + " fuse " + std::to_string(fuse));
      FuseMap map = RandomFuseMap(device, fuse + 3);
      Program(map, device, fuse);
      const std::string spec = "sim:" + std::string(name) + ",stuck=" + std::to_string(fuse);

      SimCable slow(Spec(spec));
      const SimRun byDefault = PlayOnSim(slow, ScriptOf(map));
      SimCable quick(Spec(spec));
      const SimRun fast = PlayOnSim(quick, ScriptOf(map, FastScript()), true);

      EXPECT_EQ(byDefault.verdict, PlayResult::Failure) << Tail(byDefault.log);
      EXPECT_EQ(fast.verdict, PlayResult::Failure) << Tail(fast.log);
      EXPECT_NE(StoppedLine(byDefault.log), 0u);
      EXPECT_EQ(StoppedLine(fast.log), StoppedLine(byDefault.log)) << Tail(fast.log);
      EXPECT_TRUE(quick.cpld().errors().empty());
    }
  }
}

TEST(FastModeOnSimTest, AWrongDeviceStopsAtTheIdcodeBeforeAnyErase) {
  for (const char* spec : {"sim:XC9572XL,idcode=XC95144XL", "sim:XC9572,idcode=XC9572XL", "sim:XC95288,idcode=XC95216",
                           "sim:XC95288XL,idcode=XC95288"}) {
    SCOPED_TRACE(spec);
    SimCable cable(Spec(spec));
    const std::string script = ScriptOf(RandomFuseMap(cable.cpld().device(), 41), FastScript());
    const SimRun run = PlayOnSim(cable, script, true);
    EXPECT_EQ(run.verdict, PlayResult::Failure) << Tail(run.log);
    EXPECT_EQ(cable.cpld().counters().erases, 0u);
    EXPECT_EQ(StoppedLine(run.log), LineOf(script, "SDR 32 "));
  }
}

// The smaller receive buffers: answers are read before the MPSSE would
// stall, through the long verify passes too.
TEST(FastModeOnSimTest, TheSmallerChipsNeverStall) {
  struct Case {
    const char* device;
    const char* chip;
    bool verify;
  };
  const Case cases[] = {
      {"XC95288XL", "ft232h", false},
      {"XC95288XL", "ft4232h", false},
      {"XC95288", "ft232h", true},
      {"XC95288", "ft4232h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.chip + (c.verify ? " verify" : ""));
    const SimDevice& device = Device(c.device);
    const FuseMap map = RandomFuseMap(device, 52);
    ScriptOptions options = FastScript();
    options.verify = c.verify;
    SimCable cable(Spec(std::string("sim:") + c.device + ",chip=" + c.chip));
    const SimRun run = PlayOnSim(cable, ScriptOf(map, options), true);
    EXPECT_EQ(run.verdict, PlayResult::Success) << Tail(run.log);
    EXPECT_TRUE(cable.ftdi().host_errors().empty()) << cable.ftdi().host_errors().descriptions().front();
    EXPECT_TRUE(cable.cpld().errors().empty());
    EXPECT_EQ(Differences(cable.DumpFuses(), Fuses(map, device)).size(), ReadProtectFuses(device).size());
  }
}

// The size of every write and of every read that brought bytes.
class SizeRecorder final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    const FtStatus status = ForwardingPort::Write(buffer, count, written);
    writes.push_back(written);
    return status;
  }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    const FtStatus status = ForwardingPort::Read(buffer, count, read);
    if (read > 0) reads.push_back(read);
    return status;
  }

  std::vector<std::uint64_t> writes;
  std::vector<std::uint64_t> reads;
};

// Cases reach the answer limit exactly (XC95144XL: 256 verify scans of 12
// answers fill 3072) and by less (XC9500 scans of 5).
TEST(FastModeOnSimTest, UsbTrafficFollowsTheFastBatchingRules) {
  struct Case {
    const char* device;
    const char* chip;
    std::uint64_t receiveBuffer;
  };
  const Case cases[] = {
      {"XC95144XL", "ft2232h", 4096},
      {"XC95144XL", "ft232h", 1024},
      {"XC95108", "ft4232h", 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.chip);
    const std::string script = ScriptOf(RandomFuseMap(Device(c.device), 99), FastScript());
    std::istringstream in(script);
    const testing::UsbTraffic expected = testing::QueueModel::Fast(c.receiveBuffer).Run(in);
    // The cases must reach the limit, and the model must keep to it.
    EXPECT_GT(expected.readsAtLimit, 0u);
    EXPECT_LE(expected.largestRead, c.receiveBuffer * 3 / 4);

    SimCable cable(Spec(std::string("sim:") + c.device + ",chip=" + c.chip));
    SizeRecorder recorder(cable.port());
    StringSink sink;
    JtagCable engine(recorder, cable.clock(), sink);
    engine.set_fast(true);
    SvfPlayer player(engine, sink);
    std::istringstream played(script);
    ASSERT_EQ(player.play_script(played), PlayResult::Success) << sink.text();
    ASSERT_EQ(cable.Verdict(PlayResult::Success, sink), PlayResult::Success);

    const CableFigures& figures = cable.ftdi().figures();
    EXPECT_EQ(figures.writeCalls, expected.writes);
    EXPECT_EQ(figures.bytesWritten, expected.bytesWritten);
    EXPECT_EQ(figures.readCalls, expected.reads);
    EXPECT_EQ(figures.bytesRead, expected.bytesRead);
    // The open's six writes and its synchronisation answer come first.
    ASSERT_GT(recorder.writes.size(), 6u);
    ASSERT_GT(recorder.reads.size(), 1u);
    EXPECT_EQ(std::vector<std::uint64_t>(recorder.writes.begin() + 6, recorder.writes.end()), expected.writeSizes);
    EXPECT_EQ(std::vector<std::uint64_t>(recorder.reads.begin() + 1, recorder.reads.end()), expected.readSizes);
  }
}

}  // namespace
}  // namespace marvolt::sim
