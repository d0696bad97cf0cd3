#include "control/station.h"

#include <utility>

#include "control/exit_codes.h"
#include "control/log_identity.h"
#include "jtag/jtag_cable.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

unsigned long long Count(std::uint64_t value) { return static_cast<unsigned long long>(value); }

std::string Named(const ChainDevice& device) {
  if (device.device != nullptr) return std::string(device.device->name);
  if (!device.idcode) return Tr("a device without IDCODE");
  return Format(Tr("IDCODE 0x%08x"), static_cast<unsigned>(*device.idcode));
}

double Seconds(Clock::Duration time) { return std::chrono::duration<double>(time).count(); }

}  // namespace

std::optional<double> StationTotals::BoardsPerHour() const {
  const double hours = Seconds(elapsed) / 3600.0;
  if (passed == 0 || hours <= 0) return std::nullopt;
  return static_cast<double>(passed) / hours;
}

std::string FormatStationTotals(const StationTotals& totals) {
  const std::optional<double> perHour = totals.BoardsPerHour();
  if (!perHour) return Format(Tr("%llu passed, %llu failed"), Count(totals.passed), Count(totals.failed));
  return Format(Tr("%llu passed, %llu failed, %.0f boards per hour"), Count(totals.passed), Count(totals.failed),
                *perHour);
}

std::string FormatVerdict(const BoardVerdict& verdict) {
  switch (verdict.result) {
    case LogResult::Ok:
      return Format(Tr("board %llu: passed"), Count(verdict.number));
    case LogResult::Refused:
      return Format(Tr("board %llu: refused: %s"), Count(verdict.number), verdict.reason.c_str());
    case LogResult::Interrupted:
      // What state the device was left in, as `program` says it.
      if (!verdict.reason.empty()) return Format(Tr("board %llu: %s"), Count(verdict.number), verdict.reason.c_str());
      return Format(Tr("board %llu: interrupted"), Count(verdict.number));
    case LogResult::Failed:
      break;
  }
  if (verdict.reason.empty()) return Format(Tr("board %llu: FAILED"), Count(verdict.number));
  return Format(Tr("board %llu: FAILED: %s"), Count(verdict.number), verdict.reason.c_str());
}

Station::Station(DeviceJob& job, const DeviceEntry* device, Faces faces)
    : job_(job), device_(device), faces_(std::move(faces)), clock_(*job.run().cable().clock) {}

void Station::SetLog(ProductionLog* log, LogRow base) {
  log_ = log;
  base_ = std::move(base);
}

bool Station::StopRequested() {
  return job_.run().stop_requested() || (extraStop_ != nullptr && extraStop_->StopRequested());
}

bool Station::CountReached(const StationTotals& totals) const {
  if (count_ == 0) return false;
  return shared_ != nullptr ? shared_->load() >= count_ : totals.boards() >= count_;
}

Result<Chain> Station::Poll() {
  CableRun& run = job_.run();
  run.SetSilent(true);
  std::optional<Refusal> refusal;
  Chain chain;
  {
    OpenedCable opened(run.engine());
    if (opened.refusal()) {
      refusal = opened.refusal();
    } else {
      chain = ReadChain(run.engine());
    }
  }
  run.SetSilent(false);
  if (refusal) return *refusal;
  if (chain.state == Chain::State::CableFailed) {
    return Refuse(RefusalKind::NoCable, run.engine().device_gone()
                                            ? Tr("the cable was disconnected while the station read the chain")
                                            : Tr("the cable failed while the station read the chain"));
  }
  return chain;
}

std::optional<StationEnd> Station::WaitFor(bool present, Chain& chain, std::optional<Refusal>& refusal) {
  for (bool first = present;; first = false) {
    if (StopRequested()) return StationEnd::Stopped;
    if (present && shared_ != nullptr && count_ != 0 && shared_->load() >= count_) return StationEnd::Count;
    // A board is looked for at once; its removal only after a pause, as the
    // hand that takes it out needs one.
    if (!first) clock_.SleepFor(kPollPause);
    if (StopRequested()) return StationEnd::Stopped;
    Result<Chain> polled = Poll();
    if (!polled) {
      refusal = polled.refusal();
      return StationEnd::Refused;
    }
    const bool answers = polled->state == Chain::State::Ok && !polled->devices.empty();
    if (answers == present) {
      chain = std::move(polled).value();
      return std::nullopt;
    }
    // A virtual cable's schedule used up: no board comes to this cable again.
    if (present && job_.cable().sim && job_.cable().sim->scheduleEnded()) return StationEnd::Count;
  }
}

Result<unsigned> Station::Fit(const Chain& chain) const {
  const Placement& placement = job_.job().placement;
  unsigned position = 1;
  if (placement.chosen()) {
    const Result<unsigned> chosen = ChoosePosition(chain, placement, device_);
    if (!chosen) return chosen.refusal();
    position = *chosen;
  } else if (chain.devices.size() != 1) {
    return Refuse(RefusalKind::Failure,
                  Format(Tr("%zu devices found on the chain; the station was started for one (give --position)"),
                         chain.devices.size()));
  }
  const ChainDevice& found = chain.devices[position - 1];
  if (device_ != nullptr && found.device != device_) {
    return Refuse(RefusalKind::Failure,
                  Format(Tr("%s found, the file is for %s"), Named(found).c_str(), std::string(device_->name).c_str()));
  }
  if (found.device == nullptr) {
    return Refuse(RefusalKind::Failure, Format(Tr("%s found, which is none of the ten"), Named(found).c_str()));
  }
  return position;
}

StationResult Station::Run() {
  StationResult result;
  StationTotals& totals = result.totals;
  const Clock::Duration started = clock_.Now();
  auto end = [&](StationEnd how) {
    totals.elapsed = clock_.Now() - started;
    result.end = how;
    return result;
  };
  std::uint64_t number = 0;
  for (;;) {
    if (faces_.waiting) faces_.waiting();
    StationBoard board;
    if (const std::optional<StationEnd> ended = WaitFor(true, board.chain, result.refusal)) return end(*ended);
    // Another station may have taken the last number while this one waited.
    if (shared_ != nullptr && count_ != 0 && shared_->fetch_add(1) >= count_) return end(StationEnd::Count);
    board.number = ++number;
    const Clock::Duration boardStarted = clock_.Now();
    const auto wallStarted = std::chrono::system_clock::now();
    LogRow row = base_;
    BoardVerdict verdict;
    verdict.number = board.number;
    std::optional<Refusal> endStation;
    if (const Result<unsigned> fit = Fit(board.chain); !fit) {
      // Never programmed: the row names what was found.
      verdict.result = LogResult::Refused;
      verdict.ending = {RefusalKind::Failure};
      verdict.reason = fit.refusal().text;
      const unsigned position = job_.job().placement.kind == Placement::Kind::At &&
                                        job_.job().placement.position <= board.chain.devices.size()
                                    ? job_.job().placement.position
                                    : 1;
      DetectedDevice found;
      found.chain = board.chain.devices[position - 1];
      FillDevice(found, position, row);
      row.reason = verdict.reason;
    } else {
      board.position = *fit;
      const BoardOutcome outcome = faces_.program(board, row);
      // A run that could not read the device again (a stop request) still
      // names the board the station found.
      if (!row.position) row.position = board.position;
      const ChainDevice& found = board.chain.devices[board.position - 1];
      if (!row.idcode) row.idcode = found.idcode;
      if (row.device.empty() && found.device != nullptr) row.device = std::string(found.device->name);
      verdict.ending = outcome.ending;
      verdict.result = LogResultOf(outcome.ending);
      verdict.reason = outcome.reason;
      endStation = outcome.endStation;
    }
    (verdict.passed() ? totals.passed : totals.failed) += 1;
    totals.elapsed = clock_.Now() - started;
    std::optional<Refusal> logFailure;
    if (log_ != nullptr) {
      CompleteRow(row, wallStarted, CableIdentity(job_.run()), verdict.ending, Seconds(clock_.Now() - boardStarted));
      if (verdict.result == LogResult::Refused) row.result = LogResult::Refused;
      if (const Outcome written = log_->Append(row); !written) {
        logFailure = written.refusal();
        result.unwrittenRow = FormatLogRow(row);
      }
    }
    if (faces_.verdict) faces_.verdict(verdict);
    if (faces_.counters) faces_.counters(totals);
    if (logFailure) {
      result.refusal = logFailure;
      return end(StationEnd::LogFailed);
    }
    if (endStation) {
      result.refusal = endStation;
      return end(StationEnd::Refused);
    }
    if (verdict.result == LogResult::Interrupted) return end(StationEnd::Stopped);
    if (CountReached(totals)) return end(StationEnd::Count);
    Chain gone;
    if (const std::optional<StationEnd> ended = WaitFor(false, gone, result.refusal)) return end(*ended);
  }
}

}  // namespace marvolt
