/*
 * Implements the program command. RunProgram refuses "-" and then runs either one cable through
 * RunProgramOn or several cables through RunProgramOnSeveral. RunProgramOn prepares a CableCommand
 * and wires the kept diagnostics, the progress bar and a ConsoleView into a BoardSteps. It hands
 * these to the job's ProgramBoard and turns the BoardRun into an exit code and a log row. With
 * several cables and no USERCODE, one ProgrammingFlows stages the file once, using a player that
 * plays nothing. Every cable then plays that borrowed script, and the staged script is released
 * only after all cables return.
 */
#include "cli/cmd_program.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <sstream>

#include "cli/console_view.h"
#include "cli/progress_bar.h"
#include "cli/run_report.h"
#include "cli/several_cables.h"
#include "control/board_run.h"
#include "control/exit_codes.h"
#include "control/file_kind.h"
#include "control/log_identity.h"
#include "control/programming_flows.h"
#include "control/session.h"
#include "control/usercode.h"
#include "util/i18n.h"
#include "util/sha256.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

// A file that was not staged: what the command says and ends with.
int OpenFailure(const Refusal& refusal, KeptDiagnostics& diagnostics, const std::string& file, Context& context,
                LogRow& row) {
  // The reason is set before the switch, so every kind leaves the refusal's text in the row;
  // Interrupted then replaces it with a prefixed form.
  row.reason = refusal.text;
  // The reason of a refused file is the one line: what the reader said is
  // in it already.
  if (refusal.kind == RefusalKind::BadInput && !refusal.text.empty()) {
    diagnostics.Forget();
  } else {
    // Any other refusal, and a bad input with no text, shows the kept diagnostics on standard
    // error, since they are then the only explanation.
    diagnostics.ShowKept(context.err);
  }
  switch (refusal.kind) {
    // A file that cannot be created ends with its code and without the "cannot be programmed"
    // line.
    case RefusalKind::CannotCreate:
      return ExitCodeOf(refusal);
    case RefusalKind::Interrupted:
      // The row gets the translated "interrupted" prefix, and the exit code comes from Interrupted
      // instead of ExitCodeOf.
      row.reason = std::string(Tr("interrupted")) + refusal.text;
      return Interrupted(context, refusal.text);
    default:
      // An empty refusal text picks the shorter message, so no dangling colon is printed.
      if (refusal.text.empty()) {
        context.err << "marvolt-cli program: " << Format(Tr("%s cannot be programmed\n"), file.c_str());
      } else {
        context.err << "marvolt-cli program: "
                    << Format(Tr("%s cannot be programmed: %s\n"), file.c_str(), refusal.text.c_str());
      }
      return ExitCodeOf(refusal);
  }
}

}  // namespace

// On a parse refusal it prints one line naming `command` and returns the refusal's code; `choice`
// is written only after every check has passed.
int ChooseUsercode(const char* command, const ProgramOptions& options, Context& context, UsercodeChoice& choice) {
  Result<UsercodeChoice> chosen = ParseUsercodeChoice(options.usercode, options.file, options.cable.log);
  if (!chosen) {
    context.err << "marvolt-cli " << command << ": " << chosen.refusal().text << "\n";
    return ExitCodeOf(chosen.refusal());
  }
  // The same file under two names: only the file system tells.
  if (chosen->series &&
      IsAnotherOutput(context, command, {"--counter", chosen->counter}, {"--log", options.cable.log})) {
    // A series whose counter and log turn out to be one file ends as a usage error, and `choice`
    // is left as it was.
    return kExitUsage;
  }
  choice = std::move(chosen).value();
  return kExitOk;
}

namespace {

// The run on one cable. `shared`: the script another flows staged, played
// here as it stands (several cables, one script); otherwise this run stages
// its own, named after the file's title and `titleSuffix`.
int RunProgramOn(const ProgramOptions& options, Context& context, const ProgrammingFlows* shared,
                 const std::string& titleSuffix) {
  UsercodeChoice usercode;
  // A borrowed script comes only when no USERCODE was asked for, so the choice stays default and
  // the options are not parsed again for each cable.
  if (shared == nullptr) {
    if (const int code = ChooseUsercode("program", options, context, usercode); code != kExitOk) return code;
  }
  KeptDiagnostics diagnostics(options.cable.verbose, context.out, context.signals);
  SteadyClock clock;
  ProgressBar bar(context.err, clock);
  ClearingSink sink(diagnostics, bar);
  CableCommand command("program", options.cable, context);
  if (const int code = command.Prepare(sink, {options.file}, {}); code != kExitOk) return code;
  LogRow& row = command.row();
  row.file = options.file;
  // The file is hashed only when a log will get the row; a file that cannot be read leaves the
  // hash empty instead of failing the run.
  if (command.log() != nullptr) row.sha256 = Sha256OfFile(options.file).value_or(std::string());
  UsercodeSupply supply(usercode, command.clock());
  Session& session = command.job().Programming();
  // Standard error carries why a run failed; the log on standard output stays the window's.
  session.flows().SetReasonsInLog(false);
  ConsoleView view(options.file, context.out, context.err, context.signals);
  // The bar is cleared before the view prints log lines, so the progress line and the log never
  // share a line.
  view.SetBeforePrint([&bar] { bar.Clear(); });
  view.SetTitleSuffix(titleSuffix);
  // Progress goes to the several-cables report when there is one, otherwise to the bar on a
  // terminal only; with neither, no callback is set.
  if (context.report != nullptr) {
    CableReport& report = *context.report;
    session.SetProgressCallback([&report](std::uint64_t consumed, std::uint64_t total) {
      report.total = total;
      report.done = consumed;
    });
  } else if (context.terminal) {
    session.SetProgressCallback([&bar, &context](std::uint64_t consumed, std::uint64_t total) {
      // Flushing standard output first keeps the log lines already written ahead of the bar
      // redrawn on standard error.
      context.out.flush();
      bar.Update(consumed, total);
    });
  }

  BoardSteps steps;
  // A borrowed script is played as it stands; otherwise this run opens and stages `named` itself.
  steps.file = shared != nullptr ? BoardSteps::File::Borrowed : BoardSteps::File::Open;
  steps.borrowed = shared;
  steps.named = options.file;
  // Read back is asked for only when something records the outcome: a log or a report.
  steps.readBack = command.log() != nullptr || context.report != nullptr;
  steps.say = [&](const std::string& line) {
    bar.Clear();
    command.Say(line);
  };
  // What opening and staging kept is dropped before the run, so a failed run shows only its own
  // lines.
  steps.beforeRun = [&diagnostics] { diagnostics.Forget(); };
  steps.failed = [&] {
    bar.Clear();
    diagnostics.ShowKept(context.err);
    // The failed hook returns the last line it showed, for ProgramBoard to use.
    return diagnostics.LastShownLine();
  };
  const BoardRun board = command.job().ProgramBoard(view, supply, steps, row);
  bar.Clear();
  // A failure at the USERCODE step is recorded as a plain refusal, without OpenFailure's messages.
  if (board.reached == BoardRun::Step::Usercode) return command.Record(command.Refused(*board.refusal));
  // Any other board that did not run stopped before playing, so OpenFailure prints the message and
  // picks the code, and Record keeps the row.
  if (!board.ran()) return command.Record(OpenFailure(*board.refusal, diagnostics, options.file, context, row));
  // A dry run on the virtual cable shows what it did and how long the job
  // would take on real hardware; standard output stays the log alone.
  OstreamSink figures(context.err);
  // Finish gets the play result's code and where the player stopped.
  return command.Finish(ExitCodeOf(board.result), figures, StoppedAt(command.run().player()));
}

// A player for flows that only stage: the cables' own flows play.
class NoPlayer final : public ScriptPlayer {
 public:
  // Returns a default outcome without reading the stream: staging flows never play here.
  ScriptOutcome PlayScript(std::istream&, const ScriptJob&) override { return {}; }
};

// Every cable at once: one staged script for all, the title locked once;
// with a USERCODE each cable stages a script of its own ("-<n>" after the
// title), with its own number.
int RunProgramOnSeveral(const ProgramOptions& options, Context& context) {
  std::vector<std::string> specs;
  if (const int code = ListSeveralCables("program", options.cable, context, specs); code != kExitOk) return code;
  UsercodeChoice usercode;
  // The USERCODE is chosen once for all cables, after the cables are listed.
  if (const int code = ChooseUsercode("program", options, context, usercode); code != kExitOk) return code;
  auto each = [&options](const CableCommandOptions& cable) {
    ProgramOptions one = options;
    one.cable = cable;
    return one;
  };
  // With a USERCODE each cable stages its own script; for example, cable 2 stages under the file's
  // title followed by "-2".
  if (usercode.fixed || usercode.series) {
    return RunOnSeveralCables("program", options.cable, specs, context,
                              [&](std::size_t number, const CableCommandOptions& cable, Context& own) {
                                return RunProgramOn(each(cable), own, nullptr, "-" + std::to_string(number));
                              });
  }
  // The script options come from a job built on the first cable's spec, and the one staged script
  // then serves every cable.
  JobOptions first = options.cable;
  first.cable = specs.front();
  const Result<Job> job = ParseJob(first);
  if (!job) return kExitUsage;  // checked with the cables already
  if (NotAFile(context, "program", options.file)) return kExitBadInput;
  KeptDiagnostics diagnostics(false, context.out, context.signals);
  NoPlayer none;
  SteadyClock clock;
  ProgrammingFlows staging(none, diagnostics, clock, &context.signals);
  staging.SetScriptOptions(job->scriptOptions());
  // The view's log goes to a string stream, so staging writes nothing to standard output; only its
  // errors reach standard error.
  std::ostringstream opened;
  ConsoleView view(options.file, opened, context.err, context.signals);
  if (const Outcome opened = staging.Open(view); !opened) {
    LogRow row;
    // A local row: nothing is recorded for a file that fails before any cable runs.
    return OpenFailure(opened.refusal(), diagnostics, options.file, context, row);
  }
  const int code = RunOnSeveralCables("program", options.cable, specs, context,
                                      [&](std::size_t, const CableCommandOptions& cable, Context& own) {
                                        return RunProgramOn(each(cable), own, &staging, {});
                                      });
  // Released only after every cable has returned, since each one played the staged script in
  // place.
  staging.ReleaseStaged();
  return code;
}

}  // namespace

int RunProgram(const ProgramOptions& given, Context& context) {
  // A run stages from a named file, so standard input is refused as a usage error.
  if (given.file == "-") {
    context.err << "marvolt-cli program: " << Tr("program takes a file name, not -: a run needs a file to stage")
                << "\n";
    return kExitUsage;
  }
  ProgramOptions options = given;
  // More than one cable goes to the shared-script path.
  if (!OneCable(options.cable)) return RunProgramOnSeveral(options, context);
  return RunProgramOn(options, context, nullptr, {});
}

void RegisterProgramCommand(CLI::App& app, Context& context) {
  // The options live in a shared_ptr that the callback captures, so they outlive this function
  // until CLI11 runs the command.
  auto options = std::make_shared<ProgramOptions>();
  CLI::App* command =
      app.add_subcommand("program", Tr("Open a .jed, .svf or .xsvf file and run it, as the window does"));
  command->add_option("FILE", options->file, Tr("The .jed fuse map, .svf script or .xsvf file"))->required();
  command->add_flag("--verbose", options->cable.verbose, Tr("Show the engine's diagnostics on standard output"));
  AddCableOptions(*command, options->cable,
                  Tr("The maker's minimum waits (FREQUENCY 1E6 HZ) and few USB round trips. This gives up the 2x "
                     "margin of the waits: an aged XC9500 that needs 2 s to erase then fails its erase check (2); "
                     "program it without --fast"),
                  ChainOptions::PositionAndIrLengths, CableCount::Several);
  command->add_flag("--no-protect", options->cable.noProtect, Tr("Leave the device readable: no read-protect pass"));
  command->add_flag("--verify", options->cable.verify, Tr("XC9500: read every byte back after programming"));
  AddLogOption(*command, options->cable);
  NotEmpty(command->add_option("--usercode", options->usercode.value,
                               Tr("Set the device's 32-bit USERCODE to HEX (exactly 8 hex digits) before the script is "
                                  "written; a USERCODE the file holds is replaced")));
  command->add_option("--usercode-serial", options->usercode.serial,
                      Tr("START[:STEP] (decimal, or hex with 0x): give each board the next USERCODE of the series "
                         "from a counter file shared by every run; a failed board's number is given out again"));
  command->add_option("--counter", options->usercode.counter,
                      Tr("The counter file of --usercode-serial (default: beside the log, FILE.counter for "
                         "--log FILE.csv)"));
  command->callback([options, &context] { Finish([&] { return RunProgram(*options, context); }); });
}

}  // namespace marvolt::cli
