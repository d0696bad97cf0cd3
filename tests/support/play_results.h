// Short names of the player's results for tests.
#pragma once

#include "svf/svf_player.h"

namespace marvolt {

inline constexpr PlayResult kPlaySuccess = PlayResult::Success;
inline constexpr PlayResult kPlayNoCable = PlayResult::NoCable;
inline constexpr PlayResult kPlayFailure = PlayResult::Failure;

}  // namespace marvolt
