#include "cli/cmd_station.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "cli/console_view.h"
#include "cli/run_report.h"
#include "cli/several_cables.h"
#include "control/board_run.h"
#include "control/exit_codes.h"
#include "control/file_kind.h"
#include "control/programming_flows.h"
#include "control/session.h"
#include "control/station.h"
#include "control/usercode.h"
#include "util/i18n.h"
#include "util/sha256.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

constexpr const char* kCommand = "station";

// The verdict on standard output: on a terminal with the bell, green or red.
// Standard output on a terminal shows control bytes escaped, so these go
// past it, straight to the terminal.
void ShowVerdict(const BoardVerdict& verdict, std::ostream& out, bool terminal) {
  const std::string text = FormatVerdict(verdict);
  if (!terminal) {
    out << text << "\n";
    out.flush();
    return;
  }
  out.flush();
  const std::string bytes = std::string("\a") + (verdict.passed() ? "\033[32m" : "\033[1;31m") + text + "\033[0m\n";
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
}
// What a board programmed on this cable came to, as the station counts it.
BoardOutcome OutcomeOf(const BoardRun& board, LogRow& row, const Context& context, CableRun& run) {
  BoardOutcome outcome;
  if (!board.ran()) {
    const Refusal& refusal = *board.refusal;
    const bool interrupted = board.reached == BoardRun::Step::Open && refusal.kind == RefusalKind::Interrupted;
    outcome.ending = {refusal.kind};
    outcome.reason = interrupted ? std::string(Tr("interrupted")) + refusal.text : refusal.text;
    // A supply or a file that fails now would fail every board after.
    if (!interrupted) outcome.endStation = Refuse(refusal.kind, outcome.reason);
    row.reason = outcome.reason;
    return outcome;
  }
  const PlayResult result = board.result;
  outcome.ending = EndingOf(result);
  // This cable's station cannot go on without its cable.
  if (IsUnplugged(result)) outcome.endStation = Refuse(RefusalKindOf(result), row.reason);
  if (result == PlayResult::Interrupted) {
    // The signal's own code, as the command ends with it.
    outcome.ending.signal = context.signals.StopSignal();
    row.reason = std::string(Tr("interrupted")) + StoppedAt(run.player());
  }
  outcome.reason = row.reason;
  return outcome;
}

// The code the station ends with, after what its end says.
int EndCode(const StationResult& ran, const CableCommand& command) {
  int code = ran.totals.failed == 0 ? kExitOk : kExitFailure;
  switch (ran.end) {
    case StationEnd::Count:
      break;
    case StationEnd::Stopped:
      code = kExitInterrupted;
      break;
    case StationEnd::LogFailed: {
      command.Say(ran.refusal->text);
      std::string row = ran.unwrittenRow;
      while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.pop_back();
      command.Say(Format(Tr("the log row not written: %s"), row.c_str()));
      code = kExitCantCreate;
      break;
    }
    case StationEnd::Refused:
      command.Say(ran.refusal->text);
      code = ExitCodeOf(*ran.refusal);
      break;
  }
  return code;
}

// The station on one cable. One of several stations (a cable each) shares
// the count of boards `shared`, stages under a title of its own (after
// `titleSuffix`), tells its verdicts through its context's report, and
// leaves its totals in `totalsOut`.
int RunStationOn(const StationOptions& options, Context& context, std::atomic<std::uint64_t>* shared,
                 const std::string& titleSuffix, StationTotals* totalsOut) {
  const ProgramOptions& program = options.program;
  UsercodeChoice usercode;
  if (const int code = ChooseUsercode(kCommand, program, context, usercode); code != kExitOk) return code;
  KeptDiagnostics diagnostics(program.cable.verbose, context.out, context.signals);
  CableCommand command(kCommand, program.cable, context);
  if (const int code = command.Prepare(diagnostics, {program.file}, {}); code != kExitOk) return code;
  command.KeepNoRow();
  const Job& job = command.job().job();
  Session& session = command.job().Programming();
  // Standard error carries why a board failed; the log on standard output stays the window's.
  session.flows().SetReasonsInLog(false);
  ConsoleView view(program.file, context.out, context.err, context.signals);
  view.SetTitleSuffix(titleSuffix);
  OstreamSink figures(context.err);

  // The file is staged once before any board comes: a file that cannot be
  // programmed stops the station at once, and its device is the one looked for.
  if (const Outcome opened = session.flows().Open(view); !opened) {
    diagnostics.ShowKept(context.err);
    const Refusal& refusal = opened.refusal();
    if (refusal.kind != RefusalKind::Interrupted) {
      command.Say(refusal.text.empty()
                      ? Format(Tr("%s cannot be programmed"), program.file.c_str())
                      : Format(Tr("%s cannot be programmed: %s"), program.file.c_str(), refusal.text.c_str()));
    }
    return command.Finish(ExitCodeOf(refusal), figures, Tr(": nothing was sent to the device"));
  }
  const DeviceEntry* device = FindDevice(session.flows().fileDevice());
  session.flows().ReleaseStaged();

  LogRow base;
  base.file = program.file;
  base.speed = job.speed;
  if (command.log() != nullptr) base.sha256 = Sha256OfFile(program.file).value_or(std::string());
  UsercodeSupply supply(usercode, command.clock());
  // One of several cables shows its verdicts on its line, not on standard output.
  const bool terminal = context.report == nullptr && isatty(STDOUT_FILENO) != 0;

  BoardSteps steps;
  steps.named = program.file;
  steps.readBack = true;
  steps.say = [&command](const std::string& line) { command.Say(line); };
  steps.beforeRun = [&diagnostics] { diagnostics.Forget(); };
  steps.failed = [&] {
    diagnostics.ShowKept(context.err);
    return diagnostics.LastShownLine();
  };
  Station::Faces faces;
  faces.waiting = [&context] {
    context.out << Tr("Waiting for a board...") << "\n";
    context.out.flush();
  };
  faces.program = [&](const StationBoard&, LogRow& row) {
    diagnostics.Forget();
    const BoardRun board = command.job().ProgramBoard(view, supply, steps, row);
    return OutcomeOf(board, row, context, command.run());
  };
  faces.verdict = [&context, terminal](const BoardVerdict& verdict) {
    ShowVerdict(verdict, context.out, terminal);
    if (context.report != nullptr) context.report->SetState(FormatVerdict(verdict), verdict.passed());
  };

  Station station(command.job(), device, std::move(faces));
  station.SetCount(static_cast<std::uint64_t>(options.count), shared);
  station.SetLog(command.log(), base);
  const StationResult ran = station.Run();
  if (totalsOut != nullptr) *totalsOut = ran.totals;

  context.out << Format(Tr("Totals: %s"), FormatStationTotals(ran.totals).c_str()) << "\n";
  context.out.flush();
  int code = EndCode(ran, command);
  if (code == kExitInterrupted) command.ExpectStop();
  code = command.Finish(code, figures, Tr(": the station stopped"));
  if (context.report != nullptr) {
    // The summary's row of this cable: its boards, not the last line it wrote.
    context.report->device = device != nullptr ? std::string(device->name) : std::string();
    context.report->reason = FormatStationTotals(ran.totals);
  }
  return code;
}

// A station per cable, all at once, the boards counted over all of them;
// then the totals of all.
int RunStationOnSeveral(const StationOptions& options, Context& context) {
  std::vector<std::string> specs;
  if (const int code = ListSeveralCables(kCommand, options.program.cable, context, specs); code != kExitOk) {
    return code;
  }
  std::atomic<std::uint64_t> taken{0};
  std::vector<StationTotals> totals(specs.size());
  const int code =
      RunOnSeveralCables(kCommand, options.program.cable, specs, context,
                         [&](std::size_t number, const CableCommandOptions& cable, Context& own) {
                           StationOptions one = options;
                           one.program.cable = cable;
                           return RunStationOn(one, own, &taken, "-" + std::to_string(number), &totals[number - 1]);
                         });
  StationTotals all;
  for (const StationTotals& each : totals) {
    all.passed += each.passed;
    all.failed += each.failed;
    // The stations run at once: the batch lasts as long as the longest.
    all.elapsed = std::max(all.elapsed, each.elapsed);
  }
  context.out << Format(Tr("Totals: %s"), FormatStationTotals(all).c_str()) << "\n";
  context.out.flush();
  return code;
}

}  // namespace

int RunStation(const StationOptions& options, Context& context) {
  if (options.program.file == "-") {
    context.err << "marvolt-cli station: " << Tr("station takes a file name, not -: a run needs a file to stage")
                << "\n";
    return kExitUsage;
  }
  if (options.count < 0) {
    context.err << "marvolt-cli station: " << Tr("--count takes a number of boards, 0 for no limit") << "\n";
    return kExitUsage;
  }
  StationOptions given = options;
  if (!OneCable(given.program.cable)) return RunStationOnSeveral(given, context);
  return RunStationOn(given, context, nullptr, {}, nullptr);
}

void RegisterStationCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<StationOptions>();
  ProgramOptions& program = options->program;
  CLI::App* command = app.add_subcommand(
      "station", Tr("Program board after board: wait for each, program it, show the verdict, wait for its removal"));
  command->add_option("FILE", program.file, Tr("The .jed fuse map, .svf script or .xsvf file"))->required();
  command->add_flag("--verbose", program.cable.verbose, Tr("Show the engine's diagnostics on standard output"));
  AddCableOptions(*command, program.cable,
                  Tr("The maker's minimum waits (FREQUENCY 1E6 HZ) and few USB round trips. This gives up the 2x "
                     "margin of the waits: an aged XC9500 that needs 2 s to erase then fails its erase check (2); "
                     "program it without --fast"),
                  ChainOptions::PositionAndIrLengths, CableCount::Several);
  command->add_flag("--no-protect", program.cable.noProtect, Tr("Leave the device readable: no read-protect pass"));
  command->add_flag("--verify", program.cable.verify, Tr("XC9500: read every byte back after programming"));
  AddLogOption(*command, program.cable);
  NotEmpty(command->add_option("--usercode", program.usercode.value,
                               Tr("Set the device's 32-bit USERCODE to HEX (exactly 8 hex digits) before the script is "
                                  "written; a USERCODE the file holds is replaced")));
  command->add_option("--usercode-serial", program.usercode.serial,
                      Tr("START[:STEP] (decimal, or hex with 0x): give each board the next USERCODE of the series "
                         "from a counter file shared by every run; a failed board's number is given out again"));
  command->add_option("--counter", program.usercode.counter,
                      Tr("The counter file of --usercode-serial (default: beside the log, FILE.counter for "
                         "--log FILE.csv)"));
  command->add_option("--count", options->count, Tr("Stop after N boards (0, the default: until Ctrl-C)"));
  command->callback([options, &context] { Finish([&] { return RunStation(*options, context); }); });
}

}  // namespace marvolt::cli
