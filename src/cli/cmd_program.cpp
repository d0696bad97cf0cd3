#include "cli/cmd_program.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/console_view.h"
#include "cli/progress_bar.h"
#include "cli/run_report.h"
#include "control/programming_flows.h"
#include "control/exit_codes.h"
#include "control/session.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

// With --verbose every diagnostic goes to standard output as it comes.
// Without, the lines that say why something failed are kept, so that a
// failed step can show them on standard error; the queue's chatter and the
// echoed script comments are not among them.
class ProgramDiagnostics final : public DiagnosticSink {
 public:
  ProgramDiagnostics(bool verbose, std::ostream& out, SignalWatch& signals)
      : verbose_(verbose), out_(out), signals_(signals) {}
  // Shows what was kept since the last call on `err`, once.
  void ShowKept(std::ostream& err) {
    if (!kept_.empty()) {
      err << kept_;
      if (kept_.back() != '\n') err << '\n';
    }
    kept_.clear();
  }
  void Forget() { kept_.clear(); }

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
};

int OpenFailure(const ProgrammingFlows& flows, ProgramDiagnostics& diagnostics, const ProgramOptions& options,
                Context& context) {
  const OpenOutcome outcome = flows.lastOpen().value_or(OpenOutcome::Refused);
  // The reason of a refused file is the one line: what the reader said is
  // in it already.
  const bool refused = outcome != OpenOutcome::WriteFailed && outcome != OpenOutcome::Interrupted;
  if (refused && !flows.openError().empty()) {
    diagnostics.Forget();
  } else {
    diagnostics.ShowKept(context.err);
  }
  switch (outcome) {
    case OpenOutcome::WriteFailed:
      return kExitCantCreate;
    case OpenOutcome::Interrupted:
      return Interrupted(context, Tr(": nothing was sent to the device"));
    default:
      if (flows.openError().empty()) {
        context.err << "marvolt-cli program: " << Format(Tr("%s cannot be programmed\n"), options.file.c_str());
      } else {
        context.err << "marvolt-cli program: "
                    << Format(Tr("%s cannot be programmed: %s\n"), options.file.c_str(), flows.openError().c_str());
      }
      return kExitBadInput;
  }
}

}  // namespace

int RunProgram(const ProgramOptions& options, Context& context) {
  if (options.file == "-") {
    context.err << "marvolt-cli program: " << Tr("program takes a file name, not -: a run needs a file to stage") << "\n";
    return kExitUsage;
  }
  ProgramDiagnostics diagnostics(options.cable.verbose, context.out, context.signals);
  SteadyClock clock;
  ProgressBar bar(context.err, clock);
  ClearingSink sink(diagnostics, bar);
  CableCommand command("program", options.cable, context);
  if (const int code = command.Prepare(sink, {options.file}, {}); code != kExitOk) return code;
  Session& session = command.job().Programming();
  // Standard error carries why a run failed; the log on standard output stays the window's.
  session.flows().SetReasonsInLog(false);
  ConsoleView view(options.file, context.out, context.err, context.signals);
  view.SetBeforePrint([&bar] { bar.clear(); });

  session.OpenFile(view);
  if (session.flows().lastOpen() != OpenOutcome::Staged) return OpenFailure(session.flows(), diagnostics, options, context);

  diagnostics.Forget();
  if (context.terminal) {
    session.SetProgressCallback([&bar, &context](std::uint64_t consumed, std::uint64_t total) {
      context.out.flush();
      bar.update(consumed, total);
    });
  }
  session.RunScript(view);
  bar.clear();
  // The title is free for other runs once this one is over.
  session.flows().ReleaseStaged();
  const PlayResult result = session.flows().lastPlayResult().value_or(PlayResult::Failure);
  if (result != PlayResult::Success && result != PlayResult::Interrupted) diagnostics.ShowKept(context.err);
  // A dry run on the virtual cable shows what it did and how long the job
  // would take on real hardware; standard output stays the log alone.
  OstreamSink figures(context.err);
  return command.Finish(ExitCodeOf(result), figures, StoppedAt(command.run().player()));
}

void RegisterProgramCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ProgramOptions>();
  CLI::App* command = app.add_subcommand("program", Tr("Open a .jed or .svf file and run it, as the window does"));
  command->add_option("FILE", options->file, Tr("The .jed fuse map or .svf script"))->required();
  command->add_flag("--verbose", options->cable.verbose, Tr("Show the engine's diagnostics on standard output"));
  AddCableOptions(*command, options->cable,
                  Tr("The maker's minimum waits (FREQUENCY 1E6 HZ) and few USB round trips. This gives up the 2x "
                     "margin of the waits: an aged XC9500 that needs 2 s to erase then fails its erase check (2); "
                     "program it without --fast"));
  command->add_flag("--no-protect", options->cable.noProtect, Tr("Leave the device readable: no read-protect pass"));
  command->add_flag("--verify", options->cable.verify, Tr("XC9500: read every byte back after programming"));
  command->callback([options, &context] { Finish([&] { return RunProgram(*options, context); }); });
}

}  // namespace marvolt::cli
