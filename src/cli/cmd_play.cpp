/*
 * Plays an SVF script or XSVF file over a cable. RunPlay prepares a CableCommand, opens the script
 * or standard input, attaches the progress bar on a terminal and hands the stream to the job's
 * Play. It then turns the outcome into an exit code through Finish.
 */
#include "cli/cmd_play.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "cli/progress_bar.h"
#include "control/exit_codes.h"
#include "util/fd_stream.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

int RunPlay(const PlayOptions& options, DiagnosticSink& sink, Context& context) {
  SteadyClock clock;
  ProgressBar bar(context.err, clock);
  ClearingSink clearing(sink, bar);
  // On a terminal, messages go through the ClearingSink built around the bar; elsewhere they go
  // straight to sink.
  DiagnosticSink& diagnostics = context.terminal ? static_cast<DiagnosticSink&>(clearing) : sink;
  CableCommand command("play", options.cable, context);
  if (const int code = command.Prepare(diagnostics, {options.script}, {}); code != kExitOk) return code;
  std::ifstream file;
  if (options.script != "-") {
    file.open(options.script, std::ios::binary);
    if (!file) {
      command.Say(Format(Tr("cannot open %s: %s"), options.script.c_str(), std::strerror(errno)));
      // Returns without Finish, as Prepare's early return does, with the bad-input code.
      return kExitBadInput;
    }
  }
  // Standard input may keep the run waiting for ever; a signal must still
  // stop it, as it stops a run between statements.
  WakeableInputStream standardInput(STDIN_FILENO, context.signals.fd());
  std::istream& script = options.script == "-" ? static_cast<std::istream&>(standardInput) : file;
  if (context.terminal) {
    auto progress = [&bar](std::uint64_t consumed, std::uint64_t total) {
      // Standard output is flushed first, so the script's buffered output comes before the redrawn
      // bar.
      std::fflush(stdout);
      bar.Update(consumed, total);
    };
    // Both players get the same callback, so progress is shown for either kind of script.
    command.run().player().set_progress_callback(progress);
    command.run().xsvfPlayer().set_progress_callback(progress);
  }
  const Outcome played = command.job().Play(script, options.script);
  // Cleared before the final lines, so they do not land on the bar.
  bar.Clear();
  if (played) return command.Finish(kExitOk, sink, {});
  const Refusal& refusal = played.refusal();
  // An interrupted run's text goes after "interrupted"; what the player
  // refused it has said itself.
  if (refusal.kind != RefusalKind::Interrupted && !refusal.text.empty()) command.Say(refusal.text);
  return command.Finish(ExitCodeOf(refusal), sink, refusal.text);
}

void RegisterPlayCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* command = app.add_subcommand("play", Tr("Play an SVF script or XSVF file over the cable"));
  command->add_option("SCRIPT", options->script, Tr("The SVF script or XSVF file to play (- for standard input)"))
      ->required();
  AddCableOptions(*command, options->cable,
                  Tr("Fewer USB round trips: large writes, answers read when the chip's buffer fills (the script's "
                     "own FREQUENCY lines stay)"));
  command->callback([options, &context] {
    StdoutDiagnostics out(context.signals);
    Finish([&] { return RunPlay(*options, out, context); });
  });
}

}  // namespace marvolt::cli
