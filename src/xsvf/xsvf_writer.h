// Writes an SVF script as XSVF, with only the opcodes every player knows:
// waits in time (the script's clock folded in), the header and trailer
// bits folded into the scans, and a scan's wait set before the scan, as
// the format wants it.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string_view>

#include "util/result.h"

namespace marvolt {

struct XsvfWriteOptions {
  bool comments = false;    // the script's comment lines as XCOMMENT
  std::uint8_t repeat = 0;  // XREPEAT: retries a player makes of a failed check
};

// Receives the file in pieces; false when it could not take one.
using XsvfChunkWriter = std::function<bool(std::string_view chunk)>;

// A statement that has no XSVF form, or that the SVF player would not take,
// is refused as bad input with its line; a piece the writer did not take is
// refused as cannot-create.
Outcome WriteXsvfFromSvf(std::istream& svf, const XsvfWriteOptions& options, const XsvfChunkWriter& write);

}  // namespace marvolt
