// An XSVF file played into a virtual cable with a fresh engine and player,
// and what the tests compare the cable's dump with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "jed/fuse_map.h"
#include "jtag/jtag_cable.h"
#include "sim/sim_cable.h"
#include "util/diag.h"
#include "xsvf/xsvf_player.h"

namespace marvolt::sim::testing {

struct XsvfRun {
  PlayResult verdict = PlayResult::Failure;  // after the virtual cable's own errors
  std::string log;
  std::uint32_t retries = 0;
};

inline XsvfRun PlayXsvfOnSim(SimCable& cable, const std::string& file, bool fast = false) {
  StringSink sink;
  JtagCable engine(cable.port(), cable.clock(), sink);
  engine.set_fast(fast);
  XsvfPlayer player(engine, sink);
  std::istringstream in(file);
  XsvfRun run;
  run.verdict = cable.Verdict(player.play_file(in), sink);
  run.log = sink.text();
  run.retries = player.retries();
  return run;
}

// The fuses of `map` that the device has.
inline std::vector<std::uint8_t> DeviceFuses(const FuseMap& map, const SimDevice& device) {
  return {map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(JedFuseCount(device))};
}

// The end of a long log, where a failure is told.
inline std::string Tail(const std::string& log) { return log.size() > 2000 ? log.substr(log.size() - 2000) : log; }

}  // namespace marvolt::sim::testing
