// The command line of the window program: `marvolt [--cable SPEC] ... [FILE]`.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "control/job.h"

namespace marvolt {

struct WindowOptions {
  std::string cable = "ftdi";  // the real cable unless told otherwise
  std::string pins;            // --pins for a cable of no row of the cable table, or empty
  bool fast = false;           // the maker's minimum waits and few USB round trips
  bool noProtect = false;      // JED files are programmed without read protection
  bool verify = false;         // XC9500: a verify pass after programming
  std::string position;        // a position of the chain, "auto", or empty
  std::string irLengths;       // L1,L2,... for --position
  std::string maxTck;          // the highest TCK in Hz, or empty; the command line's alone
  QString file;                // opened at start as the open button would; empty for none
};

struct ParsedArguments {
  enum class Outcome { Run, Exit };
  Outcome outcome = Outcome::Run;
  int exitCode = 0;  // for Exit: 0 after help or version, the usage code after an error
  QString message;   // what to print for Exit: help, version or the error
  WindowOptions options;
};

// `arguments` includes the program name first, as QCoreApplication gives it.
ParsedArguments ParseWindowArguments(const QStringList& arguments);

// The job the options ask for, or the refusal with the command line's words
// and exit code; read at start, before any display is looked for.
Result<Job> JobOf(const WindowOptions& options);

}  // namespace marvolt
