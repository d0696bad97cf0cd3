#include "control/cable_run.h"

namespace marvolt {

CableRun::Made CableRun::Create(const RunOptions& options, DiagnosticSink& sink, StopToken* stop) {
  Made made;
  if (CableOrError probe = MakeCable(options.cable, nullptr); !probe.cable) {
    made.error = std::move(probe.error);
    made.exitCode = kExitUsage;
    return made;
  }
  auto trace = std::make_unique<AtomicFileStream>();
  if (!options.trace.empty() && !trace->Open(options.trace)) {
    made.error = CannotWrite(options.trace, trace->file().error());
    made.exitCode = kExitCantCreate;
    return made;
  }
  CableOrError cable = MakeCable(options.cable, options.trace.empty() ? nullptr : trace.get());
  made.run = std::make_unique<CableRun>(std::move(cable.cable), options.trace.empty() ? nullptr : trace.release(),
                                        sink, stop);
  made.run->engine().set_fast(options.fast);
  return made;
}

CableRun::CableRun(std::unique_ptr<Cable> cable, AtomicFileStream* trace, DiagnosticSink& sink, StopToken* stop)
    : trace_(trace),
      cable_(std::move(cable)),
      sink_(sink),
      stop_(stop),
      engine_(cable_->port(), *cable_->clock, sink),
      player_(engine_, sink) {
  player_.set_stop_token(stop);
}

std::uint64_t CableRun::RecordedErrors() const { return cable_->sim ? cable_->sim->RecordedErrors() : 0; }

PlayResult CableRun::Verdict(PlayResult result, std::uint64_t errorsBefore) {
  if (!cable_->sim || result != PlayResult::Success) return result;
  return cable_->sim->Verdict(static_cast<int>(result), sink_, errorsBefore) == 0 ? PlayResult::Success
                                                                                 : PlayResult::Failure;
}

PlayResult CableRun::Play(std::istream& script) {
  const std::uint64_t errorsBefore = RecordedErrors();
  return Verdict(player_.play_script(script), errorsBefore);
}

bool CableRun::FinishTrace(std::string& error) {
  if (!trace_ || trace_finished_) return true;
  trace_finished_ = true;
  const bool done = trace_->Commit();
  if (!done) error = CannotWrite(trace_->file().target(), trace_->file().error());
  // The stream stays: the cable writes to it until it goes, and a committed
  // file takes nothing more.
  return done;
}

}  // namespace marvolt
