// Start-up of the window program: the command line, the session for the
// chosen cable, and the main window, run until it closes.
#pragma once

namespace marvolt {

class CMarvoltApp {
 public:
  // The arguments must outlive the object, as main's do.
  CMarvoltApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}

  // Runs the program; returns its exit status: 0 once the window has closed,
  // whatever its result; the usage code for a bad command line or cable spec.
  // Help, version and usage errors need no display.
  int InitInstance();

 private:
  int& argc_;
  char** argv_;
};

}  // namespace marvolt
