// The command line of the window program: `marvolt [--cable SPEC] ... [FILE]`.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "control/job.h"

namespace marvolt {

struct WindowOptions {
  // The cable (the real one unless told otherwise), --pins, --fast,
  // --no-protect, --verify, --position with --ir-lengths, and --max-tck
  // (the command line's alone).
  JobOptions job;
  QString file;  // opened at start as the open button would; empty for none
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
