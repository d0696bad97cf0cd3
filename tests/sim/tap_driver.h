// Drives a JtagTarget at the pin level for tests: TAP moves, IR and DR scans
// (bit 0 first), clocks in Run-Test/Idle. Scans start and end in Run-Test/Idle.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/jtag_target.h"

namespace marvolt::sim::testing {

using Bits = std::vector<std::uint8_t>;  // one bit per entry, bit 0 first

inline Bits ToBits(std::uint64_t value, int count) {
  Bits bits(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) bits[static_cast<std::size_t>(i)] = (i < 64) ? (value >> i) & 1u : 0;
  return bits;
}

inline std::uint64_t FromBits(const Bits& bits, int pos, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bits[static_cast<std::size_t>(pos + i)]) << i;
  return value;
}

inline void PutBits(Bits& bits, int pos, int count, std::uint64_t value) {
  for (int i = 0; i < count; ++i) bits[static_cast<std::size_t>(pos + i)] = (value >> i) & 1u;
}

class TapDriver {
 public:
  explicit TapDriver(JtagTarget& target) : target_(target) {}

  void Tms(std::initializer_list<int> levels) {
    for (int level : levels) target_.ClockEdge(level != 0, false);
  }
  // Five TMS 1 reach Test-Logic-Reset from anywhere; one TMS 0 then idles.
  void Reset() { Tms({1, 1, 1, 1, 1, 0}); }
  void Idle(std::uint64_t clocks) { target_.ClockEdges(clocks, false, false); }

  // Returns the bits captured; the exit goes through Update to Run-Test/Idle.
  Bits ShiftIr(const Bits& bits) {
    Tms({1, 1, 0, 0});
    return ShiftAndExit(bits);
  }
  std::uint64_t ShiftIr(std::uint64_t value, int count = 8) {
    return FromBits(ShiftIr(ToBits(value, count)), 0, count);
  }

  Bits ShiftDr(const Bits& bits) {
    Tms({1, 0, 0});
    return ShiftAndExit(bits);
  }
  std::uint64_t ShiftDr(std::uint64_t value, int count) { return FromBits(ShiftDr(ToBits(value, count)), 0, count); }

 private:
  Bits ShiftAndExit(const Bits& bits) {
    Bits out(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const bool last = i + 1 == bits.size();
      out[i] = target_.ClockEdge(last, bits[i] != 0) ? 1 : 0;
    }
    Tms({1, 0});  // Update, Run-Test/Idle
    return out;
  }

  JtagTarget& target_;
};

}  // namespace marvolt::sim::testing
