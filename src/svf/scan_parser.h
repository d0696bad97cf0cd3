// Parsing of the scan commands. SIR statements are read with one fixed
// pattern; SDR statements (and the header and trailer commands, which have
// the same form) are read hex digit by hex digit into a ScanRequest. Neither
// touches the cable. Statements reach them folded to upper case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "svf/scan_request.h"
#include "util/diag.h"

namespace marvolt {

struct SirCommand {
  std::int32_t bit_count = 0;
  std::uint32_t value = 0;
};

// "SIR %d TDI (%X);" up to the value; what follows it is not read. Nothing
// (after "error processing SIR") when the statement does not fit or the value
// needs more than 32 bits.
std::optional<SirCommand> ParseSir(std::string_view statement, DiagnosticSink& sink);

// Parses a scan statement (`keyword` first: SDR, or HDR, HIR, TDR, TIR) into
// `scan`. True when its closing semicolon was reached; false when the
// command is dropped (its diagnostic, if it has one, printed). Hex digits
// may run over line breaks.
// `marker_seen` changes the digit limit: before any marker at most
// 2 * ceil(bits / 8) digits, after one a budget of the bit count, 4 per digit.
bool ParseScan(std::string_view keyword, std::string_view statement, ScanRequest& scan, bool marker_seen,
               DiagnosticSink& sink);

}  // namespace marvolt
