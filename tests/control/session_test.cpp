// Whole jobs through the session on the virtual cable: what the view is told
// for each outcome, and what carries over from one run to the next.
#include "control/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "control/flow_fixtures.h"
#include "jed/jed_reader.h"
#include "util/diag.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::RecordingView;

class SessionTest : public testing::WorkingDirectoryTest {
 protected:
  std::unique_ptr<Session> Make(const std::string& spec) {
    Session::Made made = Session::Create(spec, sink);
    EXPECT_TRUE(made.session) << made.error;
    return std::move(made.session);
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
      // A fuse that cannot be programmed fails the status check after its row.
      {stuck.c_str(), "烧写开始-------------------------烧写失败-------------------------\r\n",
       StatusImage::Failure, {"失败.wav"}},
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
  EXPECT_TRUE(view.logText.ends_with("执行开始-------------------------执行失败-------------------------\r\n"));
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
  EXPECT_TRUE(view.logText.ends_with("烧写开始,加密完成，烧写成功\r\n烧写开始,加密完成，烧写成功\r\n"))
      << sink.text();
}

TEST_F(SessionTest, MalformedCableSpecIsRefusedWithAReason) {
  for (const char* spec : {"usb", "sim:XC2C64A", "ftdi:index=x"}) {
    Session::Made made = Session::Create(spec, sink);
    EXPECT_FALSE(made.session) << spec;
    EXPECT_FALSE(made.error.empty()) << spec;
  }
}

}  // namespace
}  // namespace marvolt
