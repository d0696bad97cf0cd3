/*
 * Supplies each board's USERCODE, either one fixed value or numbers drawn from a counter, and runs
 * one board through DeviceJob::ProgramBoard in a fixed order. The order is: draw the number, open
 * or borrow the script, run the player, then give the number back on any result but success.
 * DescribeStaged and DescribeRun fill the log row, the first from what the flows staged and the
 * second from the cable run after the player. The number is drawn before anything is sent, and the
 * staged title is released before the row's read-back.
 */
#include "control/board_run.h"

#include "control/device_job.h"
#include "control/log_identity.h"
#include "control/session.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

Result<std::optional<std::uint32_t>> UsercodeSupply::Take() {
  // Without a counter, every call returns the fixed value, which may be none. A counter's refusal
  // is passed up unchanged.
  if (!counter_) return fixed_;
  Result<std::uint32_t> taken = counter_->Take();
  if (!taken) return taken.refusal();
  return std::optional<std::uint32_t>(*taken);
}

Outcome UsercodeSupply::GiveBack(std::uint32_t usercode) {
  // Without a counter nothing was drawn, so there is nothing to return and the call always
  // succeeds.
  if (!counter_) return Done{};
  return counter_->GiveBack(usercode);
}

std::string UsercodeSupply::GiveBackLost(std::uint32_t usercode) const {
  // Without a counter the path shown is empty. Only a counter can refuse in GiveBack, though, so
  // this text follows a counter's refusal.
  return Format(Tr("USERCODE %08x was not given back to %s; it will not be given out again"),
                static_cast<unsigned>(usercode), counter_ ? counter_->path().c_str() : "");
}

void DescribeStaged(const ProgrammingFlows& flows, const Job& job, std::optional<std::uint32_t> stamped, LogRow& row) {
  // Only a staged JED script has a fuse checksum. After a plain script the row is left as it was.
  if (!flows.stagedFuseChecksum()) return;
  row.fuseChecksum = flows.stagedFuseChecksum();
  row.device = flows.stagedDevice();
  row.verify = job.program.verify;
  row.protect = !job.program.noProtect;
  // The stamped text is added only when this board was actually given a USERCODE.
  if (stamped) row.usercodeStamped = StampedText(*stamped, flows.replacedUsercode());
}

void DescribeRun(CableRun& run, PlayResult result, std::string_view ownReason, LogRow& row) {
  if (result != PlayResult::Success) {
    // The failure line comes from the first source that has one: the run's own failed line, then
    // the engine's last check failure, then the line the player stopped at (0 there means none).
    if (run.failedLine()) {
      row.line = run.failedLine();
    } else if (const std::optional<CheckFailure>& failure = run.engine().last_failure()) {
      row.line = failure->line;
    } else if (run.player().stopped_line() != 0) {
      row.line = run.player().stopped_line();
    }
  }
  // An interrupted run gets its line but no reason. When the run's failure lines fold to empty
  // text, the face's own reason is used instead.
  if (result != PlayResult::Success && result != PlayResult::Interrupted) {
    row.reason = OneLine(run.failureLines());
    if (row.reason.empty()) row.reason = ownReason;
  }
  // The device as it answers now: its IDCODE and the USERCODE it was given.
  if (result != PlayResult::NoCable && result != PlayResult::Interrupted && !IsUnplugged(result)) {
    // The read-back's result is ignored. It reads at the placed device's position, or at position
    // 1 when nothing was placed.
    static_cast<void>(ReadBackDevice(run, run.placed() ? run.placed()->position : 1, row));
  }
}

// The sequence of a board, for every face: the steps that tell the user
// something go through `steps`, the rest is the same for all.
BoardRun DeviceJob::ProgramBoard(FlowView& view, UsercodeSupply& supply, const BoardSteps& steps, LogRow& row) {
  BoardRun board;
  auto say = [&steps](const std::string& line) {
    if (steps.say) steps.say(line);
  };
  // The number is drawn before anything is sent, and given back when the
  // board does not end up programmed with it.
  const Result<std::optional<std::uint32_t>> taken = supply.Take();
  // A supply refusal leaves `reached` at Usercode with no number drawn, so there is nothing to
  // give back.
  if (!taken) {
    board.refusal = taken.refusal();
    return board;
  }
  board.usercode = *taken;
  // This does nothing when no USERCODE was supplied. A failed give-back is only told through
  // `say`; it never becomes the board's refusal.
  auto giveBack = [&] {
    if (!board.usercode) return;
    if (const Outcome given = supply.GiveBack(*board.usercode); !given) {
      say(given.refusal().text);
      say(supply.GiveBackLost(*board.usercode));
    }
  };
  ProgrammingFlows& flows = Programming().flows();
  board.reached = BoardRun::Step::Open;
  // For a Staged file no open happens here and SetUsercode is not called, so the script plays as
  // the session staged it.
  if (steps.file != BoardSteps::File::Staged) {
    flows.SetUsercode(board.usercode);
    Outcome opened = Done{};
    if (steps.file == BoardSteps::File::Borrowed) {
      flows.UseStaged(*steps.borrowed);
      flows.RefreshLog(view);
      opened = flows.lastOpenOutcome();
    } else {
      opened = flows.Open(view);
    }
    // A failed open returns the number at once and leaves `reached` at Open.
    if (!opened) {
      giveBack();
      board.refusal = opened.refusal();
      return board;
    }
  }
  board.reached = BoardRun::Step::Run;
  DescribeStaged(flows, job_, board.usercode, row);
  // The replacement line is told only when a USERCODE went into a JED script that carried one of
  // its own, and only the first time for this supply.
  if (board.usercode && flows.stagedFuseChecksum()) {
    if (const std::optional<std::uint32_t> replaced = flows.replacedUsercode(); replaced && supply.FirstReplaced()) {
      say(UsercodeReplacedText(*board.usercode, *replaced, steps.named.empty() ? flows.openedPath() : steps.named));
    }
  }
  if (steps.beforeRun) steps.beforeRun();
  board.result = flows.Run(view);
  // The title is free for other runs once this one is over.
  if (steps.file != BoardSteps::File::Staged) flows.ReleaseStaged();
  std::string shown;
  // `steps.failed` is asked only for a run that failed, not for one that was stopped.
  if (board.result != PlayResult::Success && board.result != PlayResult::Interrupted && steps.failed) {
    shown = OneLine(steps.failed());
  }
  // Every result but Success returns the number, Interrupted included.
  if (board.result != PlayResult::Success) giveBack();
  if (steps.readBack) DescribeRun(run(), board.result, shown, row);
  return board;
}

}  // namespace marvolt
