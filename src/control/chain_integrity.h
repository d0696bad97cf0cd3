// `detect --repeat`: the chain read round after round, and in each round a
// pseudo-random pattern shifted through every device in BYPASS, which must
// come back late by one bit per device. It finds wiring that works most of
// the time: long wires, loose contacts, a TCK too fast for the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/chain.h"
#include "jtag/jtag_cable.h"
#include "util/bit_vector.h"

namespace marvolt {

// Bits of the pattern each round shifts through the BYPASS chain.
inline constexpr std::size_t kIntegrityPatternBits = 256;

// The patterns, the same on every run: a generator of its own, seeded here.
class PatternSource {
 public:
  explicit PatternSource(std::uint64_t seed = 0x4d56'4c54'4348'4e31) : state_(seed | 1) {}
  BitVector Next(std::size_t bits);

 private:
  std::uint64_t state_;
};

// What one round found wrong.
struct RoundErrors {
  bool chainDiffers = false;      // the chain read is not the first round's
  std::vector<std::size_t> bits;  // pattern bits that came back wrong, from 0
  bool cableFailed = false;       // the answers did not come: nothing is known
  std::uint64_t count() const { return (chainDiffers ? 1 : 0) + bits.size(); }
};

// The rounds so far and what went wrong in them.
struct IntegrityTotals {
  std::uint64_t rounds = 0;
  std::uint64_t errors = 0;  // wrong bits, and chain reads unlike the first
  std::uint64_t failedRounds = 0;
  std::optional<std::uint64_t> firstFailedRound;
  RoundErrors firstFailure;  // of firstFailedRound
  bool stopped = false;      // a stop request ended the rounds

  void Add(const RoundErrors& round);
};

// One round over an open engine: the chain read again (when `reread`) and
// compared with `reference`, then every device put in BYPASS and the
// pattern shifted through. Leaves the TAP in Test-Logic-Reset.
RoundErrors CheckChainRound(JtagCable& engine, const Chain& reference, PatternSource& patterns, bool reread);

// "round 2 failed: 3 of the 256 pattern bits came back wrong: 5, 17, 200",
// then "10 rounds, 3 errors (1 round failed)"; or "10 rounds, 0 errors".
std::string FormatIntegrity(const IntegrityTotals& totals);
// The last line alone, without its line end.
std::string FormatIntegrityTotals(const IntegrityTotals& totals);

}  // namespace marvolt
