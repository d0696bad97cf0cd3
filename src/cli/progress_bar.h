// A progress bar on a terminal's standard error, for commands that play a
// script. It is redrawn only when the percentage changes; diagnostics that
// may go to the same terminal clear it first, and it is not drawn behind a
// diagnostic line not yet ended.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "util/diag.h"

namespace marvolt::cli {

class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& out) : out_(out) {}
  void set_line_open(bool open) { line_open_ = open; }
  void update(std::uint64_t consumed, std::uint64_t total) {
    if (total == 0 || line_open_) return;
    const int percent = static_cast<int>(consumed * 100 / total);
    if (percent == shown_ && visible_) return;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << percent << "%" << std::flush;
    shown_ = percent;
    visible_ = true;
  }
  void clear() {
    if (!visible_) return;
    out_ << "\r\033[K" << std::flush;
    visible_ = false;
  }

 private:
  std::ostream& out_;
  int shown_ = -1;
  bool visible_ = false;
  bool line_open_ = false;
};

// Clears the bar before each diagnostic goes on to `inner`.
class ClearingSink final : public DiagnosticSink {
 public:
  ClearingSink(DiagnosticSink& inner, ProgressBar& bar) : inner_(inner), bar_(bar) {}
  void Write(DiagKind kind, std::string_view text) override {
    if (text.empty()) return;
    bar_.clear();
    inner_.Write(kind, text);
    bar_.set_line_open(text.back() != '\n');
  }

 private:
  DiagnosticSink& inner_;
  ProgressBar& bar_;
};

}  // namespace marvolt::cli
