// A view that records every call the flows make, a working directory of its
// own for each test, and example files to open.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/flow_view.h"

namespace marvolt::testing {

class RecordingView final : public FlowView {
 public:
  // Each open takes the next choice; nullopt stands for a cancelled dialog.
  std::deque<std::optional<ChosenFile>> choices;
  std::vector<std::string> calls;
  std::string pathText;
  std::string logText;
  std::optional<bool> runEnabled;
  std::string runCaption = "请先打开文件";
  bool pictureVisible = false;
  std::optional<StatusImage> image;
  std::vector<std::string> sounds;
  bool waitForHeldScript = false;  // what WaitForHeldScript answers

  std::optional<ChosenFile> ChooseFileToOpen() override {
    calls.push_back("ChooseFileToOpen");
    if (choices.empty()) return std::nullopt;
    auto choice = choices.front();
    choices.pop_front();
    return choice;
  }
  void SetPathText(const std::string& text) override {
    calls.push_back("SetPathText");
    pathText = text;
  }
  void SetLogText(const std::string& text) override {
    calls.push_back("SetLogText");
    logText = text;
  }
  void ScrollLogToEnd() override { calls.push_back("ScrollLogToEnd"); }
  void SetRunEnabled(bool enabled) override {
    calls.push_back(enabled ? "SetRunEnabled(true)" : "SetRunEnabled(false)");
    runEnabled = enabled;
  }
  void SetRunCaption(const std::string& caption) override {
    calls.push_back("SetRunCaption(" + caption + ")");
    runCaption = caption;
  }
  void HideStatusPicture() override {
    calls.push_back("HideStatusPicture");
    pictureVisible = false;
  }
  void ShowStatusImage(StatusImage which) override {
    calls.push_back(which == StatusImage::Success ? "ShowStatusImage(success)" : "ShowStatusImage(failure)");
    pictureVisible = true;
    image = which;
  }
  void PlaySoundFile(const std::string& name) override {
    calls.push_back("PlaySoundFile(" + name + ")");
    sounds.push_back(name);
  }

  bool WaitForHeldScript(const std::string& stagedPath) override {
    calls.push_back("WaitForHeldScript(" + stagedPath + ")");
    return waitForHeldScript;
  }

  void Choose(const std::filesystem::path& path, const std::string& title) {
    choices.push_back(ChosenFile{path.string(), title});
  }
};

// Runs each test in a fresh, empty working directory.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    root_ = std::filesystem::temp_directory_path() /
            ("marvolt-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path root_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The project's own XC9572XL example, a fitter-layout file.
inline std::string ExampleJed() {
  return ReadFile(std::filesystem::path(MARVOLT_SOURCE_DIR) / "examples" / "xc9572xl-demo.jed");
}

// The example with one fuse flipped, so its C checksum no longer matches.
inline std::string DamagedJed() {
  std::string text = ExampleJed();
  const auto field = text.find("\nL");
  const auto digit = text.find_first_of("01", text.find(' ', field));
  text[digit] = text[digit] == '0' ? '1' : '0';
  return text;
}

inline std::string WithDevice(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

}  // namespace marvolt::testing
