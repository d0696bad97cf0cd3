// The end of every command that ran something over a cable: the virtual
// cable's figures and dump, the trace, a stop request, and the exit code.
#pragma once

#include <string>

#include "cli/support.h"
#include "control/cable_run.h"

namespace marvolt::cli {

// The file the virtual device's fuses go to after the run, made before it
// so that a place that cannot be written stops the command before anything
// is sent.
class SimDump {
 public:
  // False, with a line on standard error, when `path` cannot be written.
  [[nodiscard]] bool Prepare(const std::string& path, const Context& context, const char* command);
  // Writes the fuses; false, with a line on standard error, when it cannot.
  [[nodiscard]] bool Write(CableRun& run, const Context& context, const char* command);

 private:
  AtomicFile file_;
};

// Exit code of a player's result; 0 for success.
int ExitCodeOf(PlayResult result);

// What is left to do after a run with `code`: the trace file and the dump
// (a failure to write them turns a success into 73), and the message of a
// stop request. Returns the final exit code.
int FinishRun(CableRun& run, int code, SimDump& simDump, const Context& context, const char* command,
              std::uint32_t stoppedLine);

// "interrupted at line N: the device is not programmed completely ..."
std::string StoppedAt(std::uint32_t line);

}  // namespace marvolt::cli
