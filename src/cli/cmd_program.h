// marvolt-cli program FILE: the window's two actions from the command line.
// FILE is opened as the open button would open it (a .jed is converted, a
// .svf copied) and the staged script is run. Standard output gets the message
// log line by line; the exit code is the run's result (0, 1, 2), 3 when the
// open refuses the file or stages nothing, 64 for usage errors, 73 when the
// staged script, the trace or the dump cannot be written, 128 + the signal
// when interrupted. With --log each run appends its row; with --usercode or
// --usercode-serial the USERCODE is stamped into the JED file's fuses
// before its script is staged.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/cable_command.h"
#include "control/board_run.h"
#include "control/signal_watch.h"
#include "control/usercode.h"
#include "util/clock.h"
#include "util/diag.h"

namespace marvolt::cli {

// With --verbose every diagnostic goes to standard output as it comes.
// Without, the lines that say why something failed are kept, so that a
// failed step can show them on standard error; the queue's chatter and the
// echoed script comments are not among them.
class KeptDiagnostics final : public DiagnosticSink {
 public:
  KeptDiagnostics(bool verbose, std::ostream& out, SignalWatch& signals)
      : verbose_(verbose), out_(out), signals_(signals) {}
  // Shows what was kept since the last call on `err`, once.
  void ShowKept(std::ostream& err) {
    shown_ = kept_;
    if (!kept_.empty()) {
      err << kept_;
      if (kept_.back() != '\n') err << '\n';
    }
    kept_.clear();
  }
  void Forget() { kept_.clear(); }
  // The last line ShowKept showed: what it came to.
  std::string LastShownLine() const {
    const std::size_t end = shown_.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = shown_.rfind('\n', end);
    return shown_.substr(start == std::string::npos ? 0 : start + 1,
                         end + 1 - (start == std::string::npos ? 0 : start + 1));
  }

 protected:
  void Put(DiagKind kind, std::string_view text) override {
    if (verbose_) {
      out_.write(text.data(), static_cast<std::streamsize>(text.size()));
      StillWriting(out_, signals_);
      return;
    }
    if (kind == DiagKind::Trace || kind == DiagKind::Comment) return;
    kept_.append(text);
  }

 private:
  bool verbose_;
  std::ostream& out_;
  SignalWatch& signals_;
  std::string kept_;
  std::string shown_;
};

struct ProgramOptions {
  std::string file;
  CableCommandOptions cable;  // with --no-protect, --verify and --log
  UsercodeOptions usercode;
};

// The USERCODE options read (ParseUsercodeChoice) and the counter checked
// against the log; refused (64, after a line of `command`) when they do not
// fit together.
int ChooseUsercode(const char* command, const ProgramOptions& options, Context& context, UsercodeChoice& choice);

void RegisterProgramCommand(CLI::App& app, Context& context);

int RunProgram(const ProgramOptions& options, Context& context);

}  // namespace marvolt::cli
