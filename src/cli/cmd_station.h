// marvolt-cli station FILE: a production station on the cable. It waits for
// a board, programs it as `program` does when the file's device sits at the
// job's position (refuses it otherwise), shows the verdict, writes the
// board's log row, waits until the board is taken out and begins again,
// until --count boards are done or a signal comes; then its totals. Exit 0
// when every board passed, 2 when one did not, 73 when a log row could not
// be written, 128 + the signal after a signal.
#pragma once

#include <cstdint>

#include "cli/cmd_program.h"

namespace marvolt::cli {

struct StationOptions {
  ProgramOptions program;
  long long count = 0;  // --count N; 0: until a signal
};

void RegisterStationCommand(CLI::App& app, Context& context);

int RunStation(const StationOptions& options, Context& context);

}  // namespace marvolt::cli
