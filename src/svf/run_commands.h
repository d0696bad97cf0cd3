// Parsing of the run-test, state and clock commands into plain values; the
// player carries them out on the cable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "jtag/tap_state.h"

namespace marvolt {

// RUNTEST: clocks in a stable state. `state` is empty when the line names
// none (the run-test state of earlier lines holds then).
struct RunTestCommand {
  std::optional<TapState> state;
  std::int64_t count = 0;  // TCK clocks asked for
  double seconds = 0.0;    // a time asked for, 0 when none
  std::optional<TapState> end_state;
};

// The four classic forms ("RUNTEST n TCK;", "RUNTEST IDLE|DRPAUSE|IRPAUSE n
// TCK", the number optional in the latter) when the line holds nothing
// else; the SVF grammar "RUNTEST [state] [n TCK] [t SEC [MAXIMUM t SEC]]
// [ENDSTATE state];" when it holds SEC, MAXIMUM or ENDSTATE. Nothing for a
// line that fits neither or asks for a negative count or one above 2^31 - 1.
std::optional<RunTestCommand> ParseRunTest(std::string_view line);

// STATE: the last state name of the path; nothing when there is none or it
// names no stable state.
std::optional<TapState> ParseStateTarget(std::string_view line);

// ENDDR / ENDIR: the letter at position 7 picks the end state; nothing for
// any other letter or a line too short to have one.
std::optional<TapState> ParseEndState(std::string_view line, bool instruction);

// FREQUENCY: the highest TCK of the form 30 MHz / (divisor + 1) not above
// the requested one (1 MHz when the line gives no number).
struct FrequencyChoice {
  float requested_hz = 0.0F;
  float tck_hz = 0.0F;
  std::uint16_t divisor = 0;
};
// Nothing when no divisor gives a clock at or below the request (too slow,
// zero, negative or not a number).
std::optional<FrequencyChoice> ChooseFrequency(std::string_view line);

}  // namespace marvolt
