// Exit codes of both programs, and how each outcome maps onto them. 0, 1 and
// 2 are also the player's results (done, no cable, failure).
#pragma once

#include <csignal>

#include "jtag/play_result.h"
#include "util/result.h"

namespace marvolt {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoCable = 1;
inline constexpr int kExitFailure = 2;      // the device failed, differs, is not blank or is protected
inline constexpr int kExitBadInput = 3;     // unreadable, unsupported device, refused file
inline constexpr int kExitUsage = 64;       // also CLI11's own parse errors
inline constexpr int kExitCantCreate = 73;  // the output cannot be written

// A run stopped by a signal ends with the shell's status for that signal:
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
constexpr int ExitCodeForSignal(int signal) { return 128 + signal; }
inline constexpr int kExitInterrupted = ExitCodeForSignal(SIGINT);

// The exit code of a refusal: the one place that maps the kinds. A stop
// request ends with SIGINT's code unless the signal is known.
constexpr int ExitCodeOf(RefusalKind kind) {
  switch (kind) {
    case RefusalKind::Usage:
      return kExitUsage;
    case RefusalKind::BadInput:
      return kExitBadInput;
    case RefusalKind::NoCable:
      return kExitNoCable;
    case RefusalKind::CannotCreate:
      return kExitCantCreate;
    case RefusalKind::Interrupted:
      return kExitInterrupted;
    case RefusalKind::Failure:
      break;
  }
  return kExitFailure;
}
inline int ExitCodeOf(const Refusal& refusal) { return ExitCodeOf(refusal.kind); }

// The exit code of a job's ending: a stop ends with its signal's code.
constexpr int ExitCodeOf(const Ending& ending) {
  if (!ending.refusal) return kExitOk;
  if (*ending.refusal == RefusalKind::Interrupted && ending.signal != 0) return ExitCodeForSignal(ending.signal);
  return ExitCodeOf(*ending.refusal);
}

// The ending an exit code tells, for the faces that carry codes: the other
// way of ExitCodeOf.
constexpr Ending EndingOfExitCode(int code) {
  switch (code) {
    case kExitOk:
      return {};
    case kExitNoCable:
      return {RefusalKind::NoCable};
    case kExitFailure:
      return {RefusalKind::Failure};
    case kExitBadInput:
      return {RefusalKind::BadInput};
    case kExitUsage:
      return {RefusalKind::Usage};
    case kExitCantCreate:
      return {RefusalKind::CannotCreate};
    default:
      break;
  }
  if (code > 128 && code < 160) return {RefusalKind::Interrupted, code - 128};
  return {RefusalKind::Usage};
}

// The refusal kind of a player's result that is not a success.
constexpr RefusalKind RefusalKindOf(PlayResult result) {
  switch (result) {
    case PlayResult::NoCable:
    case PlayResult::Unplugged:
      return RefusalKind::NoCable;
    case PlayResult::Refused:
      return RefusalKind::Usage;
    case PlayResult::Interrupted:
      return RefusalKind::Interrupted;
    case PlayResult::Success:
    case PlayResult::Failure:
    case PlayResult::UnpluggedMidRun:
      break;
  }
  return RefusalKind::Failure;
}

// The ending of a player's result.
constexpr Ending EndingOf(PlayResult result) {
  if (result == PlayResult::Success) return {};
  return {RefusalKindOf(result)};
}

// The exit code of a player's result.
constexpr int ExitCodeOf(PlayResult result) {
  return result == PlayResult::Success ? kExitOk : ExitCodeOf(RefusalKindOf(result));
}

}  // namespace marvolt
