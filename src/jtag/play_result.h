// The outcome of a run over a cable. The player returns it, the virtual
// cable gives its verdict in it and control maps it to what the user sees;
// it sits beside the engine so that all of them can name it.
#pragma once

namespace marvolt {

enum class PlayResult : int {
  Success = 0,      // the whole script was played and every check passed
  NoCable = 1,      // the cable was not found or did not open; nothing was played
  Failure = 2,      // the run stopped at a command it cannot carry out or at a failed check
  Interrupted = 3,  // asked to stop: the run ended at a statement boundary
  Refused = 4,      // the run cannot go as asked (a usage error): nothing was sent
  // The cable was pulled out during the run: before anything of it had
  // reached the device, or after.
  Unplugged = 5,
  UnpluggedMidRun = 6,
};

constexpr bool IsUnplugged(PlayResult result) {
  return result == PlayResult::Unplugged || result == PlayResult::UnpluggedMidRun;
}

}  // namespace marvolt
