// One board programmed over a device job's session, as `program` and the
// station do it: the USERCODE the board gets, and what its log row says of
// the staged file and of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

 private:
  std::optional<std::uint32_t> fixed_;
  std::optional<UsercodeCounter> counter_;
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
