// marvolt-cli play SCRIPT.svf [--cable SPEC] [--trace FILE] [--sim-dump OUT.jed]:
// plays an SVF script over a cable; the exit code is the player's result (0,
// 1, 2), 3 when the script cannot be read, 64 for usage errors, 73 when the
// trace or the dump cannot be written. On the virtual cable the figures follow
// the run, and recorded device-side or host-side errors make it fail.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "control/cable_factory.h"
#include "svf/svf_player.h"
#include "util/diag.h"

namespace CLI {
class App;
}

namespace marvolt::cli {

struct PlayOptions {
  std::string script;
  std::string cable = "ftdi";
  std::string trace;    // empty: no trace
  std::string simDump{};  // empty: no dump of the virtual device's fuses
};

void RegisterPlayCommand(CLI::App& app);

// The whole command: diagnostics to `sink`, refusals to `err`; a progress
// bar on `err` when `progress_bar`.
int RunPlay(const PlayOptions& options, DiagnosticSink& sink, std::ostream& err, bool progress_bar);

// Plays `script` over a cable already made.
PlayResult PlayOverCable(Cable& cable, std::istream& script, DiagnosticSink& sink,
                         const SvfPlayer::ProgressCallback& progress);

}  // namespace marvolt::cli
