// A view of the open and run flows that shows nothing and always opens the
// one file, under the title it is given: what a bench needs of a window.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "control/flow_view.h"

namespace marvolt::bench {

class QuietView final : public FlowView {
 public:
  QuietView(std::string path, std::string title) : path_(std::move(path)), title_(std::move(title)) {}
  std::optional<ChosenFile> ChooseFileToOpen() override { return ChosenFile{path_, title_}; }
  void SetPathText(const std::string&) override {}
  void SetLogText(const std::string&) override {}
  void ScrollLogToEnd() override {}
  void SetRunEnabled(bool) override {}
  void SetRunCaption(const std::string&) override {}
  void HideStatusPicture() override {}
  void ShowStatusImage(StatusImage) override {}
  void PlaySoundFile(const std::string&) override {}
  bool WaitForHeldScript(const std::string&) override { return false; }

 private:
  std::string path_;
  std::string title_;
};

}  // namespace marvolt::bench
