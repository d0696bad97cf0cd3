// What the open and run flows may ask of a window. The desktop window, the
// console view of the command line and the tests each provide one.
#pragma once

#include <optional>
#include <string>

namespace marvolt {

struct ChosenFile {
  std::string fullPath;  // UTF-8
  std::string title;     // final component without its extension, UTF-8
};

enum class StatusImage { Success, Failure };

class FlowView {
 public:
  virtual ~FlowView() = default;
  // Nothing when the user cancels.
  virtual std::optional<ChosenFile> ChooseFileToOpen() = 0;
  virtual void SetPathText(const std::string& text) = 0;
  virtual void SetLogText(const std::string& text) = 0;
  virtual void ScrollLogToEnd() = 0;
  virtual void SetRunEnabled(bool enabled) = 0;
  virtual void SetRunCaption(const std::string& caption) = 0;
  virtual void HideStatusPicture() = 0;
  virtual void ShowStatusImage(StatusImage image) = 0;
  // Starts playing and returns at once; a missing file plays the default beep.
  virtual void PlaySoundFile(const std::string& fileName) = 0;
  // The staged script `stagedPath` is held by another run (another process
  // working in the same folder). True: wait until it is free (the flow
  // waits, and a stop request ends the wait); false: give up, and the open
  // stages nothing.
  virtual bool WaitForHeldScript(const std::string& stagedPath) = 0;
};

}  // namespace marvolt
