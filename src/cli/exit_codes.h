// Exit codes shared by every command of marvolt-cli. 0, 1 and 2 are also the
// player's results (done, no cable, failure).
#pragma once

namespace marvolt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoCable = 1;
inline constexpr int kExitFailure = 2;
inline constexpr int kExitBadInput = 3;   // unreadable, unsupported device, refused file
inline constexpr int kExitUsage = 64;     // also CLI11's own parse errors
inline constexpr int kExitCantCreate = 73;  // the output cannot be written

}  // namespace marvolt::cli
