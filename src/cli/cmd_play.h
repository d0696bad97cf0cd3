// marvolt-cli play SCRIPT.svf: plays an SVF script over a cable. The exit
// code is the player's result (0, 1, 2), 3 when the script cannot be read,
// 64 for usage errors, 73 when the trace or the dump cannot be written, 128 +
// the signal when interrupted. On the virtual cable the figures follow the
// run, and recorded device-side or host-side errors make it fail.
#pragma once

#include <string>

#include "cli/cable_command.h"

namespace marvolt::cli {

struct PlayOptions {
  std::string script;
  CableCommandOptions cable;
};

void RegisterPlayCommand(CLI::App& app, Context& context);

// The whole command: diagnostics to `sink`, refusals to the context's err.
int RunPlay(const PlayOptions& options, DiagnosticSink& sink, Context& context);

}  // namespace marvolt::cli
