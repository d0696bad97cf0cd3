// How one virtual CPLD differs from a perfect part of its kind: another
// revision or IDCODE, and fuses that misbehave. Fuse numbers are JED numbers;
// numbers beyond the device's fuses are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_device.h"

namespace marvolt::sim {

struct CpldSettings {
  std::optional<int> revision;          // silicon revision nibble; family default if empty
  const SimDevice* answerAs = nullptr;  // IDCODE of another device (a fault)
  // Fuses that never leave their erased value.
  std::vector<std::uint32_t> stuckFuses;
  // Fuses that program (and pass the XC9500 self-verify) but fall back to
  // their erased value when the next ISPEX completes.
  std::vector<std::uint32_t> decayFuses;
  // Fuses that read back inverted through FVFY; the array itself is right.
  std::vector<std::uint32_t> misreadFuses;
  // XL: the first row program that holds one of these fuses is slow; the
  // status read right after its wait says "not completed", the next one
  // says it is done. A retry that waits again passes.
  std::vector<std::uint32_t> slowFuses;
};

}  // namespace marvolt::sim
