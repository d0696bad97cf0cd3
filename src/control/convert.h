// JED fuse map in, programming script out: the conversion on its own, for
// the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "svfgen/script_generator.h"
#include "util/diag.h"
#include "util/result.h"
#include "xsvf/xsvf_writer.h"

namespace marvolt {

struct ConvertRequest {
  std::string input;  // a JED file ("/dev/stdin" for standard input)
  // The input's bytes when they were read already (standard input, looked
  // at to tell a fuse map from a script); `input` then only names it.
  std::optional<std::string> inputText;
  std::string output;  // a path, or "-" for `scriptOut`
  ScriptOptions options;
  // Stamped into the fuse map before the script is written.
  std::optional<std::uint32_t> usercode;
  // Write XSVF instead of SVF.
  bool xsvf = false;
  XsvfWriteOptions xsvfOptions;
  // Readable when a stop is requested: ends a wait for standard input.
  int wakeFd = -1;
};

struct ConvertedScript {
  std::string deviceName;  // the device of the script written
  // The USERCODE the file held that the stamp replaced.
  std::optional<std::uint32_t> replacedUsercode;
};

// Reads and checks the fuse map and writes its script; the output is
// written completely or not at all, and a file there before stays as it was
// when writing fails. The reader's refusals go to `errors` as lines, and
// the refusal is bad input with no text of its own, unless the input is an
// SVF script, which its text says. An output that cannot be written is
// refused with the reason.
Result<ConvertedScript> ConvertJedFile(const ConvertRequest& request, DiagnosticSink& errors, std::ostream& scriptOut);
// An SVF script (`request.input`) written as XSVF, in the same way; a
// statement with no XSVF form is refused as bad input with its line.
Outcome ConvertSvfToXsvf(const ConvertRequest& request, std::ostream& out);

}  // namespace marvolt
