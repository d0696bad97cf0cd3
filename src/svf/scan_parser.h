// Parsing of the scan commands. SIR lines are read with one fixed pattern;
// SDR lines are read hex digit by hex digit into the ScanRequest, across
// several lines where the digits go on. Neither touches the cable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "svf/line_reader.h"
#include "svf/scan_request.h"
#include "util/diag.h"

namespace marvolt {

struct SirCommand {
  std::int32_t bit_count = 0;
  std::uint32_t value = 0;
};

// "SIR %d TDI (%X);" up to the value; what follows it is not read. Nothing
// (after "error processing SIR") when the line does not fit or the value
// needs more than 32 bits.
std::optional<SirCommand> ParseSir(std::string_view line, DiagnosticSink& sink);

// Parses an SDR starting on `line` (already trimmed) into `scan`, reading
// continuation lines from `reader` into `line` while digits go on. True
// when the closing semicolon was reached; false when the command is dropped
// (its diagnostic, if it has one, printed). `marker_seen` changes the digit
// limit: before any marker at most 2 * ceil(bits / 8) digits, after one a
// budget of the bit count, 4 per digit.
bool ParseSdr(std::string& line, LineReader& reader, ScanRequest& scan, bool marker_seen, DiagnosticSink& sink);

}  // namespace marvolt
