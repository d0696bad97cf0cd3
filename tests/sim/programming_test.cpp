// Whole programming jobs on the virtual cable: generated scripts for every
// device, the faults a user can ask for, the device's strictness, the maker's
// own scripts, and the USB traffic the queue rules predict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "jed/jed_reader.h"
#include "sim/queue_model.h"
#include "sim/sim_run.h"
#include "support/real_data.h"
#include "support/real_usercodes.h"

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

std::vector<std::uint8_t> Fuses(const FuseMap& map, const SimDevice& device) {
  return {map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(JedFuseCount(device))};
}

// 1-based number of the first script line that starts with `prefix`.
unsigned LineOf(const std::string& script, const std::string& prefix) {
  std::istringstream in(script);
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    if (line.rfind(prefix, 0) == 0) return number;
  }
  return 0;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first scan of the program pass shifted with one bit too few: the
// value's top digit is 0 (row 0 has address 0), so nine digits carry it.
std::string FirstProgramScanOneBitShort(const std::string& script) {
  const std::string anchor = "SIR 8 TDI (ea) ;\r\n";
  const std::size_t at = script.find(anchor) + anchor.size();
  const std::size_t end = script.find("\r\n", at);
  const std::string line = script.substr(at, end - at);  // SDR 34 TDI (0000xxxxxx) SMASK (03ffffffff) ;
  EXPECT_EQ(line.substr(0, 13), "SDR 34 TDI (0");
  std::string changed = script;
  changed.replace(at, end - at, "SDR 33 TDI (" + line.substr(13, 9) + ") ;");
  return changed;
}

std::string Tail(const std::string& log) { return log.size() > 2000 ? log.substr(log.size() - 2000) : log; }

TEST(ProgrammingOnSimTest, EveryDeviceTakesASeededRandomMapAndOnlyTheReadProtectBitsDiffer) {
  std::uint32_t seed = 4000;
  for (const SimDevice& device : kSimDevices) {
    SCOPED_TRACE(std::string(device.name));
    const FuseMap map = RandomFuseMap(device, ++seed);
    const std::string script = ScriptOf(map);
    ASSERT_FALSE(script.empty());
    SimCable cable(Spec("sim:" + std::string(device.name)));
    const SimRun run = PlayOnSim(cable, script);
    EXPECT_EQ(run.played, PlayResult::Success) << Tail(run.log);
    EXPECT_EQ(run.verdict, PlayResult::Success);
    EXPECT_TRUE(cable.cpld().errors().empty()) << cable.cpld().errors().descriptions().front();
    EXPECT_TRUE(cable.ftdi().host_errors().empty());
    EXPECT_TRUE(cable.cpld().warnings().empty());
    std::vector<std::uint32_t> readProtect = ReadProtectFuses(device);
    std::sort(readProtect.begin(), readProtect.end());
    EXPECT_EQ(Differences(cable.DumpFuses(), Fuses(map, device)), readProtect);
    EXPECT_TRUE(cable.cpld().read_protect_latched());
    EXPECT_FALSE(cable.cpld().isp_mode());
  }
}

struct FaultCase {
  const char* spec;
  PlayResult result;
  bool beforeErase;    // the run stops before any erase ...
  bool stopsAtIdcode;  // ... at the IDCODE check itself
};

TEST(ProgrammingOnSimTest, EachFaultGivesItsOutcome) {
  const FaultCase cases[] = {
      {"sim:XC9572XL,nocable", PlayResult::NoCable, true, false},
      {"sim:XC9572XL,nosync", PlayResult::NoCable, true, false},
      {"sim:XC9572XL,nodevice", PlayResult::Failure, true, true},
      {"sim:XC9572XL,idcode=XC95144XL", PlayResult::Failure, true, true},
      {"sim:XC9572,idcode=XC9572XL", PlayResult::Failure, true, true},
      {"sim:XC9572,rev=1", PlayResult::Failure, true, true},
      {"sim:XC9572,rev=3", PlayResult::Failure, true, true},
      {"sim:XC95144XL,rev=5", PlayResult::Success, false, false},
      {"sim:XC9536XL,unplug=1", PlayResult::Unplugged, true, false},
      {"sim:XC9536XL,unplug=40", PlayResult::UnpluggedMidRun, false, false},
      {"sim:XC9536,unplug=300", PlayResult::UnpluggedMidRun, false, false},
      {"sim:XC9536XL,silent=1", PlayResult::Failure, true, false},
      {"sim:XC9536XL,silent=30", PlayResult::Failure, false, false},
      {"sim:XC9536,silent=100", PlayResult::Failure, false, false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.spec);
    SimCable cable(Spec(c.spec));
    const SimDevice& device = cable.cpld().device();
    const FuseMap map = RandomFuseMap(device, 77);
    const std::string script = ScriptOf(map);
    const SimRun run = PlayOnSim(cable, script);
    EXPECT_EQ(run.verdict, c.result) << Tail(run.log);
    if (c.beforeErase) {
      EXPECT_EQ(cable.cpld().counters().erases, 0u);
    }
    if (c.stopsAtIdcode) {
      const unsigned idcodeLine = LineOf(script, "SDR 32 ");
      EXPECT_NE(run.log.find("stopped at line " + std::to_string(idcodeLine) + ":"), std::string::npos)
          << Tail(run.log);
    }
    if (c.result == PlayResult::Success) {
      EXPECT_EQ(Differences(cable.DumpFuses(), Fuses(map, device)).size(), ReadProtectFuses(device).size());
    }
  }
}

TEST(ProgrammingOnSimTest, StuckFusesAreFoundInTheLastXc9500SegmentsAndTheLastXlDataBit) {
  // XC9536: the last seven fuses are the last segment of the program pass
  // (interconnect row 17, column 4 of the last block); fuse 18141 is in the
  // fifth segment from the end.
  for (const std::uint32_t fuse : {18143u, 18141u - 7 * 3}) {
    const SimDevice& device = Device("XC9536");
    FuseMap map = RandomFuseMap(device, 5);
    map.fuses[fuse] = 0;  // programmed: the stuck fuse cannot follow
    SimCable cable(Spec("sim:XC9536,stuck=" + std::to_string(fuse)));
    const SimRun run = PlayOnSim(cable, ScriptOf(map));
    EXPECT_EQ(run.verdict, PlayResult::Failure) << fuse << Tail(run.log);
    EXPECT_TRUE(cable.cpld().errors().empty());
  }
  // XC95288XL: data bit W-1 (block 15, bit 7) of row 107, column 8.
  const SimDevice& device = Device("XC95288XL");
  const std::uint32_t n = 16, fuse = 108 * n * 107 + 8 * n * 8 + 8 * 15 + 7;
  FuseMap map = RandomFuseMap(device, 6);
  map.fuses[fuse] = 1;
  map.rows[107 * kRowSize + (fuse - 108 * n * 107)] = 1;
  SimCable cable(Spec("sim:XC95288XL,stuck=" + std::to_string(fuse)));
  const SimRun run = PlayOnSim(cable, ScriptOf(map));
  EXPECT_EQ(run.verdict, PlayResult::Failure) << Tail(run.log);
}

// A fuse set in the map and in both the fuse list and the row copy the
// script writer reads.
void SetFuse(FuseMap& map, const SimDevice& device, std::uint32_t fuse, std::uint8_t value) {
  const std::size_t perRow = JedFuseCount(device) / kRowCount;
  map.fuses[fuse] = value;
  map.rows[(fuse / perRow) * kRowSize + fuse % perRow] = value;
}

// What the scripts can and cannot see of the two fuse faults: the XL verify
// pass reads after an ISPEX, so it catches both; the XC9500 script has no
// verify pass, so a decaying fuse slips through and only the dump shows it.
TEST(ProgrammingOnSimTest, DecayingAndMisreadFusesAgainstTheGeneratedScripts) {
  struct Case {
    const char* device;
    const char* fault;
    std::uint32_t fuse;
    PlayResult verdict;
    bool dumpDiffers;
  };
  const Case cases[] = {
      {"XC9536XL", "misread", 448, PlayResult::Failure, false},
      {"XC9536XL", "decay", 448, PlayResult::Failure, true},
      {"XC9536", "decay", 449, PlayResult::Success, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.fault);
    const SimDevice& device = Device(c.device);
    FuseMap map = RandomFuseMap(device, 8);
    SetFuse(map, device, c.fuse, device.family == SimFamily::Xl ? 1 : 0);  // programmed
    SimCable cable(Spec(std::string("sim:") + c.device + "," + c.fault + "=" + std::to_string(c.fuse)));
    const SimRun run = PlayOnSim(cable, ScriptOf(map));
    EXPECT_EQ(run.verdict, c.verdict) << Tail(run.log);
    EXPECT_TRUE(cable.cpld().errors().empty());
    const std::vector<std::uint32_t> differ = Differences(cable.DumpFuses(), Fuses(map, device));
    EXPECT_EQ(std::find(differ.begin(), differ.end(), c.fuse) != differ.end(), c.dumpDiffers);
  }
}

// The virtual device is strict where silicon is: each change below makes a
// correct script one that would not program a real part.
TEST(ProgrammingOnSimTest, StrictWhereSiliconIs) {
  const FuseMap xl = RandomFuseMap(Device("XC9536XL"), 11);
  const std::string xlScript = ScriptOf(xl);
  const FuseMap xc = RandomFuseMap(Device("XC9536"), 12);
  const std::string xcScript = ScriptOf(xc);
  struct Case {
    const char* what;
    const char* device;
    std::string script;
  };
  const Case cases[] = {
      {"row program wait cut to 18 ms", "XC9536XL", Replace(xlScript, "RUNTEST 20000 TCK;", "RUNTEST 9000 TCK;")},
      {"byte program wait cut", "XC9536", Replace(xcScript, "RUNTEST 640 TCK;", "RUNTEST 200 TCK;")},
      {"erase wait cut", "XC9536XL", Replace(xlScript, "RUNTEST 200000 TCK;", "RUNTEST 50000 TCK;")},
      {"scan of the wrong length", "XC9536XL", FirstProgramScanOneBitShort(xlScript)},
      {"scan of the wrong length (XC9500)", "XC9536",
       Replace(xcScript, "SDR 27 TDI (003ffffe) SMASK (07ffffff) ;", "SDR 26 TDI (003ffffe) SMASK (03ffffff) ;")},
      {"Run-Test/Idle left before the ISPEX completes", "XC9536XL",
       Replace(xlScript, "SIR 8 TDI (f0) ;\r\nRUNTEST 300 TCK;", "SIR 8 TDI (f0) ;\r\nRUNTEST 30 TCK;")},
      {"ISP instruction outside ISP mode", "XC9536XL", Replace(xlScript, "SIR 8 TDI (e8) ;\r\nSDR 6", "SDR 6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimCable cable(Spec(std::string("sim:") + c.device));
    const SimRun run = PlayOnSim(cable, c.script);
    EXPECT_EQ(run.verdict, PlayResult::Failure) << Tail(run.log);
    EXPECT_FALSE(cable.cpld().errors().empty() && run.played == PlayResult::Success);
  }
}

TEST(ProgrammingOnSimTest, TheMakersScriptsPlayAndTheDumpEqualsTheirJed) {
  namespace fs = std::filesystem;
  const fs::path root = MARVOLT_REAL_TESTDATA;
  MARVOLT_NEEDS_REAL_DATA(fs::is_directory(root), root);
  struct Pair {
    const char* device;
    const char* svf;
    const char* jed;
  };
  const Pair pairs[] = {
      {"XC9536XL", "xc9536xl/myelin-mgc-mk2.svf", "xc9536xl/myelin-mgc-mk2.jed"},
      {"XC9536XL", "xc9536xl/myelin-spi-sd-card.svf", "xc9536xl/myelin-spi-sd-card.jed"},
      {"XC9572XL", "xc9572xl/myelin-cpu-socket-expansion.svf", "xc9572xl/myelin-cpu-socket-expansion.jed"},
      {"XC9572XL", "xc9572xl/myelin-econet.svf", "xc9572xl/myelin-econet.jed"},
      {"XC9572XL", "xc9572xl/myelin-master-megarom-vq64.svf", "xc9572xl/myelin-master-megarom-vq64.jed"},
      {"XC9572XL", "xc9572xl/myelin-spi-sd-card.svf", "xc9572xl/myelin-spi-sd-card.jed"},
      {"XC95144XL", "xc95144xl/myelin-a3000-rom-emulator-cs144.svf", "xc95144xl/myelin-a3000-rom-emulator-cs144.jed"},
      {"XC95144XL", "xc95144xl/warpse-2024-09-06-crlf.svf", "xc95144xl/warpse-2024-09-06-crlf.jed"},
      {"XC95144XL", "xc95144xl/warpse-0.7a-fff-truncated.svf", "xc95144xl/warpse-0.7a-fff.jed"},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.svf);
    std::ifstream svf(root / pair.svf, std::ios::binary);
    MARVOLT_NEEDS_REAL_DATA(static_cast<bool>(svf), pair.svf);
    const std::string script((std::istreambuf_iterator<char>(svf)), std::istreambuf_iterator<char>());
    FuseMap map;
    StringSink jedSink;
    ASSERT_TRUE(ReadJedFile((root / pair.jed).string(), map, jedSink)) << jedSink.text();
    SimCable cable(Spec(std::string("sim:") + pair.device));
    const SimRun run = PlayOnSim(cable, script);
    EXPECT_EQ(run.verdict, PlayResult::Success) << Tail(run.log);
    EXPECT_TRUE(cable.cpld().errors().empty());
    EXPECT_TRUE(Differences(cable.DumpFuses(), Fuses(map, cable.cpld().device())).empty());
  }
}

// The virtual CPLD's own USERCODE fuses: every real fitter file, loaded as
// it stands, answers the USERCODE instruction with its design's name.
TEST(ProgrammingOnSimTest, EveryRealFitterFileAnswersItsDesignsNameAsUsercode) {
  namespace fs = std::filesystem;
  const fs::path root = MARVOLT_REAL_TESTDATA;
  MARVOLT_NEEDS_REAL_DATA(fs::is_directory(root), root);
  for (const marvolt::testing::RealUsercode& real : marvolt::testing::kRealUsercodes) {
    SCOPED_TRACE(real.file);
    MARVOLT_NEEDS_REAL_DATA(fs::exists(root / real.file), real.file);
    FuseMap map;
    StringSink jedSink;
    ASSERT_TRUE(ReadJedFile((root / real.file).string(), map, jedSink)) << jedSink.text();
    SimCable cable(Spec(std::string("sim:") + real.device));
    cable.cpld().LoadJedFuses(Fuses(map, cable.cpld().device()));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08x", static_cast<unsigned>(real.usercode));
    const SimRun run =
        PlayOnSim(cable, std::string("TRST OFF;\nSIR 8 TDI (fd);\nSDR 32 TDI (00000000) TDO (") + expected + ");\n");
    EXPECT_EQ(run.verdict, PlayResult::Success) << Tail(run.log);
  }
}

// The engine writes at most one packet per call and never sends 0x87, so
// the estimate stays one microframe per write and the latency timer per
// read-back.
TEST(ProgrammingOnSimTest, TheEstimateOfAGeneratedScriptIsOnePacketPerWriteAndTheTimerPerRead) {
  for (const char* name : {"XC9536XL", "XC9536"}) {
    SCOPED_TRACE(name);
    SimCable cable(Spec(std::string("sim:") + name));
    ASSERT_EQ(PlayOnSim(cable, ScriptOf(RandomFuseMap(Device(name), 3))).verdict, PlayResult::Success);
    const SimFigures f = cable.Figures();
    EXPECT_EQ(f.cable.writePackets, f.cable.writeCalls);
    EXPECT_EQ(f.cable.readBacksWaited, f.cable.readBacks);
    EXPECT_GT(f.cable.readBacks, 50u);
    EXPECT_EQ(f.estimated, f.tckTime + kUsbPacketCost * static_cast<std::int64_t>(f.cable.writeCalls) +
                               std::chrono::milliseconds(16) * static_cast<std::int64_t>(f.cable.readBacks) +
                               cable.clock().slept());
  }
}

TEST(ProgrammingOnSimTest, UsbTrafficOfTheXc9536XlScriptFollowsTheQueueRules) {
  const std::string script = ScriptOf(RandomFuseMap(Device("XC9536XL"), 99));
  std::istringstream in(script);
  const testing::UsbTraffic expected = testing::QueueModel().Run(in);
  SimCable cable(Spec("sim:XC9536XL"));
  ASSERT_EQ(PlayOnSim(cable, script).verdict, PlayResult::Success);
  const CableFigures& figures = cable.ftdi().figures();
  EXPECT_EQ(figures.writeCalls, expected.writes);
  EXPECT_EQ(figures.bytesWritten, expected.bytesWritten);
  EXPECT_EQ(figures.readCalls, expected.reads);
  EXPECT_EQ(figures.bytesRead, expected.bytesRead);
  // Every read-back of the verify pass returns 128 or more answers only
  // inside scans; the sums above would hide a moved boundary, so check a few
  // landmarks as well: 1621 verify scans of 5 answers, 108 row checks of 5.
  EXPECT_GT(expected.bytesRead, 5u * (1621 + 108));
}

}  // namespace
}  // namespace marvolt::sim
