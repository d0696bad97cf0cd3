#include "control/board_run.h"

#include "control/log_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

Result<std::optional<std::uint32_t>> UsercodeSupply::Take() {
  if (!counter_) return fixed_;
  Result<std::uint32_t> taken = counter_->Take();
  if (!taken) return taken.refusal();
  return std::optional<std::uint32_t>(*taken);
}

Outcome UsercodeSupply::GiveBack(std::uint32_t usercode) {
  if (!counter_) return Done{};
  return counter_->GiveBack(usercode);
}

std::string UsercodeSupply::GiveBackLost(std::uint32_t usercode) const {
  return Format(Tr("USERCODE %08x was not given back to %s; it will not be given out again"),
                static_cast<unsigned>(usercode), counter_ ? counter_->path().c_str() : "");
}

void DescribeStaged(const ProgrammingFlows& flows, const Job& job, std::optional<std::uint32_t> stamped, LogRow& row) {
  if (!flows.stagedFuseChecksum()) return;
  row.fuseChecksum = flows.stagedFuseChecksum();
  row.device = flows.stagedDevice();
  row.verify = job.program.verify;
  row.protect = !job.program.noProtect;
  if (stamped) row.usercodeStamped = StampedText(*stamped, flows.replacedUsercode());
}

void DescribeRun(CableRun& run, PlayResult result, std::string_view ownReason, LogRow& row) {
  if (result != PlayResult::Success) {
    if (run.failedLine()) {
      row.line = run.failedLine();
    } else if (const std::optional<CheckFailure>& failure = run.engine().last_failure()) {
      row.line = failure->line;
    } else if (run.player().stopped_line() != 0) {
      row.line = run.player().stopped_line();
    }
  }
  if (result != PlayResult::Success && result != PlayResult::Interrupted) {
    row.reason = OneLine(run.failureLines());
    if (row.reason.empty()) row.reason = ownReason;
  }
  // The device as it answers now: its IDCODE and the USERCODE it was given.
  if (result != PlayResult::NoCable && result != PlayResult::Interrupted && !IsUnplugged(result)) {
    static_cast<void>(ReadBackDevice(run, run.placed() ? run.placed()->position : 1, row));
  }
}

}  // namespace marvolt
