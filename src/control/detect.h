// What `detect` shows of a chain: every device with its IDCODE, what it is,
// its revision, its IR length and, for the ten, its USERCODE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/chain.h"
#include "jtag/jtag_cable.h"
#include "util/result.h"

namespace marvolt {

struct DetectedDevice {
  ChainDevice chain;
  std::optional<std::uint32_t> usercode;  // read for the ten when the IR lengths are known
  bool autoChoice = false;                // --position auto picks it for a file of its kind
};

struct Detection {
  Chain chain;
  std::vector<DetectedDevice> devices;
};

// Reads the chain and the USERCODEs over an open engine. `irLengths` (one
// per position, or none) make the USERCODEs readable on a chain with more
// than one device of unknown IR length; given lengths that do not fit the
// chain are a usage refusal.
Result<Detection> Detect(JtagCable& engine, const std::vector<unsigned>& irLengths = {});

// Reads the chain, and the USERCODEs `first` holds, once more: a noisy TDO
// shows as a second read unlike the first. The sentence that says what
// differs ("the chain reads differently each time: ..."), empty when the
// reads agree; a refusal when the cable fails.
Result<std::string> ReadAgainAndCompare(JtagCable& engine, const Detection& first);

// The cells of that table: the column names, then a row per device; a
// device that --position auto would choose has a seventh cell, "*".
std::vector<std::vector<std::string>> DetectionCells(const Detection& detection);

// The table `detect` prints, a line per device, headed by the column names.
std::string FormatDetection(const Detection& detection);

}  // namespace marvolt
