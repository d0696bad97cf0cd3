// One board programmed over a device job's session, as `program`, the
// station and the window do it: the USERCODE the board gets, the steps of
// DeviceJob::ProgramBoard, and what its log row says of the staged file and
// of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control/cable_run.h"
#include "control/job.h"
#include "control/production_log.h"
#include "control/programming_flows.h"
#include "control/usercode.h"
#include "jtag/play_result.h"
#include "util/clock.h"
#include "util/result.h"

namespace marvolt {

// Where a board's USERCODE comes from: nowhere (the file's own), one value
// for every board, or the next number of a series from a counter file.
class UsercodeSupply {
 public:
  UsercodeSupply() = default;
  explicit UsercodeSupply(std::uint32_t fixed) : fixed_(fixed) {}
  // What the options chose; `clock` paces the wait for a locked counter.
  UsercodeSupply(const UsercodeChoice& choice, Clock& clock) : fixed_(choice.fixed) {
    if (choice.series) counter_.emplace(choice.counter, *choice.series, clock);
  }
  // `clock` paces the wait for a counter another process holds.
  UsercodeSupply(std::string counterPath, UsercodeSeries series, Clock& clock) {
    counter_.emplace(std::move(counterPath), series, clock);
  }

  // The USERCODE of the next board; none leaves the file's own. A number of
  // the series is taken from the counter here, before anything is sent.
  Result<std::optional<std::uint32_t>> Take();
  // The board did not end up programmed with `usercode`: a number of the
  // series is given back, to go out again first. A refusal when it could
  // not be (GiveBackLost says what that means).
  Outcome GiveBack(std::uint32_t usercode);
  // "USERCODE 0000002a was not given back to FILE; ...".
  std::string GiveBackLost(std::uint32_t usercode) const;

  // Each board gets a number of its own.
  bool perBoard() const { return counter_.has_value(); }
  bool any() const { return fixed_.has_value() || counter_.has_value(); }
  // True the first time only: a USERCODE that replaces the file's own is
  // told once, not for every board.
  bool FirstReplaced() { return !std::exchange(replacedTold_, true); }

 private:
  std::optional<std::uint32_t> fixed_;
  std::optional<UsercodeCounter> counter_;
  bool replacedTold_ = false;
};

// How DeviceJob::ProgramBoard comes by the script, and what the face does
// beside the steps.
struct BoardSteps {
  enum class File {
    Open,      // the view's file, opened and staged for this board, let go after its run
    Borrowed,  // the script `borrowed` staged, played as it stands (several cables, one script)
    Staged,    // the script the session's flows staged already, kept after the run (the window's)
  };
  File file = File::Open;
  const ProgrammingFlows* borrowed = nullptr;
  // The file as the user named it, for the lines told of it.
  std::string named;
  // The device read back after the run, for the row.
  bool readBack = false;
  // A line for the user: a USERCODE that could not be given back, or one
  // that replaces the file's own.
  std::function<void(const std::string& line)> say;
  // Just before the run: what was said so far is no failure's reason.
  std::function<void()> beforeRun;
  // A run that failed, not stopped: the face shows why, and gives the line
  // it came to, the row's reason where the run gave none.
  std::function<std::string()> failed;
};

// What came of one board.
struct BoardRun {
  enum class Step { Usercode, Open, Run };
  Step reached = Step::Usercode;
  // Usercode, Open: why it went no further (the supply's or the open's refusal).
  std::optional<Refusal> refusal;
  // Run: the player's result.
  PlayResult result = PlayResult::Failure;
  std::optional<std::uint32_t> usercode;  // the one stamped in
  bool ran() const { return reached == Step::Run; }
};

// What the row says of the JED script staged last: its device, the fuse
// checksum it programs, the job's options, and the USERCODE stamped in.
// Nothing for a script (it carries its own options).
void DescribeStaged(const ProgrammingFlows& flows, const Job& job, std::optional<std::uint32_t> stamped, LogRow& row);

// What the row says of a run that reached the player: where and why it
// failed (`ownReason` when the run gave none: a verdict of the flows, as the
// read protection), and the device as it answers now.
void DescribeRun(CableRun& run, PlayResult result, std::string_view ownReason, LogRow& row);

}  // namespace marvolt
