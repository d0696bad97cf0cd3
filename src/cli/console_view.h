// The flows' view for the command line: the file to open is given, the log
// goes to standard output line by line, and everything a window would only
// show (path box, caption, lamp, sound) prints nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "control/flow_view.h"
#include "control/signal_watch.h"

namespace marvolt::cli {

// Text as a terminal should show it. A script may hold any bytes, and what
// it echoes must not drive the terminal: bytes that are no printable UTF-8
// (control characters but TAB and LF, a CR not before an LF, DEL, C1
// controls, broken sequences) are shown as \xHH. A sequence cut at the end
// of one piece is finished by the next.
class TerminalText {
 public:
  std::string Escape(std::string_view text);
  // What still waits, escaped: nothing more comes.
  std::string Finish();

 private:
  std::string held_;
};

// Passes what is written on to `target` as TerminalText shows it; for
// standard output when it is a terminal.
class TerminalStreambuf final : public std::streambuf {
 public:
  explicit TerminalStreambuf(std::streambuf* target) : target_(target) {}
  TerminalStreambuf(const TerminalStreambuf&) = delete;
  TerminalStreambuf& operator=(const TerminalStreambuf&) = delete;
  ~TerminalStreambuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool Put(std::string_view text);

  std::streambuf* target_;
  TerminalText text_;
};

class ConsoleView final : public FlowView {
 public:
  ConsoleView(std::string file, std::ostream& out, std::ostream& err, SignalWatch& signals)
      : file_(std::move(file)), out_(out), err_(err), signals_(signals) {}

  std::optional<ChosenFile> ChooseFileToOpen() override;
  void SetPathText(const std::string&) override {}
  // Prints every line of the log completed since the last call, with LF ends.
  void SetLogText(const std::string& text) override;
  void ScrollLogToEnd() override {}
  void SetRunEnabled(bool enabled) override { runEnabled_ = enabled; }
  void SetRunCaption(const std::string&) override {}
  void HideStatusPicture() override {}
  void ShowStatusImage(StatusImage) override {}
  void PlaySoundFile(const std::string&) override {}
  // Says so on standard error, and waits.
  bool WaitForHeldScript(const std::string& stagedPath) override;

  // Appended to the title the staged script is named after ("-3": a script
  // of one cable's own among several).
  void SetTitleSuffix(std::string suffix) { titleSuffix_ = std::move(suffix); }
  // Called before a line is printed (to clear a progress bar, say).
  void SetBeforePrint(std::function<void()> hook) { beforePrint_ = std::move(hook); }

  // What the last open said about the run button: nothing, enabled or not.
  std::optional<bool> runEnabled() const { return runEnabled_; }

 private:
  std::string file_;
  std::ostream& out_;
  std::ostream& err_;
  SignalWatch& signals_;
  std::size_t printed_ = 0;
  std::optional<bool> runEnabled_;
  std::function<void()> beforePrint_;
  std::string titleSuffix_;
};

}  // namespace marvolt::cli
