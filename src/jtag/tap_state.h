// The TAP controller states the engine records. The numbers appear in
// diagnostics, so they are fixed.
#pragma once

#include <cstdint>

namespace marvolt {

enum class TapState : std::int32_t {
  RESET = 0,     // Test-Logic-Reset
  IDLE = 1,      // Run-Test/Idle
  DRSHIFT = 6,   // Shift-DR
  IRSHIFT = 7,   // Shift-IR
  DRPAUSE = 10,  // Pause-DR
  IRPAUSE = 11,  // Pause-IR
};

}  // namespace marvolt
