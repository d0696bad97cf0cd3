// XSVF files on the virtual cable: the maker's own files program the device
// to their JED file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "jed/jed_reader.h"
#include "sim/sim_run.h"
#include "support/real_data.h"
#include "xsvf/xsvf_run.h"

namespace marvolt::sim {
namespace {

using testing::DeviceFuses;
using testing::Differences;
using testing::PlayXsvfOnSim;
using testing::Spec;
using testing::Tail;
using testing::XsvfRun;

TEST(XsvfOnSimTest, TheMakersXsvfFilesProgramTheDeviceToTheirJed) {
  namespace fs = std::filesystem;
  const fs::path root = MARVOLT_REAL_TESTDATA;
  MARVOLT_NEEDS_REAL_DATA(fs::is_directory(root), root);
  struct Pair {
    const char* xsvf;
    const char* jed;
  };
  const Pair pairs[] = {
      {"xc9536xl/myelin-mgc-mk2.xsvf", "xc9536xl/myelin-mgc-mk2.jed"},
      {"xc9536xl/cosmosex-hans.xsvf", "xc9536xl/cosmosex-hans-crlf.jed"},
  };
  for (const Pair& pair : pairs) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(pair.xsvf) + (fast ? " fast" : ""));
      std::ifstream in(root / pair.xsvf, std::ios::binary);
      MARVOLT_NEEDS_REAL_DATA(static_cast<bool>(in), pair.xsvf);
      const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      FuseMap map;
      StringSink jedSink;
      ASSERT_TRUE(ReadJedFile((root / pair.jed).string(), map, jedSink)) << jedSink.text();
      SimCable cable(Spec("sim:XC9536XL"));
      const XsvfRun run = PlayXsvfOnSim(cable, file, fast);
      EXPECT_EQ(run.verdict, PlayResult::Success) << Tail(run.log);
      EXPECT_TRUE(cable.cpld().errors().empty());
      EXPECT_EQ(run.retries, 0u);
      EXPECT_TRUE(Differences(cable.DumpFuses(), DeviceFuses(map, cable.cpld().device())).empty());
    }
  }
}

// A row program that reports "not completed" once: the maker's file, with
// its XREPEAT of 32, goes the retry path once, waits a quarter longer and
// passes; the same file with XREPEAT 0 stops at that check.
TEST(XsvfOnSimTest, ASlowWordIsRetriedWithALongerWait) {
  namespace fs = std::filesystem;
  const fs::path root = MARVOLT_REAL_TESTDATA;
  std::ifstream in(root / "xc9536xl/myelin-mgc-mk2.xsvf", std::ios::binary);
  MARVOLT_NEEDS_REAL_DATA(static_cast<bool>(in), "xc9536xl/myelin-mgc-mk2.xsvf");
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FuseMap map;
  StringSink jedSink;
  ASSERT_TRUE(ReadJedFile((root / "xc9536xl/myelin-mgc-mk2.jed").string(), map, jedSink));

  SimCable plain(Spec("sim:XC9536XL"));
  ASSERT_EQ(PlayXsvfOnSim(plain, file).verdict, PlayResult::Success);
  SimCable slow(Spec("sim:XC9536XL,slow=5000"));
  const XsvfRun retried = PlayXsvfOnSim(slow, file);
  EXPECT_EQ(retried.retries, 1u);
  // The retry path leaves Shift-DR once more, so the status scan it ends
  // has one bit too many: the strict virtual part records that, and only that.
  EXPECT_EQ(retried.verdict, PlayResult::Failure) << Tail(retried.log);
  EXPECT_EQ(slow.cpld().errors().descriptions(),
            std::vector<std::string>{"DR scan of 35 bits; the ISCONFIGURATION register has 34"});
  EXPECT_TRUE(Differences(slow.DumpFuses(), DeviceFuses(map, slow.cpld().device())).empty());
  // The check's wait of 20 ms becomes 25 ms after the failed try and 25 ms
  // after the passing one, and the retry's few clocks.
  const auto extra = slow.Figures().tckTime - plain.Figures().tckTime;
  EXPECT_GE(extra, std::chrono::microseconds(30000));
  EXPECT_LT(extra, std::chrono::microseconds(30100));

  ASSERT_EQ(file.substr(0, 2), std::string("\x07\x20", 2));
  file[1] = 0;
  SimCable once(Spec("sim:XC9536XL,slow=5000"));
  const XsvfRun failed = PlayXsvfOnSim(once, file);
  EXPECT_EQ(failed.verdict, PlayResult::Failure);
  EXPECT_EQ(failed.retries, 0u);
  EXPECT_NE(failed.log.find("(XSDRTDO): TDO differs at bit "), std::string::npos) << Tail(failed.log);
}

}  // namespace
}  // namespace marvolt::sim
