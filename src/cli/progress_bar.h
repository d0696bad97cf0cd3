// A progress bar on a terminal's standard error, for commands that play a
// script or read a device. It is redrawn only when what it shows changes,
// and at most ten times a second; diagnostics that may go to the same
// terminal clear it first, and it is not drawn behind a diagnostic line not
// yet ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/diag.h"

namespace marvolt::cli {

class ProgressBar {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  ProgressBar(std::ostream& out, Clock& clock) : out_(out), clock_(clock) {}
  void SetLineOpen(bool open) { lineOpen_ = open; }
  void Update(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || lineOpen_) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == shown_ && visible_) return;
    const Clock::Duration now = clock_.Now();
    if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << percent << "%" << std::flush;
    shown_ = percent;
    visible_ = true;
    drawn_ = true;
    lastDraw_ = now;
  }
  // Takes the bar off the line, so that whatever comes next starts there.
  void Clear() {
    if (!visible_) return;
    out_ << "\r\033[K" << std::flush;
    visible_ = false;
  }

 private:
  std::ostream& out_;
  Clock& clock_;
  int shown_ = -1;
  bool visible_ = false;
  bool lineOpen_ = false;
  bool drawn_ = false;
  Clock::Duration lastDraw_{};
};

// Clears the bar before each diagnostic goes on to `inner`.
class ClearingSink final : public DiagnosticSink {
 public:
  ClearingSink(DiagnosticSink& inner, ProgressBar& bar) : inner_(inner), bar_(bar) {}

 protected:
  void Put(DiagKind kind, std::string_view text) override {
    bar_.Clear();
    inner_.Write(kind, text);
    bar_.SetLineOpen(text.back() != '\n');
  }

 private:
  DiagnosticSink& inner_;
  ProgressBar& bar_;
};

}  // namespace marvolt::cli
