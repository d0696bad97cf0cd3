#include "control/cable_run.h"

#include "control/target.h"
#include "util/i18n.h"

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
                                        sink, stop, options);
  return made;
}

CableRun::CableRun(std::unique_ptr<Cable> cable, AtomicFileStream* trace, DiagnosticSink& sink, StopToken* stop,
                   RunOptions options)
    : trace_(trace),
      cable_(std::move(cable)),
      options_(std::move(options)),
      sink_(sink),
      stop_(stop),
      engine_(cable_->port(), *cable_->clock, sink),
      player_(engine_, sink) {
  player_.set_stop_token(stop);
  engine_.set_fast(options_.fast);
  player_.set_refuse_padding(!options_.position.empty());
}

std::uint64_t CableRun::RecordedErrors() const { return cable_->sim ? cable_->sim->RecordedErrors() : 0; }

PlayResult CableRun::Verdict(PlayResult result, std::uint64_t errorsBefore) {
  if (!cable_->sim || result != PlayResult::Success) return result;
  return cable_->sim->Verdict(static_cast<int>(result), sink_, errorsBefore) == 0 ? PlayResult::Success
                                                                                 : PlayResult::Failure;
}

std::optional<PlayResult> CableRun::PlaceScript(std::istream& script, const DeviceEntry* device) {
  // A script that places itself cannot be placed again: looked through
  // first when it can be read again, refused at its line otherwise.
  const std::istream::pos_type start = script.tellg();
  if (start != std::istream::pos_type(-1)) {
    const std::optional<std::uint32_t> line = FindScriptPadding(script);
    script.clear();
    script.seekg(start);
    if (line) {
      Printf(sink_, DiagKind::Error,
             Tr("line %u sets the script's own header or trailer; it cannot be played at a chosen position of the "
                "chain\n"),
             static_cast<unsigned>(*line));
      return PlayResult::Refused;
    }
  }
  if (engine_.open_cable() != 0) return PlayResult::NoCable;
  TargetRequest request;
  request.position = options_.position;
  request.irLengths = options_.irLengths;
  request.device = device;
  // The script's own IDCODE check stops a wrong device before its erase.
  request.checkDevice = false;
  const Target target = ChooseTarget(engine_, request);
  engine_.flush();
  engine_.close_cable();
  if (target.position == 0) {
    Printf(sink_, DiagKind::Error, "%s\n", target.error.c_str());
    return target.exitCode == kExitUsage ? PlayResult::Refused : PlayResult::Failure;
  }
  return std::nullopt;
}

PlayResult CableRun::Play(std::istream& script, const DeviceEntry* device) {
  const std::uint64_t errorsBefore = RecordedErrors();
  if (!options_.position.empty()) {
    if (const std::optional<PlayResult> refused = PlaceScript(script, device)) return *refused;
  }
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
