// Whole jobs through the session on the virtual cable: what the view is told
// for each outcome, and what carries over from one run to the next.
#include "control/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "control/device_fixtures.h"
#include "control/flow_fixtures.h"
#include "jed/jed_reader.h"
#include "util/diag.h"
#include "util/file_identity.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;

class SessionTest : public testing::WorkingDirectoryTest {
 protected:
  std::unique_ptr<Session> Make(const std::string& spec) {
    Result<std::unique_ptr<Session>> made = Session::Create(spec, sink);
    if (!made) {
      ADD_FAILURE() << made.refusal().text;
      return nullptr;
    }
    return std::move(made).value();
  }
  fs::path Put(const std::string& name, const std::string& text) {
    testing::WriteFile(root() / "in" / name, text);
    return root() / "in" / name;
  }

  StringSink sink;
  RecordingView view;
};

// The first fuse the example programs (1 on an XL device, whose erased
// value is 0).
std::size_t FirstProgrammedFuse() {
  FuseMap map;
  StringSink ignored;
  EXPECT_TRUE(ReadJedText(testing::ExampleJed(), map, ignored));
  return static_cast<std::size_t>(std::find(map.fuses.begin(), map.fuses.end(), 1) - map.fuses.begin());
}

TEST_F(SessionTest, OutcomesOnTheVirtualCable) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  const std::string stuck = "sim:XC9572XL,stuck=" + std::to_string(FirstProgrammedFuse());
  struct Case {
    const char* spec;
    const char* line;
    std::optional<StatusImage> image;
    std::vector<std::string> sounds;
  } cases[] = {
      {"sim:XC9572XL", "烧写开始,加密完成，烧写成功\r\n", StatusImage::Success, {"成功.wav"}},
      // A fuse that cannot be programmed fails the status check after its
      // row; the line the script stopped at follows.
      {stuck.c_str(),
       "烧写开始-------------------------烧写失败-------------------------\r\nstopped at line 1903: SDR 50: TDO "
       "differs at bit 4 (bits 0-7 read 41, expected 51, mask ff)\r\n",
       StatusImage::Failure,
       {"失败.wav"}},
      {"sim:XC9572XL,nocable", "烧写开始\r\n无法找到下载器，请使用本司的NORB或DOV下载器\r\n", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::unique_ptr<Session> session = Make(c.spec);
    RecordingView view;
    view.Choose(jed, "top");
    session->OpenFile(view);
    session->RunScript(view);
    EXPECT_EQ(view.logText, "打开烧写文件" + jed.string() + "\r\n文件对应的芯片为XC9572XL\r\n" + c.line);
    EXPECT_EQ(view.image, c.image);
    EXPECT_EQ(view.sounds, c.sounds);
    EXPECT_EQ(view.runCaption, "烧录(F5)\r\n");
  }
}

TEST_F(SessionTest, ADeviceErrorNoCheckShowsFailsTheRunButNotTheNext) {
  std::unique_ptr<Session> session = Make("sim:XC9536");
  // A 26-bit scan on a 27-bit register: no TDO check sees it, the device does.
  const fs::path wrong = Put("wrong.svf",
                             "STATE RESET;\nSTATE IDLE;\nSIR 8 TDI (e8) ;\nRUNTEST 10 TCK;\nSIR 8 TDI (ea) ;\n"
                             "SDR 26 TDI (0000002) ;\nSIR 8 TDI (f0) ;\nRUNTEST 100 TCK;\n");
  view.Choose(wrong, "wrong");
  session->OpenFile(view);
  session->RunScript(view);
  // The virtual device's complaint is why, on the line after the failure.
  const std::string failed = "执行开始-------------------------执行失败-------------------------\r\nvirtual cable: ";
  EXPECT_NE(view.logText.find(failed), std::string::npos) << view.logText;
  EXPECT_NE(sink.text().find("virtual cable: "), std::string::npos);

  const fs::path fine = Put("fine.svf", "STATE RESET;\nSTATE IDLE;\n");
  view.Choose(fine, "fine");
  session->OpenFile(view);
  session->RunScript(view);
  EXPECT_TRUE(view.logText.ends_with("执行开始，执行成功\r\n"));
}

TEST_F(SessionTest, ADeviceStaysProgrammedAndCanBeProgrammedAgain) {
  std::unique_ptr<Session> session = Make("sim:XC9572XL");
  view.Choose(Put("top.jed", testing::ExampleJed()), "top");
  session->OpenFile(view);
  session->RunScript(view);
  session->RunScript(view);
  EXPECT_TRUE(view.logText.ends_with("烧写开始,加密完成，烧写成功\r\n烧写开始,加密完成，烧写成功\r\n")) << sink.text();
}

// A JED file of a seeded random map of the device, its protect bits clear.
fs::path RandomJed(const fs::path& dir, const std::string& device) {
  const fs::path path = dir / (device + ".jed");
  testing::WriteFile(path, testing::JedText(testing::RandomMap(device, 7)));
  return path;
}

constexpr const char* kJedFailure = "烧写开始-------------------------烧写失败-------------------------\r\n";
constexpr const char* kNotSet = "read protection was not set: the device can still be read back";

// After the read-protect pass the run asks the device whether it took: with
// the protect fuses of every block stuck, on each XL device, the run fails
// and says so, and the device can indeed be read; with them sound it is
// protected. Without the pass nothing is asked.
TEST_F(SessionTest, TheReadProtectPassIsCheckedOnTheDevice) {
  struct Case {
    const char* device;
    std::string stuck;  // the read-protect fuse of every function block, or none
    bool noProtect;
    const char* line;
    bool readable;
  } cases[] = {
      {"XC9536XL", "2430+2438", false, kNotSet, true},
      {"XC9572XL", "4854+4862+4870+4878", false, kNotSet, true},
      {"XC95144XL", "9702+9710+9718+9726+9734+9742+9750+9758", false, kNotSet, true},
      {"XC95288XL", "19398+19406+19414+19422+19430+19438+19446+19454+19462+19470+19478+19486+19494+19502+19510+19518",
       false, kNotSet, true},
      {"XC9536XL", "", false, "烧写开始,加密完成，烧写成功\r\n", false},
      {"XC9572XL", "", false, "烧写开始,加密完成，烧写成功\r\n", false},
      {"XC95144XL", "", false, "烧写开始,加密完成，烧写成功\r\n", false},
      {"XC95288XL", "", false, "烧写开始,加密完成，烧写成功\r\n", false},
      {"XC9572XL", "4854+4862+4870+4878", true, "烧写开始,烧写成功\r\n", true},
      {"XC95108", "", false, "烧写开始,加密完成，烧写成功\r\n", false},
  };
  for (const Case& c : cases) {
    const std::string spec = std::string("sim:") + c.device + (c.stuck.empty() ? "" : ",stuck=" + c.stuck);
    SCOPED_TRACE(spec + (c.noProtect ? " --no-protect" : ""));
    testing::SimBench bench(spec);
    Session session(*bench.run, bench.sink, nullptr);
    ScriptOptions options;
    options.noProtect = c.noProtect;
    session.flows().SetScriptOptions(options);
    RecordingView view;
    view.Choose(RandomJed(root() / "in", c.device), c.device);
    session.OpenFile(view);
    session.RunScript(view);
    const bool failed = c.line == kNotSet;
    EXPECT_TRUE(view.logText.ends_with(failed ? kJedFailure + std::string(kNotSet) + "\r\n" : c.line)) << view.logText;
    EXPECT_EQ(view.image, failed ? StatusImage::Failure : StatusImage::Success);
    EXPECT_EQ(session.flows().lastPlayResult(), failed ? PlayResult::Failure : PlayResult::Success);
    EXPECT_EQ(bench.sink.text().find(kNotSet) != std::string::npos, failed);
    FuseMap read;
    EXPECT_EQ(bench.Read(read).outcome, c.readable ? OpOutcome::Done : OpOutcome::Protected);
  }
}

// A programming script stopped by its IDCODE check or by a refused erase:
// the line after the player's says which device answered, or why it
// refused, and nothing was erased.
TEST_F(SessionTest, AStoppedScriptSaysWhichDeviceAnswered) {
  const fs::path xl = RandomJed(root() / "in", "XC9572XL");
  const fs::path xc95108 = RandomJed(root() / "in", "XC95108");
  FuseMap writeProtectedXl = testing::RandomMap("XC9572XL", 3);
  testing::Protect(writeProtectedXl, false);
  FuseMap writeProtected95108 = testing::RandomMap("XC95108", 3);
  testing::Protect(writeProtected95108, false);
  struct Case {
    const char* spec;
    const char* position;
    fs::path file;
    const FuseMap* loaded;  // into the device at the position, or none
    std::string line;
  } cases[] = {
      {"sim:XC95108", "", xl, nullptr, "the device is an XC95108 (IDCODE 0x29506093), the file is for an XC9572XL"},
      {"sim:tap:0a001093:6/XC95108/XC9572XL", "", xl, nullptr,
       "the chain holds 3 devices (1: IDCODE 0x0a001093, 2: XC95108, 3: XC9572XL); the file is for an XC9572XL: give "
       "its position with --position N or --position auto"},
      {"sim:XC9572XL/XC95108", "2", xl, nullptr,
       "the device at position 2 is an XC95108 (IDCODE 0x29506093), the file is for an XC9572XL"},
      {"sim:XC9572XL,idcode=XC95144XL", "", xl, nullptr,
       "the device is an XC95144XL (IDCODE 0x09608093), the file is for an XC9572XL"},
      {"sim:XC95108,rev=1", "", xc95108, nullptr,
       "the device is an XC95108 of revision 1 (IDCODE 0x19506093): the script needs revision 2 or later, as older "
       "parts lack its bulk erase"},
      {"sim:XC9572XL", "", xl, &writeProtectedXl, "the device is write-protected: the XC9572XL refused the erase"},
      {"sim:XC95108", "", xc95108, &writeProtected95108,
       "the device is write-protected: the XC95108 refused the erase"},
      {"sim:XC95108/XC9572XL", "2", xl, &writeProtectedXl,
       "the device at position 2 is write-protected: the XC9572XL refused the erase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " at " + c.position);
    testing::SimBench bench(c.spec, c.position);
    if (c.loaded != nullptr) bench.Load(*c.loaded, c.position[0] == '\0' ? 0 : std::stoul(c.position));
    Session session(*bench.run, bench.sink, nullptr);
    RecordingView view;
    view.Choose(c.file, TitleOfPath(c.file.string()));
    session.OpenFile(view);
    session.RunScript(view);
    // The log has the same lines after its failure line.
    const std::size_t failed = view.logText.find(kJedFailure);
    ASSERT_NE(failed, std::string::npos) << view.logText;
    EXPECT_EQ(view.logText.find("stopped at line ", failed), failed + std::string(kJedFailure).size()) << view.logText;
    EXPECT_TRUE(view.logText.ends_with("\r\n" + c.line + "\r\n")) << view.logText;
    const std::string& said = bench.sink.text();
    const std::size_t stop = said.find("stopped at line ");
    const std::size_t line = said.find(c.line + "\n");
    EXPECT_NE(stop, std::string::npos) << said;
    EXPECT_NE(line, std::string::npos) << said;
    EXPECT_LT(stop, line);
    // Only the line: the second look at the cable adds nothing else.
    EXPECT_EQ(said.find("Checking for FTDI devices", stop), std::string::npos) << said;
    EXPECT_EQ(bench.sim().Figures().device.erases, 0u);
  }
}

// A script that fails further on (a fuse that does not program) is not
// taken for a wrong or a protected device.
TEST_F(SessionTest, AFailureAfterTheEraseIsNotExplainedAway) {
  const fs::path jed = Put("top.jed", testing::ExampleJed());
  testing::SimBench bench("sim:XC9572XL,stuck=" + std::to_string(FirstProgrammedFuse()));
  Session session(*bench.run, bench.sink, nullptr);
  view.Choose(jed, "top");
  session.OpenFile(view);
  session.RunScript(view);
  EXPECT_TRUE(view.logText.ends_with(std::string(kJedFailure) +
                                     "stopped at line 1903: SDR 50: TDO differs at bit 4 (bits "
                                     "0-7 read 41, expected 51, mask ff)\r\n"))
      << view.logText;
  EXPECT_EQ(bench.sink.text().find("the device is"), std::string::npos) << bench.sink.text();
  EXPECT_EQ(bench.sink.text().find("the device at"), std::string::npos);
}

TEST_F(SessionTest, MalformedCableSpecIsRefusedWithAReason) {
  for (const char* spec : {"usb", "sim:XC2C64A", "ftdi:index=x"}) {
    Result<std::unique_ptr<Session>> made = Session::Create(spec, sink);
    ASSERT_FALSE(made) << spec;
    EXPECT_EQ(made.refusal().kind, RefusalKind::Usage) << spec;
    EXPECT_FALSE(made.refusal().text.empty()) << spec;
  }
}

}  // namespace
}  // namespace marvolt
