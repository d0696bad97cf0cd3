// Short names of the run results for tests.
#pragma once

#include "jtag/play_result.h"

namespace marvolt {

inline constexpr PlayResult kPlaySuccess = PlayResult::Success;
inline constexpr PlayResult kPlayNoCable = PlayResult::NoCable;
inline constexpr PlayResult kPlayFailure = PlayResult::Failure;

}  // namespace marvolt
