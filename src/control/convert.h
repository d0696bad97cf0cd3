// JED fuse map in, programming script out: the conversion on its own, for
// the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "svfgen/script_generator.h"
#include "util/diag.h"

namespace marvolt {

struct ConvertRequest {
  std::string input;   // a JED file ("/dev/stdin" for standard input)
  std::string output;  // a path, or "-" for `scriptOut`
  ScriptOptions options;
  // Stamped into the fuse map before the script is written.
  std::optional<std::uint32_t> usercode;
  // Readable when a stop is requested: ends a wait for standard input.
  int wakeFd = -1;
};

struct ConvertResult {
  int exitCode = 0;        // 0, 3 (the input cannot be used), 73 (the output cannot be written)
  std::string deviceName;  // the device of the script written
  std::string writeError;  // 73: why the output could not be written
  // 3: the input is named as an SVF script and is no fuse map; the reader's
  // line (which would blame a missing ETX or the like) was not passed on.
  bool svfScript = false;
  // The USERCODE the file held that the stamp replaced.
  std::optional<std::uint32_t> replacedUsercode;
};

// Reads and checks the fuse map and writes its script; the output is
// written completely or not at all, and a file there before stays as it was
// when writing fails. The reader's refusals go to `errors` as lines.
ConvertResult ConvertJedFile(const ConvertRequest& request, DiagnosticSink& errors, std::ostream& scriptOut);

}  // namespace marvolt
