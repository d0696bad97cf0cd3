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
#include <string>

#include "cli/cable_command.h"
#include "control/board_run.h"
#include "control/usercode.h"
#include "util/clock.h"

namespace marvolt::cli {

struct ProgramOptions {
  std::string file;
  CableCommandOptions cable;   // with --no-protect, --verify and --log
  std::string usercode;        // --usercode HEX
  std::string usercodeSerial;  // --usercode-serial START[:STEP]
  std::string counter;         // --counter FILE
};

// What the USERCODE options ask for: a fixed value, or numbers of a series
// from a counter file.
struct UsercodeChoice {
  std::optional<std::uint32_t> fixed;
  std::optional<UsercodeSeries> series;
  std::string counter;
};
// Refused (64, after a line of `command`) when the options do not fit together.
int ChooseUsercode(const char* command, const ProgramOptions& options, Context& context, UsercodeChoice& choice);
// Where the boards' USERCODEs come from; `clock` paces the wait for a locked counter.
UsercodeSupply SupplyOf(const UsercodeChoice& choice, Clock& clock);

void RegisterProgramCommand(CLI::App& app, Context& context);

int RunProgram(const ProgramOptions& options, Context& context);

}  // namespace marvolt::cli
