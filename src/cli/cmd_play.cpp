#include "cli/cmd_play.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "cli/progress_bar.h"
#include "cli/run_report.h"
#include "control/cable_run.h"
#include "control/exit_codes.h"

namespace marvolt::cli {

int RunPlay(const PlayOptions& options, DiagnosticSink& sink, Context& context) {
  if (NotAFile(context, "play", options.script)) return kExitBadInput;
  if (IsOneOfTheInputs(context, "play", "--trace", options.trace, {options.script}) ||
      IsOneOfTheInputs(context, "play", "--sim-dump", options.simDump, {options.script})) {
    return kExitUsage;
  }
  RunOptions runOptions;
  runOptions.cable = options.cable;
  runOptions.fast = options.fast;
  runOptions.trace = options.trace;
  if (CableOrError probe = MakeCable(options.cable, nullptr); probe.cable && !probe.cable->sim && !options.simDump.empty()) {
    context.err << "marvolt-cli play: --sim-dump needs the virtual cable (--cable sim...)\n";
    return kExitUsage;
  }
  std::ifstream script(options.script, std::ios::binary);
  if (!script) {
    context.err << "marvolt-cli play: cannot open " << options.script << ": " << std::strerror(errno) << "\n";
    return kExitBadInput;
  }

  SimDump dump;
  if (!dump.Prepare(options.simDump, context, "play")) return kExitCantCreate;
  SteadyClock clock;
  ProgressBar bar(context.err, clock);
  ClearingSink clearing(sink, bar);
  DiagnosticSink& diagnostics = context.terminal ? static_cast<DiagnosticSink&>(clearing) : sink;
  CableRun::Made made = CableRun::Create(runOptions, diagnostics, &context.signals);
  if (!made.run) {
    context.err << "marvolt-cli play: " << made.error << "\n";
    return made.exitCode;
  }
  CableRun& run = *made.run;
  if (context.terminal) {
    run.player().set_progress_callback([&bar](std::uint64_t consumed, std::uint64_t total) {
      std::fflush(stdout);
      bar.update(consumed, total);
    });
  }
  const PlayResult result = run.Play(script);
  bar.clear();
  if (run.cable().sim) run.cable().sim->PrintFigures(sink);
  return FinishRun(run, ExitCodeOf(result), dump, context, "play", run.player().stopped_line());
}

void RegisterPlayCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* command = app.add_subcommand("play", "Play an SVF script over the cable");
  command->add_option("SCRIPT", options->script, "The SVF script to play")->required();
  command->add_option("--cable", options->cable, CableOptionHelp());
  command->add_option("--trace", options->trace, "Write every byte moved through the port to FILE");
  command->add_option("--sim-dump", options->simDump,
                      "After a run on the virtual cable, write its device's fuses to OUT.jed");
  command->add_flag("--fast", options->fast, "Fewer USB round trips: large writes, answers read when the chip's buffer fills");
  command->callback([options, &context] {
    StdoutDiagnostics out(context.signals);
    Finish([&] { return RunPlay(*options, out, context); });
  });
}

}  // namespace marvolt::cli
