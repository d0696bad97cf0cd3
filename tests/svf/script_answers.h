// What a device that answers every TDO exactly returns for a script: for
// each SDR with TDO, in order, the bytes the MPSSE hands back. Worked out
// here from the script text with its own bit handling, apart from the
// player, so that the two cannot share a mistake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marvolt::testing {

struct ScanAnswer {
  std::uint32_t line = 0;  // 1-based line of the SDR
  std::uint32_t bits = 0;
  std::vector<std::uint8_t> bytes;
};

// Single-line SDRs only (as every script here writes them).
std::vector<ScanAnswer> ExpectedAnswers(const std::string& script);

// Sets or clears bit `bit` (0 = first shifted) of a scan's answer bytes.
void FlipAnswerBit(ScanAnswer& answer, std::uint32_t bit);

// All answer bytes in order.
std::vector<std::uint8_t> Flatten(const std::vector<ScanAnswer>& answers);

}  // namespace marvolt::testing
