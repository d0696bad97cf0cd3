// Test helpers for whole runs on the virtual cable: seeded fuse maps with the
// protect bits as a fitter leaves them, the generated script of a map, and a
// play of any script through the real engine and player into a virtual cable.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jed/fuse_map.h"
#include "jtag/jtag_cable.h"
#include "sim/sim_cable.h"
#include "svf/svf_player.h"
#include "svfgen/script_writer.h"
#include "util/diag.h"

namespace marvolt::sim::testing {

inline const SimDevice& Device(const char* name) { return *FindSimDevice(name); }

// The read-protect fuses the script programs: XL READ_PROT 1212n + 8m + 6;
// XC9500 READ_PROT_A kS + 1218 and READ_PROT_B kS + 7374.
inline std::vector<std::uint32_t> ReadProtectFuses(const SimDevice& device) {
  std::vector<std::uint32_t> fuses;
  const auto n = static_cast<std::uint32_t>(device.blockCount);
  for (std::uint32_t m = 0; m < n; ++m) {
    if (device.family == SimFamily::Xl) {
      fuses.push_back(1212 * n + 8 * m + 6);
    } else {
      const std::uint32_t s = 7776 + 648 * n;
      fuses.push_back(m * s + 1218);
      fuses.push_back(m * s + 7374);
    }
  }
  return fuses;
}

// Write-protect fuses: XL WRITE_PROT 1188n + 8m + 6; XC9500 kS + 7350.
inline std::vector<std::uint32_t> WriteProtectFuses(const SimDevice& device) {
  std::vector<std::uint32_t> fuses;
  const auto n = static_cast<std::uint32_t>(device.blockCount);
  for (std::uint32_t m = 0; m < n; ++m) {
    fuses.push_back(device.family == SimFamily::Xl ? 1188 * n + 8 * m + 6 : m * (7776 + 648 * n) + 7350);
  }
  return fuses;
}

// Random fuses, protect bits unprogrammed (XL 0, XC9500 1); rows filled as
// the JED reader fills them.
inline FuseMap RandomFuseMap(const SimDevice& device, std::uint32_t seed) {
  FuseMap map;
  const std::size_t count = JedFuseCount(device);
  std::mt19937 random(seed);
  for (std::size_t f = 0; f < count; ++f) map.fuses[f] = static_cast<std::uint8_t>(random() & 1u);
  const std::uint8_t unprogrammed = device.family == SimFamily::Xl ? 0 : 1;
  for (const std::uint32_t f : ReadProtectFuses(device)) map.fuses[f] = unprogrammed;
  for (const std::uint32_t f : WriteProtectFuses(device)) map.fuses[f] = unprogrammed;
  map.declaredFuseCount = static_cast<std::int64_t>(count);
  map.deviceName = std::string(device.name);
  const std::size_t perRow = count / kRowCount;
  for (std::size_t row = 0; row < kRowCount; ++row)
    for (std::size_t i = 0; i < perRow; ++i) map.rows[row * kRowSize + i] = map.fuses[row * perRow + i];
  return map;
}

inline std::string ScriptOf(const FuseMap& map, const ScriptOptions& options = {}) {
  std::ostringstream out;
  if (!WriteProgrammingScript(out, map.rows, map.fuses, map.deviceName, options)) return {};
  return out.str();
}

struct SimRun {
  PlayResult played = PlayResult::Failure;   // the player's result
  PlayResult verdict = PlayResult::Failure;  // after the virtual cable's own errors
  std::string log;
};

// Plays `script` into `cable` with a fresh engine (in fast mode with `fast`)
// and player.
inline SimRun PlayOnSim(SimCable& cable, const std::string& script, bool fast = false) {
  StringSink sink;
  JtagCable engine(cable.port(), cable.clock(), sink);
  engine.set_fast(fast);
  SvfPlayer player(engine, sink);
  std::istringstream in(script);
  SimRun run;
  run.played = player.play_script(in);
  run.verdict = cable.Verdict(run.played, sink);
  run.log = sink.text();
  return run;
}

inline SimOptions Spec(const std::string& spec) {
  SimOptions options;
  std::string error;
  if (!ParseSimSpec(spec, options, error)) ADD_FAILURE() << spec << ": " << error;
  return options;
}

// Fuse numbers where the dump differs from `fuses`.
inline std::vector<std::uint32_t> Differences(const std::vector<std::uint8_t>& dump,
                                              const std::vector<std::uint8_t>& fuses) {
  std::vector<std::uint32_t> differ;
  for (std::size_t f = 0; f < dump.size(); ++f) {
    if (dump[f] != fuses[f]) differ.push_back(static_cast<std::uint32_t>(f));
  }
  return differ;
}

}  // namespace marvolt::sim::testing
