/*
 * Tests how ProgrammingFlows opens a chosen file, stages a script for it in the relative temp
 * folder, and plays that script through a ScriptPlayer while reporting to a view. Each test writes
 * input files under root()/in, queues them on a RecordingView, and calls OpenFile or Open and then
 * RunScript. It then checks what the view recorded (log, caption, button state, lamp, sounds),
 * what is left in temp, and what FakePlayer received. A run plays only what the latest open
 * staged. Title locks in temp are shared with TitleLock probes and OtherRun, which act as a second
 * process; the Clock and StopToken doubles drive the wait for a held title.
 */
#include "control/programming_flows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/file_kind.h"
#include "control/flow_fixtures.h"
#include "support/play_results.h"
#include "util/diag.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::DamagedJed;
using testing::ExampleJed;
using testing::ReadFile;
using testing::RecordingView;
using testing::WithDevice;
using testing::WriteFile;

// Stands in for the cable: remembers what it was given to play.
class FakePlayer final : public ScriptPlayer {
 public:
  // Returned from every PlayScript call; tests change it between runs to choose the outcome the
  // flows must report.
  PlayResult result = kPlaySuccess;
  // Sent back with each outcome. Any value other than NotChecked makes the flows count the run as
  // failed even when result is success (see the check on lastPlayResult in
  // RunOutcomesByKindAndResult).
  ReadProtection readProtection = ReadProtection::NotChecked;
  // Reason text handed back on every call. The flows reformat it for the log: '\n' becomes "\r\n"
  // and blank lines are dropped, as AFailedRunsReasonFollowsItsFailureLine expects.
  std::string failureLines;
  // played, devices and protectAsked grow together, one entry per PlayScript call, so equal
  // indexes describe the same run.
  std::vector<std::string> played;
  std::vector<std::string> devices;
  std::vector<bool> protectAsked;
  // Copies the whole stream through rdbuf so tests compare the exact bytes played; an empty script
  // is recorded as "", not skipped.
  ScriptOutcome PlayScript(std::istream& script, const ScriptJob& job) override {
    devices.push_back(job.deviceName);
    protectAsked.push_back(job.readProtect);
    std::ostringstream text;
    text << script.rdbuf();
    played.push_back(text.str());
    return {result, readProtection, failureLines};
  }
};

// Each test gets a fresh player, sink, manual clock and flows, with no stop token, so a wait for a
// held title cannot be interrupted here.
class ProgrammingFlowsTest : public testing::WorkingDirectoryTest {
 protected:
  // Accepts subfolders in name ("good/top.jed") and returns the full path so it can be handed
  // straight to Choose.
  fs::path Put(const std::string& name, const std::string& text) {
    const fs::path path = root() / "in" / name;
    WriteFile(path, text);
    return path;
  }
  // Queues the path with the title TitleOfPath gives it, which is the name the flows use for the
  // script under temp.
  void Open(const fs::path& path) {
    view.Choose(path, TitleOfPath(path.string()));
    flows.OpenFile(view);
  }
  void OpenCancelled() {
    // A nullopt choice makes the dialog report a cancel.
    view.choices.push_back(std::nullopt);
    flows.OpenFile(view);
  }

  // flows takes references to player, sink and clock, and members are built in declaration order,
  // so flows must stay declared after all three.
  FakePlayer player;
  StringSink sink;
  ManualClock clock;
  ProgrammingFlows flows{player, sink, clock, nullptr};
  RecordingView view;
};

// A supported JED file logs the open line and the device line, enables the button and stages
// temp/<title>.
TEST_F(ProgrammingFlowsTest, SupportedJedStagesItsScriptAndEnablesProgramming) {
  const fs::path jed = Put("top.jed", ExampleJed());
  Open(jed);
  EXPECT_EQ(view.logText, "打开烧写文件" + jed.string() + "\r\n文件对应的芯片为XC9572XL\r\n");
  EXPECT_EQ(view.pathText, jed.string());
  EXPECT_EQ(flows.openedPath(), jed.string());
  EXPECT_EQ(flows.openedTitle(), "top");
  EXPECT_EQ(view.runEnabled, true);
  EXPECT_EQ(view.runCaption, "烧录(F5)\r\n");
  const std::string script = ReadFile("temp/top");
  // Pins the exact line count of the script generated from ExampleJed, so any change to script
  // generation shows up here.
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 5198);
  // Every log change is shown and scrolled to its end.
  EXPECT_EQ(view.calls.back(), "SetRunCaption(烧录(F5)\r\n)");
}

TEST_F(ProgrammingFlowsTest, CancelledDialogChangesNothing) {
  const fs::path jed = Put("top.jed", ExampleJed());
  Open(jed);
  // Copies the whole view so the log can be compared after the cancel; calls is cleared so only
  // the cancelled open's calls remain.
  const RecordingView before = view;
  view.calls.clear();
  OpenCancelled();
  EXPECT_EQ(view.calls, std::vector<std::string>{"ChooseFileToOpen"});
  EXPECT_EQ(view.logText, before.logText);
  EXPECT_EQ(flows.openedPath(), jed.string());
  EXPECT_EQ(flows.openedTitle(), "top");
}

// Extension matching is case-sensitive. A file named TOP.JED gets only the open line, the button
// is never touched (runEnabled stays empty), the caption keeps its initial text, and temp is not
// even created.
TEST_F(ProgrammingFlowsTest, UpperCaseExtensionIsKindOtherAndStagesNothing) {
  const fs::path jed = Put("TOP.JED", ExampleJed());
  Open(jed);
  EXPECT_EQ(view.logText, "打开烧写文件" + jed.string() + "\r\n");
  EXPECT_EQ(view.pathText, jed.string());
  EXPECT_EQ(flows.openedTitle(), "TOP");
  EXPECT_FALSE(view.runEnabled.has_value());
  EXPECT_EQ(view.runCaption, "请先打开文件");
  EXPECT_FALSE(fs::exists("temp"));
}

// Every refusal disables the button, keeps the caption of the last good open
// and removes the script that open staged, so F5 cannot program it.
TEST_F(ProgrammingFlowsTest, RefusedJedFilesRemoveTheEarlierScriptOfTheirTitle) {
  // Each case first opens a good file of title "top", then a bad file of the same title, so the
  // test can see the earlier script removed.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"unsupported device", WithDevice(ExampleJed(), "XC9572XL-10", "XC2C64A-7")},
      {"device name prefix", WithDevice(ExampleJed(), "XC9572XL-10", "XC9572-10")},
      {"damaged fuses", DamagedJed()},
      {"truncated", ExampleJed().substr(0, ExampleJed().size() / 2)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh player, flows and view per case keep runs apart; sink, clock and the temp folder are
    // shared across cases.
    FakePlayer player;
    ProgrammingFlows flows(player, sink, clock, nullptr);
    RecordingView view;
    const fs::path good = Put("good/top.jed", ExampleJed());
    view.Choose(good, "top");
    flows.OpenFile(view);
    ASSERT_TRUE(fs::is_regular_file("temp/top"));
    // temp/other is a neighbour of the removed script and must survive the refusal untouched.
    fs::create_directories("temp");
    WriteFile("temp/other", "untouched");

    const fs::path bad = Put("bad/top.jed", c.text);
    view.Choose(bad, "top");
    flows.OpenFile(view);
    EXPECT_TRUE(view.logText.ends_with("打开烧写文件" + bad.string() +
                                       "\r\n文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n"));
    EXPECT_EQ(view.runEnabled, false);
    EXPECT_EQ(view.runCaption, "烧录(F5)\r\n");
    EXPECT_FALSE(fs::exists("temp/top"));
    EXPECT_EQ(ReadFile("temp/other"), "untouched");

    // After a refusal, a run finds no script and sends nothing to the player.
    flows.RunScript(view);
    EXPECT_TRUE(view.logText.ends_with("无法打开文件\r\n"));
    EXPECT_TRUE(player.played.empty());
  }
}

// The title of ".jed" is empty, so there is no name to stage a script under and the file is
// refused.
TEST_F(ProgrammingFlowsTest, JedWhoseTitleNamesNoFileIsRefused) {
  const fs::path jed = Put(".jed", ExampleJed());
  Open(jed);
  EXPECT_TRUE(view.logText.ends_with("文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n"));
  EXPECT_EQ(view.runEnabled, false);
}

// A refused file of a title whose script an earlier open left removes it,
// taking the lock that open made; it makes none of its own.
TEST_F(ProgrammingFlowsTest, AMissingFileRemovesTheEarlierScriptOfItsTitleWithoutANewLock) {
  Open(Put("a/top.jed", ExampleJed()));
  ASSERT_TRUE(fs::is_regular_file("temp/top"));
  // The path under b is never written, so this open fails; it still removes temp/top, which the
  // first open staged.
  Open(root() / "b" / "top.jed");
  EXPECT_FALSE(fs::exists("temp/top"));
  // other.jed is also missing but no earlier open staged its title, so no lock file may appear for
  // it.
  Open(root() / "b" / "other.jed");
  EXPECT_FALSE(fs::exists("temp/.other.lock"));
}

// The SVF text mixes "\r\n", a blank line and no final newline, so a byte-for-byte copy is the
// only way the staged script can match.
TEST_F(ProgrammingFlowsTest, SvfIsCopiedByteForByteOverTheScriptOfTheSameTitle) {
  const std::string svf = "TRST OFF;\r\nSIR 8 TDI (ff) ;\r\n\r\nSDR 1 TDI (00) SMASK (01) ;";
  Open(Put("a/top.jed", ExampleJed()));
  const fs::path path = Put("b/top.svf", svf);
  Open(path);
  EXPECT_TRUE(view.logText.ends_with("打开烧写文件" + path.string() + "\r\n您加载的是SVF文件\r\n"));
  EXPECT_EQ(ReadFile("temp/top"), svf);
  EXPECT_EQ(view.runEnabled, true);
  EXPECT_EQ(view.runCaption, "执行(F5)\r\n");
  // Nothing else in temp but the script and the lock of its title.
  std::vector<std::string> entries;
  // directory_iterator gives no fixed order, so the names are sorted before comparing.
  for (const auto& entry : fs::directory_iterator("temp")) entries.push_back(entry.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{".top.lock", "top"}));
}

// An empty SVF file still stages a zero-byte script; running it calls the player once with "" and
// reports success.
TEST_F(ProgrammingFlowsTest, EmptySvfStagesAnEmptyScriptThatRuns) {
  Open(Put("empty.svf", ""));
  EXPECT_EQ(view.runEnabled, true);
  EXPECT_EQ(view.runCaption, "执行(F5)\r\n");
  ASSERT_TRUE(fs::is_regular_file("temp/empty"));
  EXPECT_EQ(fs::file_size("temp/empty"), 0u);
  flows.RunScript(view);
  EXPECT_EQ(player.played, std::vector<std::string>{""});
  EXPECT_TRUE(view.logText.ends_with("执行开始，执行成功\r\n"));
}

// Covers each way an SVF open can fail before anything is staged: the file is missing, the path is
// a folder, or the title is empty.
TEST_F(ProgrammingFlowsTest, SvfThatCannotBeStagedIsReportedAndDisablesTheButton) {
  struct Case {
    const char* name;
    fs::path path;
  } cases[] = {
      {"missing", root() / "in" / "gone.svf"},
      {"a directory", root() / "in" / "dir.svf"},
      {"empty title", root() / "in" / ".svf"},
  };
  // dir.svf is a folder, so reading it fails. ".svf" is a real file, so only its empty title can
  // cause its refusal.
  fs::create_directories(root() / "in" / "dir.svf");
  WriteFile(root() / "in" / ".svf", "SIR 8 TDI (ff) ;\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = TitleOfPath(c.path.string());
    // For cases with a title, an earlier good open stages temp/<title> first, so the test can see
    // the failed open remove it.
    if (!title.empty()) {
      Open(Put("ok/" + title + ".svf", "STATE RESET;\n"));
      ASSERT_TRUE(fs::is_regular_file(fs::path("temp") / title));
    }
    Open(c.path);
    EXPECT_TRUE(view.logText.ends_with("您加载的是SVF文件\r\n无法打开文件\r\n"));
    EXPECT_EQ(view.runEnabled, false);
    EXPECT_FALSE(fs::is_regular_file(fs::path("temp") / title));
  }
}

// Each open appends to the log. find returns npos when text is missing, and npos is the largest
// value, so first < second < third with third != npos proves all three lines are present and in
// order.
TEST_F(ProgrammingFlowsTest, LogIsNeverCleared) {
  Open(Put("one.svf", ""));
  Open(Put("TWO.SVF", ""));
  Open(Put("three.jed", ExampleJed()));
  const std::string& log = view.logText;
  const auto first = log.find("打开烧写文件" + (root() / "in" / "one.svf").string());
  const auto second = log.find("打开烧写文件" + (root() / "in" / "TWO.SVF").string());
  const auto third = log.find("打开烧写文件" + (root() / "in" / "three.jed").string());
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_NE(third, std::string::npos);
  EXPECT_EQ(view.calls.back(), "SetRunCaption(烧录(F5)\r\n)");
}

// With nothing ever opened, a run only logs its failure line. The caption stays "" because nothing
// ever set it, and the button, lamp and sounds are never touched.
TEST_F(ProgrammingFlowsTest, RunBeforeAnyOpenFindsNoScript) {
  flows.RunScript(view);
  EXPECT_EQ(view.logText, "无法打开文件\r\n");
  EXPECT_EQ(view.runCaption, "");
  EXPECT_FALSE(view.runEnabled.has_value());
  EXPECT_FALSE(view.pictureVisible);
  EXPECT_TRUE(view.sounds.empty());
  EXPECT_TRUE(player.played.empty());
}

// Each case opens a file of title "top", sets the player's result and read-protection report, and
// checks one run's log tail, lamp, sounds and captions. The JED caption and texts differ from the
// SVF ones.
TEST_F(ProgrammingFlowsTest, RunOutcomesByKindAndResult) {
  struct Case {
    const char* file;
    PlayResult result;
    const char* logTail;
    std::optional<StatusImage> image;
    std::vector<std::string> sounds;
    const char* caption;
    ReadProtection readProtection = ReadProtection::NotChecked;
  } cases[] = {
      // A JED script that passed but left the device readable has failed,
      // and the log says why on a line of its own.
      {"top.jed",
       kPlayFailure,
       "烧写开始-------------------------烧写失败-------------------------\r\nread protection was not set: the device "
       "can still be read back\r\n",
       StatusImage::Failure,
       {"失败.wav"},
       "烧录(F5)\r\n",
       ReadProtection::NotSet},
      {"top.jed",
       kPlaySuccess,
       "烧写开始-------------------------烧写失败-------------------------\r\nread protection was not confirmed: the "
       "device's protect status could not be read after the run\r\n",
       StatusImage::Failure,
       {"失败.wav"},
       "烧录(F5)\r\n",
       ReadProtection::Unknown},
      {"top.jed", kPlaySuccess, "烧写开始,加密完成，烧写成功\r\n", StatusImage::Success, {"成功.wav"}, "烧录(F5)\r\n"},
      {"top.jed",
       kPlayFailure,
       "烧写开始-------------------------烧写失败-------------------------\r\n",
       StatusImage::Failure,
       {"失败.wav"},
       "烧录(F5)\r\n"},
      {"top.jed",
       kPlayNoCable,
       "烧写开始\r\n无法找到下载器，请使用本司的NORB或DOV下载器\r\n",
       std::nullopt,
       {},
       "烧录(F5)\r\n"},
      {"top.svf", kPlaySuccess, "执行开始，执行成功\r\n", StatusImage::Success, {"成功.wav"}, "执行(F5)\r\n"},
      {"top.svf",
       kPlayFailure,
       "执行开始-------------------------执行失败-------------------------\r\n",
       StatusImage::Failure,
       {"失败.wav"},
       "执行(F5)\r\n"},
      {"top.svf",
       kPlayNoCable,
       "执行开始\r\n无法找到下载器，请使用本司的NORB或DOV下载器\r\n",
       std::nullopt,
       {},
       "执行(F5)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " result " + std::to_string(static_cast<int>(c.result)));
    FakePlayer player;
    ProgrammingFlows flows(player, sink, clock, nullptr);
    RecordingView view;
    const fs::path path =
        Put(c.file, fs::path(c.file).extension() == ".jed" ? ExampleJed() : std::string("STATE RESET;\n"));
    view.Choose(path, "top");
    flows.OpenFile(view);
    player.result = c.result;
    player.readProtection = c.readProtection;
    // Cleared after the open so calls.front() and calls[1] are the run's own first two calls.
    view.calls.clear();
    flows.RunScript(view);
    EXPECT_TRUE(view.logText.ends_with(c.logTail)) << view.logText;
    // Once protection was checked and found wanting, the protect-complete text must appear nowhere
    // in the log, not just missing from its end.
    if (c.readProtection != ReadProtection::NotChecked) {
      EXPECT_EQ(view.logText.find("加密完成"), std::string::npos);
    }
    EXPECT_EQ(view.image, c.image);
    EXPECT_EQ(view.pictureVisible, c.image.has_value());
    EXPECT_EQ(view.sounds, c.sounds);
    // Every run first hides the lamp and sets a busy caption, and it ends by restoring the caption
    // for the file's kind.
    EXPECT_EQ(view.calls.front(), "HideStatusPicture");
    EXPECT_EQ(view.calls[1],
              std::string("SetRunCaption(") + (c.file == std::string("top.jed") ? "烧录中\r\n" : "执行中\r\n") + ")");
    EXPECT_EQ(view.calls.back(), std::string("SetRunCaption(") + c.caption + ")");
    // For example, the second case's player returns kPlaySuccess with Unknown, so the flows report
    // kPlayFailure; with NotChecked the player's own result passes through.
    EXPECT_EQ(flows.lastPlayResult(), c.readProtection == ReadProtection::NotChecked ? c.result : kPlayFailure);
    ASSERT_EQ(player.played.size(), 1u);
  }
}

// Why a run failed follows the Parts' line, one log line each, unless the
// face shows it elsewhere; a stop request and a missing cable add nothing.
TEST_F(ProgrammingFlowsTest, AFailedRunsReasonFollowsItsFailureLine) {
  // The reason has "\n" line ends and a blank line. The first case's expected tail shows it logged
  // with "\r\n" and without the blank line.
  const std::string failed = "烧写开始-------------------------烧写失败-------------------------\r\n";
  const std::string reason = "stopped at line 21: SDR 32: TDO differs at bit 13\n\nthe device is an XC95108\n";
  struct Case {
    PlayResult result;
    bool inLog;
    std::string logTail;
  } cases[] = {
      {kPlayFailure, true,
       failed + "stopped at line 21: SDR 32: TDO differs at bit 13\r\nthe device is an XC95108\r\n"},
      {kPlayFailure, false, failed},
      {PlayResult::Interrupted, true, failed},
      {kPlayNoCable, true, "烧写开始\r\n无法找到下载器，请使用本司的NORB或DOV下载器\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.result)) + (c.inLog ? " in the log" : " elsewhere"));
    FakePlayer failing;
    failing.result = c.result;
    failing.failureLines = reason;
    ProgrammingFlows runFlows(failing, sink, clock, nullptr);
    // false keeps reasons out of the log, leaving only the failure line; an interrupted run or a
    // missing cable logs no reason either way.
    runFlows.SetReasonsInLog(c.inLog);
    RecordingView runView;
    runView.Choose(Put("top.jed", ExampleJed()), "top");
    runFlows.OpenFile(runView);
    runFlows.RunScript(runView);
    EXPECT_TRUE(runView.logText.ends_with(c.logTail)) << runView.logText;
  }
}

// Only a script that sets read protection is checked for it: a JED file's
// standard script, not one without the protect pass, nor an SVF script.
TEST_F(ProgrammingFlowsTest, OnlyTheProtectingScriptOfAJedFileAsksForTheCheck) {
  // First run: a standard JED script, which asks for the protect check. Second run: the same file
  // staged with noProtect set, which does not ask. Third run: an SVF script, which neither asks
  // nor names a device (the device name is "").
  Open(Put("top.jed", ExampleJed()));
  flows.RunScript(view);
  ScriptOptions unprotected;
  unprotected.noProtect = true;
  flows.SetScriptOptions(unprotected);
  Open(Put("top.jed", ExampleJed()));
  flows.RunScript(view);
  Open(Put("top.svf", "STATE RESET;\n"));
  flows.RunScript(view);
  EXPECT_EQ(player.protectAsked, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(player.devices, (std::vector<std::string>{"XC9572XL", "XC9572XL", ""}));
}

// Only a script this process staged from the file now open is played.
TEST_F(ProgrammingFlowsTest, AfterAnOpenThatStagedNothingARunSendsNothing) {
  // The open of TOP.svf has a lower-case extension and stages temp/TOP. The open of TOP.SVF is
  // kind other, so the run that follows finds no script for it, even though its title is the same.
  Open(Put("TOP.svf", "STATE RESET;\n"));  // stages temp/TOP
  Open(Put("TOP.SVF", "ignored\n"));       // kind other: nothing staged
  flows.RunScript(view);
  EXPECT_TRUE(player.played.empty());
  EXPECT_TRUE(view.logText.ends_with("打开烧写文件" + (root() / "in" / "TOP.SVF").string() + "\r\n无法打开文件\r\n"));
  EXPECT_FALSE(view.pictureVisible);
  EXPECT_TRUE(view.sounds.empty());
  EXPECT_EQ(view.runCaption, "");
}

// The file is swapped on disk under the same name after staging, yet both runs play the bytes the
// open wrote.
TEST_F(ProgrammingFlowsTest, ARunPlaysTheBytesItsOwnOpenStaged) {
  Open(Put("top.svf", "STATE RESET;\n"));
  // Whatever later lands under the name, the run plays what was staged.
  WriteFile("temp/replacement", "STATE IDLE;\n");
  fs::rename("temp/replacement", "temp/top");
  flows.RunScript(view);
  flows.RunScript(view);
  EXPECT_EQ(player.played, (std::vector<std::string>{"STATE RESET;\n", "STATE RESET;\n"}));
}

// Holds the lock of a title as another process would.
class OtherRun {
 public:
  explicit OtherRun(const std::string& title) {
    std::error_code error;
    // The error message is printed only if the lock could not be taken, which would spoil the
    // test.
    EXPECT_EQ(lock_.TryTake(title, error), TitleLock::Outcome::Taken) << error.message();
  }
  void Finish() { lock_.Release(); }

 private:
  TitleLock lock_;
};

// The view does not set waitForHeldScript, so it gives up on the held title. The open ends Held,
// refused as BadInput, and the other run's script is never overwritten.
TEST_F(ProgrammingFlowsTest, ATitleHeldByAnotherRunIsNotTouchedWhenTheViewGivesUp) {
  OtherRun other("top");
  WriteFile("temp/top", "the other run's script");
  Open(Put("top.jed", ExampleJed()));
  EXPECT_EQ(flows.lastOpen(), OpenOutcome::Held);
  ASSERT_FALSE(flows.lastOpenOutcome());
  EXPECT_EQ(flows.lastOpenOutcome().refusal().kind, RefusalKind::BadInput);
  // Proves the flows asked the view whether to wait, naming the held script's path.
  EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "WaitForHeldScript(temp/top)"), view.calls.end());
  EXPECT_TRUE(view.logText.ends_with("文件对应的芯片为XC9572XL\r\n无法打开文件\r\n"));
  EXPECT_EQ(view.runEnabled, false);
  EXPECT_EQ(ReadFile("temp/top"), "the other run's script");
  // A refused file of the same title leaves it alone too.
  Open(Put("bad/top.jed", ""));
  EXPECT_EQ(ReadFile("temp/top"), "the other run's script");
  flows.RunScript(view);
  EXPECT_TRUE(player.played.empty());
}

// A clock whose pauses let the other run finish after a few of them.
class WaitingClock final : public Clock {
 public:
  // Time only moves when SleepFor is called, so waits finish instantly. The third pause calls the
  // callback, which in the test below releases the other run's lock.
  explicit WaitingClock(std::function<void()> afterThirdPause) : afterThirdPause_(std::move(afterThirdPause)) {}
  Duration Now() override { return now_; }
  void SleepFor(Duration d) override {
    now_ += d;
    if (++pauses == 3) afterThirdPause_();
  }
  int pauses = 0;

 private:
  std::function<void()> afterThirdPause_;
  Duration now_{};
};

class StopAfter final : public StopToken {
 public:
  explicit StopAfter(int polls) : left_(polls) {}
  // left_ is compared before it is decremented. With polls = 2 the calls see 2 and 1 (no stop),
  // then 0 (stop), so the third poll requests the stop.
  bool StopRequested() override { return left_-- <= 0; }

 private:
  int left_;
};

// The lock is released during the third pause, so the flows take it on their next try. Exactly 3
// pauses and a single prompt to the view show that they stop waiting as soon as the lock is free.
TEST_F(ProgrammingFlowsTest, AViewThatWaitsGetsTheTitleOnceTheOtherRunIsDone) {
  OtherRun other("top");
  WaitingClock waiting([&other] { other.Finish(); });
  ProgrammingFlows waitingFlows(player, sink, waiting, nullptr);
  view.waitForHeldScript = true;
  view.Choose(Put("top.jed", ExampleJed()), "top");
  waitingFlows.OpenFile(view);
  EXPECT_EQ(waitingFlows.lastOpen(), OpenOutcome::Staged);
  EXPECT_EQ(waiting.pauses, 3);
  EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "WaitForHeldScript(temp/top)"), 1);
  waitingFlows.RunScript(view);
  EXPECT_EQ(player.played.size(), 1U);
}

// The stop request ends the wait before the lock is freed, so the open is Interrupted and temp/top
// is never written.
TEST_F(ProgrammingFlowsTest, AStopRequestEndsTheWait) {
  OtherRun other("top");
  StopAfter stop(2);
  ProgrammingFlows waitingFlows(player, sink, clock, &stop);
  view.waitForHeldScript = true;
  view.Choose(Put("top.svf", "STATE RESET;\n"), "top");
  const Outcome opened = waitingFlows.Open(view);
  EXPECT_EQ(waitingFlows.lastOpen(), OpenOutcome::Interrupted);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.refusal().kind, RefusalKind::Interrupted);
  EXPECT_FALSE(fs::exists("temp/top"));
}

// The lock is held from the open until the next open, and then let go.
TEST_F(ProgrammingFlowsTest, TheLockIsHeldWhileTheFileIsOpen) {
  // probe is a separate TitleLock in this same process, yet it sees "top" as HeldElsewhere while
  // the flows hold it.
  Open(Put("top.svf", "STATE RESET;\n"));
  TitleLock probe;
  std::error_code error;
  EXPECT_EQ(probe.TryTake("top", error), TitleLock::Outcome::HeldElsewhere);
  // Opening another title releases the lock on "top", so the probe can now take it; the lock file
  // stays in temp.
  Open(Put("other.svf", "STATE RESET;\n"));
  EXPECT_EQ(probe.TryTake("top", error), TitleLock::Outcome::Taken);
  EXPECT_TRUE(fs::exists("temp/.top.lock"));
}

// The log keeps its own line and gains the cause on the next one.
TEST_F(ProgrammingFlowsTest, AStagedScriptThatCannotBeWrittenSaysWhyInTheLog) {
  // Each case breaks temp in a way that makes writing the script fail after the input file was
  // read successfully. The refusal kind is CannotCreate, not BadInput.
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    std::function<void()> spoil;
    const char* logLine;
    const char* cause;
  } cases[] = {
      {"temp is a file, JED", "top.jed", ExampleJed(), [] { WriteFile("temp", "a file where the folder should be"); },
       "文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n", "cannot write temp/top: Not a directory"},
      {"temp is a file, SVF", "top.svf", "STATE RESET;\n", [] { WriteFile("temp", "not a folder"); },
       "无法打开文件\r\n", "cannot write temp/top: Not a directory"},
      {"the script's name is a folder", "top.jed", ExampleJed(), [] { fs::create_directories("temp/top/x"); },
       "文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n", "cannot write temp/top: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting each case with no temp folder lets spoil decide exactly what stands in its place.
    fs::remove_all("temp");
    c.spoil();
    StringSink said;
    ProgrammingFlows flows(player, said, clock, nullptr);
    RecordingView view;
    view.Choose(Put(c.file, c.text), "top");
    const Outcome opened = flows.Open(view);
    EXPECT_EQ(flows.lastOpen(), OpenOutcome::WriteFailed);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.refusal().kind, RefusalKind::CannotCreate);
    // rfind finds the last occurrence of the expected log line; everything after it must be the
    // cause.
    const std::size_t at = view.logText.rfind(c.logLine);
    ASSERT_NE(at, std::string::npos) << view.logText;
    const std::string cause = view.logText.substr(at + std::string(c.logLine).size());
    EXPECT_TRUE(cause.starts_with(c.cause)) << cause;
    EXPECT_TRUE(cause.ends_with("\r\n")) << cause;
    // The cause is exactly one log line. With its "\r\n" removed it must equal the refusal text,
    // and the sink must receive the same text ending in "\n".
    EXPECT_EQ(std::count(cause.begin(), cause.end(), '\n'), 1) << cause;
    EXPECT_EQ(cause.substr(0, cause.size() - 2), opened.refusal().text);
    EXPECT_NE(said.text().find(opened.refusal().text + "\n"), std::string::npos) << said.text();
    EXPECT_EQ(view.runEnabled, false);
  }
}

// What a refused open says of itself (the command line shows it), and that
// it creates nothing in temp: neither the folder nor a lock.
TEST_F(ProgrammingFlowsTest, RefusedOpensSayWhyAndCreateNothing) {
  // Each case is refused before anything is written, and the refusal kind is BadInput. The error
  // text is checked only by its start, so more detail may follow it.
  struct Case {
    const char* name;
    std::string file;
    // An empty text is also how the missing-file cases are written, so the one empty-input case
    // cannot be expressed in this table.
    std::string text;  // empty: the file is not made
    OpenOutcome outcome;
    std::string logTail;
    std::string error;
  } cases[] = {
      {"upper-case extension", "UPPER.JED", ExampleJed(), OpenOutcome::OtherKind, "UPPER.JED\r\n",
       "its name ends in .JED, not .jed: only .jed, .svf and .xsvf files, in lower case, are opened"},
      {"upper-case XSVF", "UPPER.XSVF", "x", OpenOutcome::OtherKind, "UPPER.XSVF\r\n",
       "its name ends in .XSVF, not .xsvf: only .jed, .svf and .xsvf files, in lower case, are opened"},
      {"no known extension", "notes.txt", "x", OpenOutcome::OtherKind, "notes.txt\r\n",
       "its name ends in none of .jed, .svf and .xsvf: only such files are opened"},
      {"not a fuse map", "garbage.jed", "garbage\n", OpenOutcome::Refused,
       "文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n",
       "bad JED file: file ends before its ETX character (truncated)"},
      {"missing", "nonexistent.jed", "", OpenOutcome::Refused, "文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n",
       "文件打开失败: No such file or directory"},
      {"unsupported device", "other.jed", WithDevice(ExampleJed(), "XC9572XL-10", "XC2C64A-7"), OpenOutcome::Refused,
       "文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n", "unsupported device \"XC2C64A\""},
      {"nothing before .jed", ".jed", ExampleJed(), OpenOutcome::Refused,
       "打开烧写文件" + (root() / "in" / ".jed").string() +
           "\r\n文件无效或暂时不支持此器件，请先打开一个可用的文件\r\n",
       "\".jed\" has no name before its extension to name the staged script after; rename the file"},
      {"SVF missing", "gone.svf", "", OpenOutcome::Refused, "您加载的是SVF文件\r\n无法打开文件\r\n",
       "cannot read " + (root() / "in" / "gone.svf").string()},
      {"XSVF going on past XCOMPLETE", "long.xsvf", std::string("\x02\x08\xff\x00\x02", 5), OpenOutcome::Refused,
       "您加载的是XSVF文件\r\n无法打开文件\r\n",
       "the XSVF file is damaged at byte 4: 0x02 after XCOMPLETE (at byte 3); only padding, all 00 or all ff, may "
       "follow it"},
      {"XSVF named .svf", "binary.svf", std::string("\x02\x08\xff\x00", 4), OpenOutcome::Refused,
       "您加载的是SVF文件\r\n无法打开文件\r\n", "this is an XSVF file (binary), not an SVF script; name it .xsvf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSink said;
    ProgrammingFlows flows(player, said, clock, nullptr);
    RecordingView view;
    // Files with empty text are never written, so their paths point to nothing.
    const fs::path path = c.text.empty() ? root() / "in" / c.file : Put(c.file, c.text);
    view.Choose(path, TitleOfPath(path.string()));
    const Outcome opened = flows.Open(view);
    EXPECT_EQ(flows.lastOpen(), c.outcome);
    EXPECT_TRUE(view.logText.ends_with(c.logTail)) << view.logText;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.refusal().kind, RefusalKind::BadInput);
    EXPECT_TRUE(opened.refusal().text.starts_with(c.error)) << opened.refusal().text;
    // The refusal text must fit on one line because the command line shows it as a single line.
    EXPECT_EQ(opened.refusal().text.find('\n'), std::string::npos);
    // The file's own name stands in the line, nothing about writing a file.
    EXPECT_EQ(said.text().find("创建文件失败"), std::string::npos) << said.text();
    // A refused open must leave no temp folder behind, so it creates neither a script nor a lock.
    EXPECT_FALSE(fs::exists("temp"));
  }
}

// Success shows the success lamp, failure replaces it with the failure lamp, and a missing cable
// hides the lamp altogether.
TEST_F(ProgrammingFlowsTest, EachRunReplacesOrHidesTheLampOfTheRunBefore) {
  Open(Put("top.svf", "STATE RESET;\n"));
  flows.RunScript(view);
  EXPECT_EQ(view.image, StatusImage::Success);
  player.result = kPlayFailure;
  flows.RunScript(view);
  EXPECT_EQ(view.image, StatusImage::Failure);
  EXPECT_TRUE(view.pictureVisible);
  player.result = kPlayNoCable;
  flows.RunScript(view);
  EXPECT_FALSE(view.pictureVisible);
}

}  // namespace
}  // namespace marvolt
