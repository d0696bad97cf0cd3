// The device operations on the virtual cable, for every device: what a
// program leaves is what a read finds, a read's file converts to the script
// the original converts to, erase leaves the device blank, and each fault a
// user can meet ends the operation with its own outcome.
#include "control/device_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "control/convert.h"
#include "control/device_fixtures.h"
#include "control/flow_fixtures.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::FusesOf;
using testing::RandomMap;
using testing::SimBench;

// A fitter's file for the device where the repository or the real test data
// has one, otherwise a random map written as a JED file.
std::string OriginalJed(const std::string& device) {
  const fs::path examples = fs::path(MARVOLT_SOURCE_DIR) / "examples";
  const fs::path real = MARVOLT_REAL_TESTDATA;
  const std::pair<const char*, fs::path> files[] = {
      {"XC9572XL", examples / "xc9572xl-demo.jed"},           {"XC95108", examples / "xc95108-demo.jed"},
      {"XC9536XL", real / "xc9536xl" / "myelin-mgc-mk2.jed"}, {"XC95144XL", real / "xc95144xl" / "tipi-32k-v1.jed"},
      {"XC95288XL", real / "xc95288xl" / "micropet-top.jed"}, {"XC9536", real / "xc9536" / "cpc-ram512k-rc7.jed"},
      {"XC9572", real / "xc9572" / "z80tube-v100-pc84.jed"},
  };
  for (const auto& [name, path] : files) {
    if (device == name && fs::exists(path)) return testing::ReadFile(path);
  }
  return testing::JedText(RandomMap(device, 99));
}

std::string Converted(const fs::path& jed) {
  ConvertRequest request;
  request.input = jed.string();
  request.output = "-";
  StringSink errors;
  std::ostringstream script;
  EXPECT_TRUE(ConvertJedFile(request, errors, script)) << errors.text();
  return script.str();
}

class DeviceOpsTest : public testing::WorkingDirectoryTest {};

TEST_F(DeviceOpsTest, EveryDeviceReadsBackWhatWasProgrammedAndErasesToBlank) {
  for (const DeviceEntry& device : DeviceCatalogue) {
    const std::string name(device.name);
    SCOPED_TRACE(name);
    const std::string original = OriginalJed(name);
    testing::WriteFile(root() / "original.jed", original);
    const Result<FuseMap> fromFile = ReadProgrammableJed((root() / "original.jed").string());
    ASSERT_TRUE(fromFile) << fromFile.refusal().text;
    const FuseMap& file = *fromFile;
    const std::size_t zeros = static_cast<std::size_t>(
        std::count(file.fuses.begin(), file.fuses.begin() + static_cast<std::ptrdiff_t>(device.fuseCount), 0));

    SimBench bench("sim:" + name);
    ScriptOptions noProtect;
    noProtect.noProtect = true;
    ASSERT_EQ(bench.Program(file, noProtect), PlayResult::Success) << bench.sink.text();
    ASSERT_EQ(bench.sim().DumpFuses(), FusesOf(file));

    FuseMap read;
    const OpResult result = bench.Read(read);
    ASSERT_EQ(result.outcome, OpOutcome::Done) << result.message;
    EXPECT_TRUE(DifferingFuses(device, read, file).empty());
    const std::optional<std::string> readJed = ReadBackJedText(device, read);
    ASSERT_TRUE(readJed);
    testing::WriteFile(root() / "read.jed", *readJed);
    EXPECT_EQ(Converted(root() / "read.jed"), Converted(root() / "original.jed"));

    bool blank = true;
    std::size_t programmed = 0;
    EXPECT_EQ(bench.BlankCheck(blank, programmed).outcome, OpOutcome::Done);
    EXPECT_FALSE(blank);
    // The XC9500 counts what it reads; the XL's FBLANK gives a verdict only.
    EXPECT_EQ(programmed, device.family == DeviceFamily::XC9500 ? zeros : 0);

    EXPECT_EQ(bench.Erase(), PlayResult::Success) << bench.sink.text();
    EXPECT_EQ(bench.BlankCheck(blank, programmed).outcome, OpOutcome::Done);
    EXPECT_TRUE(blank);
    EXPECT_EQ(bench.sim().RecordedErrors(), 0u);
  }
}

TEST_F(DeviceOpsTest, AMisreadFuseShowsInTheReadAndIsNamedByItsPlace) {
  struct Case {
    const char* device;
    std::size_t fuse;
    const char* place;
  } cases[] = {
      {"XC9572XL", 10, "fuse 10 (FB 1, row 0, column 0, bit 2)"},
      // Row 107, column 14, the last block's last bit: the last fuse.
      {"XC95288XL", 186623, "fuse 186623 (FB 15, row 107, column 14, bit 5)"},
      {"XC95108", 11664 + 540 + 16 + 3, "fuse 12223 (FB 1, row 5, column 2, bit 3)"},
      {"XC95108", 7800, "fuse 7800 (FB 0, UIM subarea 0, row 0, column 3, bit 2)"},
      // Block 1's UIM subarea 1, row 17, column 4 (at 7 x 4 + 1), bit 6: the last fuse.
      {"XC9536", 9072 + 7776 + 648 + 36 * 17 + 29 + 6, "fuse 18143 (FB 1, UIM subarea 1, row 17, column 4, bit 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const FuseMap file = RandomMap(c.device, 5);
    SimBench bench("sim:" + std::string(c.device) + ",misread=" + std::to_string(c.fuse));
    bench.Load(file);
    FuseMap read;
    ASSERT_EQ(bench.Read(read).outcome, OpOutcome::Done);
    const DeviceEntry& device = *FindDevice(c.device);
    ASSERT_EQ(DifferingFuses(device, read, file), std::vector<std::size_t>{c.fuse});
    EXPECT_EQ(read.fuses[c.fuse], 1 - file.fuses[c.fuse]);
    EXPECT_EQ(DescribeFuse(device, c.fuse), c.place);
    // The read's own file carries the misread value.
    const FuseMap written = testing::MapOfJed(*ReadBackJedText(device, read));
    EXPECT_EQ(written.fuses[c.fuse], read.fuses[c.fuse]);
  }
}

TEST_F(DeviceOpsTest, ProtectionIsReportedAndNothingIsRead) {
  for (const char* name : {"XC9536XL", "XC9536"}) {
    SCOPED_TRACE(name);
    FuseMap readProtected = RandomMap(name, 6);
    testing::Protect(readProtected, true);
    SimBench bench(std::string("sim:") + name);
    bench.Load(readProtected);
    FuseMap read;
    const OpResult refused = bench.Read(read);
    EXPECT_EQ(refused.outcome, OpOutcome::Protected);
    EXPECT_EQ(refused.message, "the device is read-protected: its fuses cannot be read back");
    EXPECT_EQ(bench.sim().cpld().counters().reads, 0u);

    FuseMap writeProtected = RandomMap(name, 7);
    testing::Protect(writeProtected, false);
    SimBench locked(std::string("sim:") + name);
    locked.Load(writeProtected);
    EXPECT_EQ(locked.Erase(), PlayResult::Failure);
    EXPECT_TRUE(EraseWasRefused(*locked.run, locked.target)) << locked.sink.text();
    EXPECT_EQ(locked.sim().DumpFuses(), FusesOf(writeProtected));
  }
}

TEST_F(DeviceOpsTest, Xc9500DecayGoesUnseenWithoutTheVerifyPassAndFailsWithIt) {
  FuseMap file = RandomMap("XC9572", 9);
  // XC9500 fuses erase to 1: the decaying fuse must be one the file programs.
  constexpr std::size_t kFuse = 1000;
  testing::SetFuse(file, kFuse, 0);
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "--verify" : "no verify pass");
    SimBench bench("sim:XC9572,decay=" + std::to_string(kFuse));
    ScriptOptions options;
    options.verify = verify;
    EXPECT_EQ(bench.Program(file, options), verify ? PlayResult::Failure : PlayResult::Success);
    EXPECT_EQ(bench.sim().DumpFuses()[kFuse], 1);
  }
}

TEST_F(DeviceOpsTest, AReadCutShortFailsAndNeverHandsBackAMap) {
  const FuseMap file = RandomMap("XC9536XL", 10);
  // The writes and read-backs a whole read takes, to cut it at its start,
  // in its middle and at its very end.
  SimBench whole("sim:XC9536XL");
  whole.Load(file);
  FuseMap read;
  ASSERT_EQ(whole.Read(read).outcome, OpOutcome::Done);
  const std::uint64_t writes = whole.sim().Figures().cable.writeCalls;
  const std::uint64_t readBacks = whole.sim().Figures().cable.readBacks;
  ASSERT_GT(readBacks, 10u);
  // Both count the synchronisation, which the fault options do not: the
  // last write (which leaves ISP mode) is writes - 1, the last read-back
  // readBacks - 1.
  const std::string faults[] = {
      "unplug=" + std::to_string(writes / 2),
      "unplug=" + std::to_string(writes - 1),
      "silent=" + std::to_string(readBacks / 2),
      "silent=" + std::to_string(readBacks - 1),
  };
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    SimBench bench("sim:XC9536XL," + fault);
    bench.Load(file);
    const OpResult result = bench.Read(read);
    EXPECT_EQ(result.outcome, OpOutcome::Failed);
    EXPECT_FALSE(result.message.empty());
  }
}

}  // namespace
}  // namespace marvolt
