// Start-up of the window program: the command line, the session for the
// chosen cable, and the main window, run until it closes.
#pragma once

#include <QString>
#include <cstdint>

#include "control/stop_report.h"

namespace marvolt {

// Exit status when no display can be found: 1, as for no cable, since
// nothing can be programmed from here either.
inline constexpr int kExitNoDisplay = 1;

// The log's last line after a signal stopped a run at script line `line`,
// having got as far as `reach`, in the command line's words.
QString InterruptedLine(const RunReach& reach, std::uint32_t line);

// What the window says on standard error when it finds no display.
QString NoDisplayText();

class CMarvoltApp {
 public:
  // The arguments must outlive the object, as main's do.
  CMarvoltApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}

  // Runs the program; returns its exit status: 0 once the window has closed,
  // whatever its result; the usage code for a bad command line or cable spec;
  // kExitNoDisplay without a display; the signal's code when a signal closed
  // it. Help, version and usage errors need no display.
  int InitInstance();

 private:
  int& argc_;
  char** argv_;
};

}  // namespace marvolt
