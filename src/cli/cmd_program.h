// marvolt-cli program FILE [--cable SPEC] [--verbose]: the window's two
// actions from the command line. FILE is opened as the open button would
// open it (a .jed is converted, a .svf copied) and the staged script is run.
// Standard output gets the message log line by line; the exit code is the
// run's result (0, 1, 2), 3 when the open refuses the file or stages
// nothing, 64 for usage errors.
#pragma once

#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace marvolt::cli {

struct ProgramOptions {
  std::string file;
  std::string cable = "ftdi";
  bool verbose = false;  // the engine's diagnostics to standard output
};

void RegisterProgramCommand(CLI::App& app);

// The whole command; a progress bar on `err` when `progressBar`.
int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err, bool progressBar);

}  // namespace marvolt::cli
