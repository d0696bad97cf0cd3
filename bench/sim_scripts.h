// Fuse maps and programming scripts for the virtual cable's benchmarks: the
// same random fuses every time, protect bits as a fitter leaves them.
#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "jed/fuse_map.h"
#include "sim/sim_device.h"
#include "svfgen/script_writer.h"

namespace marvolt::bench {

inline FuseMap RandomFuseMap(const char* device) {
  const sim::SimDevice& d = *sim::FindSimDevice(device);
  const std::size_t count = sim::JedFuseCount(d);
  FuseMap map;
  std::mt19937 random(288);
  for (std::size_t f = 0; f < count; ++f) map.fuses[f] = static_cast<std::uint8_t>(random() & 1u);
  const auto n = static_cast<std::uint32_t>(d.blockCount);
  for (std::uint32_t m = 0; m < n; ++m) {
    if (d.family == sim::SimFamily::Xl) {
      map.fuses[1212 * n + 8 * m + 6] = map.fuses[1188 * n + 8 * m + 6] = 0;
    } else {
      const std::uint32_t s = 7776 + 648 * n;
      map.fuses[m * s + 1218] = map.fuses[m * s + 7374] = map.fuses[m * s + 7350] = 1;
    }
  }
  const std::size_t perRow = count / kRowCount;
  for (std::size_t row = 0; row < kRowCount; ++row)
    for (std::size_t i = 0; i < perRow; ++i) map.rows[row * kRowSize + i] = map.fuses[row * perRow + i];
  return map;
}

inline std::string Script(const char* device, const ScriptOptions& options = {}) {
  const FuseMap map = RandomFuseMap(device);
  std::ostringstream out;
  if (!WriteProgrammingScript(out, map.rows, map.fuses, device, options)) return {};
  return out.str();
}

}  // namespace marvolt::bench
