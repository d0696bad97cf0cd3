// SVF to XSVF: every device's programming script, written as XSVF and
// played, programs the virtual part as the script does; the files stay
// small; statements with no XSVF form are refused with their line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jed/jed_reader.h"
#include "support/real_data.h"

#include "sim/sim_run.h"
#include "xsvf/xsvf_run.h"
#include "xsvf/xsvf_writer.h"

namespace marvolt::sim {
namespace {

using testing::DeviceFuses;
using testing::Differences;
using testing::PlayXsvfOnSim;
using testing::RandomFuseMap;
using testing::ReadProtectFuses;
using testing::ScriptOf;
using testing::Spec;
using testing::Tail;
using testing::XsvfRun;

Result<std::string> Xsvf(const std::string& svf, const XsvfWriteOptions& options = {}) {
  std::istringstream in(svf);
  std::string out;
  const Outcome written = WriteXsvfFromSvf(in, options, [&out](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  if (!written) return written.refusal();
  return out;
}

TEST(XsvfWriterTest, EveryDevicesScriptAsXsvfProgramsTheDevice) {
  std::uint32_t seed = 900;
  for (const SimDevice& device : kSimDevices) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(device.name) + (fast ? " fast" : ""));
      const FuseMap map = RandomFuseMap(device, ++seed);
      ScriptOptions options;
      options.fast = fast;
      const std::string svf = ScriptOf(map, options);
      const Result<std::string> xsvf = Xsvf(svf);
      ASSERT_TRUE(xsvf) << xsvf.refusal().text;
      SimCable cable(Spec("sim:" + std::string(device.name)));
      const XsvfRun run = PlayXsvfOnSim(cable, *xsvf, fast);
      EXPECT_EQ(run.verdict, PlayResult::Success) << Tail(run.log);
      std::vector<std::uint32_t> protect = ReadProtectFuses(device);
      std::sort(protect.begin(), protect.end());
      EXPECT_EQ(Differences(cable.DumpFuses(), DeviceFuses(map, device)), protect);
      EXPECT_TRUE(cable.cpld().read_protect_latched());
    }
  }
}

TEST(XsvfWriterTest, TheMakersScriptsAsXsvfProgramTheirJed) {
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
      {"XC9572XL", "xc9572xl/myelin-econet.svf", "xc9572xl/myelin-econet.jed"},
      {"XC95144XL", "xc95144xl/warpse-2024-09-06-crlf.svf", "xc95144xl/warpse-2024-09-06-crlf.jed"},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.svf);
    std::ifstream in(root / pair.svf, std::ios::binary);
    MARVOLT_NEEDS_REAL_DATA(static_cast<bool>(in), pair.svf);
    const std::string svf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Result<std::string> xsvf = Xsvf(svf);
    ASSERT_TRUE(xsvf) << xsvf.refusal().text;
    FuseMap map;
    StringSink jedSink;
    ASSERT_TRUE(ReadJedFile((root / pair.jed).string(), map, jedSink)) << jedSink.text();
    SimCable cable(Spec(std::string("sim:") + pair.device));
    const XsvfRun run = PlayXsvfOnSim(cable, *xsvf);
    EXPECT_EQ(run.verdict, PlayResult::Success) << Tail(run.log);
    EXPECT_TRUE(Differences(cable.DumpFuses(), DeviceFuses(map, cable.cpld().device())).empty());
  }
}

TEST(XsvfWriterTest, TheFilesAreAFractionOfTheirScripts) {
  struct Limit {
    const char* device;
    double ratio;
  };
  for (const Limit limit : {Limit{"XC95288XL", 0.40}, Limit{"XC95288", 0.10}}) {
    SCOPED_TRACE(limit.device);
    const std::string svf = ScriptOf(RandomFuseMap(testing::Device(limit.device), 5));
    const Result<std::string> xsvf = Xsvf(svf);
    ASSERT_TRUE(xsvf);
    EXPECT_LE(static_cast<double>(xsvf->size()), limit.ratio * static_cast<double>(svf.size()))
        << xsvf->size() << " of " << svf.size();
  }
}

TEST(XsvfWriterTest, WaitsBecomeMicrosecondsAtTheScriptsClockAndFollowTheirScan) {
  // 1000 clocks at 100 kHz are 10 ms, set before the scan they follow; the
  // zero-length header goes, the one-bit trailer joins the scan.
  const Result<std::string> xsvf = Xsvf(
      "TRST OFF;\nHIR 0 ;\nTDR 1 TDI (1) ;\nFREQUENCY 1E5 HZ;\nSIR 8 TDI (e8);\nRUNTEST 1000 TCK;\n"
      "SDR 8 TDI (a5) TDO (5a) MASK (0f);\nRUNTEST DRPAUSE 3 TCK;\n");
  ASSERT_TRUE(xsvf) << xsvf.refusal().text;
  const std::string expected(
      "\x07\x00"                      // XREPEAT 0
      "\x04\x00\x00\x27\x10"          // XRUNTEST 10000
      "\x02\x08\xe8"                  // XSIR 8 e8
      "\x04\x00\x00\x00\x00"          // XRUNTEST 0
      "\x08\x00\x00\x00\x09"          // XSDRSIZE 9
      "\x01\x00\x0f"                  // XTDOMASK
      "\x09\x01\xa5\x00\x5a"          // XSDRTDO
      "\x17\x06\x06\x00\x00\x00\x1e"  // XWAIT Pause-DR 30 us
      "\x00",
      36);
  EXPECT_EQ(*xsvf, expected);
}

TEST(XsvfWriterTest, AStatementWithNoXsvfFormIsRefusedWithItsLine) {
  for (const char* script :
       {"SIR 8 TDI (e8);\nPIO (HLX);\n", "SIR 8 TDI (e8);\nSTATE DRSHIFT;\n", "SIR 8 TDI (e8);\nSDR 8 TDI (zz);\n"}) {
    SCOPED_TRACE(script);
    const Result<std::string> xsvf = Xsvf(script);
    ASSERT_FALSE(xsvf) << script;
    EXPECT_EQ(xsvf.refusal().kind, RefusalKind::BadInput);
    EXPECT_EQ(xsvf.refusal().line, 2u);
    EXPECT_EQ(xsvf.refusal().text.rfind("line 2: ", 0), 0u) << xsvf.refusal().text;
  }
}

TEST(XsvfWriterTest, CommentsAndRepeatOnlyWhenAsked) {
  XsvfWriteOptions options;
  options.comments = true;
  options.repeat = 32;
  const Result<std::string> xsvf = Xsvf("! hello\nSTATE RESET;\n", options);
  ASSERT_TRUE(xsvf);
  EXPECT_EQ(*xsvf, std::string("\x07\x20\x16! hello\x00\x12\x00\x00", 14));
  EXPECT_EQ(*Xsvf("! hello\nSTATE RESET;\n"), std::string("\x07\x00\x12\x00\x00", 5));
}

}  // namespace
}  // namespace marvolt::sim
