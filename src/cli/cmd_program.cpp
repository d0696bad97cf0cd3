#include "cli/cmd_program.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/progress_bar.h"
#include "control/session.h"

namespace marvolt::cli {

namespace {

// With --verbose every diagnostic goes to standard output as it comes.
// Without, the lines that say why something failed are kept, so that a
// failed step can show them on standard error; the queue's chatter and the
// echoed script comments are not among them.
class ProgramDiagnostics final : public DiagnosticSink {
 public:
  ProgramDiagnostics(bool verbose, std::ostream& out) : verbose_(verbose), out_(out) {}
  void Write(DiagKind kind, std::string_view text) override {
    if (verbose_) {
      out_.write(text.data(), static_cast<std::streamsize>(text.size()));
      return;
    }
    if (kind == DiagKind::Trace || kind == DiagKind::Comment) return;
    kept_.append(text);
  }
  // Shows what was kept since the last call on `err`, once.
  void ShowKept(std::ostream& err) {
    if (!kept_.empty()) {
      err << kept_;
      if (kept_.back() != '\n') err << '\n';
    }
    kept_.clear();
  }
  void Forget() { kept_.clear(); }

 private:
  bool verbose_;
  std::ostream& out_;
  std::string kept_;
};

}  // namespace

int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err, bool progressBar) {
  ProgramDiagnostics diagnostics(options.verbose, out);
  ProgressBar bar(err);
  ClearingSink sink(diagnostics, bar);
  Session::Made made = Session::Create(options.cable, sink);
  if (!made.session) {
    err << "marvolt-cli program: " << made.error << "\n";
    return kExitUsage;
  }
  Session& session = *made.session;
  ConsoleView view(options.file, out);

  session.OpenFile(view);
  if (view.runEnabled() != true) {
    diagnostics.ShowKept(err);
    err << "marvolt-cli program: " << options.file << " cannot be programmed\n";
    return kExitBadInput;
  }

  diagnostics.Forget();
  if (progressBar) {
    session.SetProgressCallback([&bar](std::uint64_t consumed, std::uint64_t total) {
      std::cout.flush();
      bar.update(consumed, total);
    });
  }
  view.SetBeforePrint([&bar] { bar.clear(); });
  session.RunScript(view);
  bar.clear();
  const std::optional<PlayResult> result = session.flows().lastPlayResult();
  if (!result) {
    err << "marvolt-cli program: the staged script cannot be read\n";
    return kExitBadInput;
  }
  if (*result != kPlaySuccess) diagnostics.ShowKept(err);
  // A dry run on the virtual cable shows what it did and how long the job
  // would take on real hardware; standard output stays the log alone.
  if (session.cable().sim) {
    OstreamSink figures(err);
    session.cable().sim->PrintFigures(figures);
  }
  return *result == kPlaySuccess || *result == kPlayNoCable ? *result : kExitFailure;
}

void RegisterProgramCommand(CLI::App& app) {
  auto options = std::make_shared<ProgramOptions>();
  CLI::App* command = app.add_subcommand("program", "Open a .jed or .svf file and run it, as the window does");
  command->add_option("FILE", options->file, "The .jed fuse map or .svf script")->required();
  command->add_option("--cable", options->cable,
                      "ftdi (first port), ftdi:index=N, ftdi:serial=S, ftdi:desc=TEXT or sim[:DEVICE][,option...]")
      ->capture_default_str();
  command->add_flag("--verbose", options->verbose, "Show the engine's diagnostics on standard output");
  command->callback([options] {
    const int code = RunProgram(*options, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
    std::cout.flush();
    if (code != kExitOk) throw CLI::RuntimeError(code);
  });
}

}  // namespace marvolt::cli
