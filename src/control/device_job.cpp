#include "control/device_job.h"

#include "control/chain.h"
#include "control/file_kind.h"
#include "control/stop_report.h"
#include "device/isp_codes.h"
#include "jtag/jtag_cable.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

Refusal RefusalOf(const OpResult& result) {
  return Refuse(result.outcome == OpOutcome::Interrupted ? RefusalKind::Interrupted : RefusalKind::Failure,
                result.message);
}

// Enough to see what kind of difference it is; the count says the rest.
constexpr std::size_t kMaxDifferencesShown = 10;
// Rounds of a broken chain named as read otherwise than the first.
constexpr std::uint64_t kRoundsNamed = 16;

// The cable pulled out during an operation that does not change the device:
// `isp`, one that puts it in ISP mode.
Refusal Unplugged(const JtagCable& engine, bool isp) {
  if (engine.written_since_open() == 0) {
    return Refuse(RefusalKind::NoCable,
                  Tr("the cable was disconnected: nothing was sent to the device; it was not changed"));
  }
  return Refuse(RefusalKind::Failure, isp ? Tr("the cable was disconnected part way: the device was not changed, "
                                               "but may stay in ISP mode until its power is cycled")
                                          : Tr("the cable was disconnected part way: no device was changed"));
}

}  // namespace

std::string DescribeComparison(const Comparison& comparison, const FuseMap& file) {
  const DeviceEntry& device = *comparison.device;
  const std::vector<std::size_t>& differing = comparison.differing;
  if (differing.empty()) return Format(Tr("verify: all %zu fuses match\n"), device.fuseCount);
  std::string lines =
      Format(TrN("verify: %zu fuse differs\n", "verify: %zu fuses differ\n", differing.size()), differing.size());
  for (std::size_t i = 0; i < differing.size() && i < kMaxDifferencesShown; ++i) {
    const std::size_t fuse = differing[i];
    lines += Format(Tr("%s: device %d, file %d\n"), DescribeFuse(device, fuse).c_str(),
                    static_cast<int>(comparison.read.fuses[fuse]), static_cast<int>(file.fuses[fuse]));
  }
  return lines;
}

OpenedCable::OpenedCable(JtagCable& engine) : engine_(engine) {
  if (engine_.open_cable()) return;
  // A port whose MPSSE stays silent is there all the same, and is no missing cable.
  refusal_ = Refuse(RefusalKind::NoCable,
                    engine_.open_failure() == JtagCable::OpenFailure::NoSync
                        ? std::string(Tr("an FTDI cable was found, but its MPSSE did not answer the synchronisation"))
                        : std::string(Tr(kNoCableHelp)));
}

void OpenedCable::Close() {
  if (!engine_.is_open()) return;
  static_cast<void>(engine_.flush());
  engine_.close_cable();
}

DeviceJob::DeviceJob(Job job, DiagnosticSink& sink, StopToken* stop)
    : job_(std::move(job)), sink_(sink), stop_(stop), cable_(MakeCable(job_.cable)) {}

DeviceJob::DeviceJob(CableRun& run) : job_(run.options()), sink_(run.sink()), stop_(run.stop()), run_(&run) {}

DeviceJob::DeviceJob(Session& session) : DeviceJob(session.run()) { session_ = &session; }

DeviceJob::~DeviceJob() = default;

std::vector<std::string> DeviceJob::DumpPaths() { return SimDumps::Paths(cable(), job_.simDump); }

Outcome DeviceJob::Start() {
  Result<std::unique_ptr<CableRun>> run = CableRun::Create(std::move(cable_), job_, sink_, stop_);
  if (!run) return run.refusal();
  ownRun_ = std::move(run).value();
  run_ = ownRun_.get();
  if (Outcome prepared = dumps_.Prepare(run_->cable(), job_.simDump); !prepared) return prepared;
  return LoadSimFuseMaps(run_->cable(), job_.simLoad);
}

std::vector<Refusal> DeviceJob::Finish() {
  std::vector<Refusal> problems;
  if (Outcome trace = run_->FinishTrace(); !trace) problems.push_back(trace.refusal());
  if (run_->cable().sim) {
    if (Outcome dumped = dumps_.Write(run_->cable()); !dumped) problems.push_back(dumped.refusal());
  }
  return problems;
}

void DeviceJob::PrintFigures(DiagnosticSink& figures) {
  if (run_->cable().sim) run_->cable().sim->PrintFigures(figures);
}

std::optional<std::chrono::nanoseconds> DeviceJob::EstimatedTime() const {
  if (run_ == nullptr || !run_->cable().sim) return std::nullopt;
  return run_->cable().sim->Figures().estimated;
}

Result<Target> DeviceJob::Choose(OpenedCable& opened, const std::string& deviceName) {
  if (opened.refusal()) return *opened.refusal();
  TargetRequest request;
  request.placement = job_.placement;
  request.deviceName = deviceName;
  Result<Target> target = ChooseTarget(run_->engine(), request);
  if (!target && run_->engine().device_gone()) return Unplugged(run_->engine(), false);
  if (target) target_ = *target;
  return target;
}

DeviceOperations DeviceJob::Operations(const Target& target) {
  DeviceOperations operations(run_->engine(), *target.device, stop_, job_.speed);
  if (progress_) operations.SetProgress(progress_);
  return operations;
}

Result<Detection> DeviceJob::Detect() {
  OpenedCable opened(run_->engine());
  if (opened.refusal()) return *opened.refusal();
  Result<Detection> detection = marvolt::Detect(run_->engine(), job_.placement.irLengths);
  if (run_->engine().device_gone()) return Unplugged(run_->engine(), false);
  if (!detection) return detection.refusal();
  // A bit flipped on the way shows only as a second read unlike the first.
  const Result<std::string> differs = ReadAgainAndCompare(run_->engine(), *detection);
  if (run_->engine().device_gone()) return Unplugged(run_->engine(), false);
  if (!differs) return differs.refusal();
  if (!differs->empty()) return Refuse(RefusalKind::Failure, *differs);
  if (detection->chain.state != Chain::State::Ok) {
    return Refuse(RefusalKind::Failure, DescribeBrokenChain(detection->chain, run_->engine()));
  }
  // Only the chain was read: a stop request before the answer is shown ends it.
  if (stop_ != nullptr && stop_->StopRequested()) {
    return Refuse(RefusalKind::Interrupted, Tr(": the chain is not shown; no device was changed"));
  }
  return detection;
}

Result<IntegrityReport> DeviceJob::CheckChain(std::uint64_t rounds) {
  OpenedCable opened(run_->engine());
  if (opened.refusal()) return *opened.refusal();
  JtagCable& engine = run_->engine();
  IntegrityReport report;
  Result<Detection> detection = marvolt::Detect(engine, job_.placement.irLengths);
  if (engine.device_gone()) return Unplugged(engine, false);
  if (!detection) return detection.refusal();
  report.detection = std::move(detection).value();
  const Chain& reference = report.detection.chain;
  const bool broken = reference.state != Chain::State::Ok;
  IntegrityTotals& totals = report.totals;
  PatternSource patterns;
  // A broken chain is read again round after round: a stuck TDO reads the
  // same each time, a noisy one does not.
  std::uint64_t differing = 0;
  std::string named;  // the first of those rounds
  while (rounds == 0 || totals.rounds < rounds) {
    RoundErrors round;
    if (!broken) {
      // The first round's chain is the one detect read.
      round = CheckChainRound(engine, reference, patterns, totals.rounds > 0);
    } else if (totals.rounds > 0) {
      const Chain again = ReadChain(engine);
      round.cableFailed = again.state == Chain::State::CableFailed;
      round.chainDiffers = !round.cableFailed && !ReadsAlike(again, reference);
    }
    if (round.cableFailed && engine.device_gone()) {
      return Refuse(RefusalKind::Failure,
                    Format(Tr("the cable was disconnected in round %llu: no device was changed; before it: %s"),
                           static_cast<unsigned long long>(totals.rounds + 1), FormatIntegrityTotals(totals).c_str()));
    }
    if (round.cableFailed) {
      return Refuse(RefusalKind::Failure,
                    Format(Tr("the cable failed in round %llu; before it: %s"),
                           static_cast<unsigned long long>(totals.rounds + 1), FormatIntegrityTotals(totals).c_str()));
    }
    totals.Add(round);
    if (round.chainDiffers && ++differing <= kRoundsNamed) {
      named += (named.empty() ? "" : ", ") + std::to_string(totals.rounds);
    } else if (round.chainDiffers && differing == kRoundsNamed + 1) {
      named += ", ...";
    }
    if (stop_ != nullptr && stop_->StopRequested()) {
      totals.stopped = true;
      break;
    }
  }
  if (totals.stopped && rounds != 0 && totals.rounds < rounds) {
    report.interrupted = Refuse(RefusalKind::Interrupted,
                                Format(Tr(": %s, of %llu rounds asked for; no device was changed"),
                                       FormatIntegrityTotals(totals).c_str(), static_cast<unsigned long long>(rounds)));
    if (broken) return *report.interrupted;
  }
  if (broken && differing > 0) {
    return Refuse(
        RefusalKind::Failure,
        Format(Tr("the chain reads differently each time: %s"),
               Format(TrN("round %s differs from round 1", "rounds %s differ from round 1", differing), named.c_str())
                   .c_str()));
  }
  if (broken) return Refuse(RefusalKind::Failure, DescribeBrokenChain(reference, engine));
  return report;
}

Result<ReadBack> DeviceJob::Read(const std::string& deviceName) {
  OpenedCable opened(run_->engine());
  Result<Target> target = Choose(opened, deviceName);
  if (!target) return target.refusal();
  ReadBack back;
  back.device = target->device;
  const OpResult result = Operations(*target).Read(back.map);
  if (result.outcome == OpOutcome::Failed && run_->engine().device_gone()) return Unplugged(run_->engine(), true);
  if (result.outcome != OpOutcome::Done) return RefusalOf(result);
  return back;
}

Result<Comparison> DeviceJob::Verify(const FuseMap& file) {
  Result<ReadBack> back = Read(file.deviceName);
  if (!back) return back.refusal();
  Comparison comparison;
  comparison.device = back->device;
  comparison.read = std::move(back->map);
  comparison.differing = DifferingFuses(*comparison.device, comparison.read, file);
  return comparison;
}

Result<BlankVerdict> DeviceJob::CheckBlank(const Target& target, bool erased) {
  BlankVerdict verdict;
  verdict.device = target.device;
  OpResult result = Operations(target).BlankCheck(verdict.blank, verdict.programmed);
  if (result.outcome == OpOutcome::Failed && run_->engine().device_gone()) {
    if (!erased) return Unplugged(run_->engine(), true);
    return Refuse(RefusalKind::Failure, Tr("the cable was disconnected after the erase: the device is erased, but "
                                           "its blank check did not run to its end"));
  }
  // After the erase, which a stop request leaves standing.
  if (erased && result.outcome == OpOutcome::Interrupted) {
    result.message = result.inIsp ? Tr(": the device is erased, but its blank check was stopped part way and it "
                                       "stays in ISP mode")
                                  : Tr(": the device is erased and not in ISP mode; its blank check did not run");
  }
  if (result.outcome != OpOutcome::Done) return RefusalOf(result);
  return verdict;
}

Result<BlankVerdict> DeviceJob::BlankCheck(const std::string& deviceName) {
  OpenedCable opened(run_->engine());
  Result<Target> target = Choose(opened, deviceName);
  if (!target) return target.refusal();
  return CheckBlank(*target, false);
}

Result<BlankVerdict> DeviceJob::Erase(const std::string& deviceName,
                                      const std::function<void(const DeviceEntry&)>& erased) {
  Result<Target> target = [&]() -> Result<Target> {
    OpenedCable opened(run_->engine());
    return Choose(opened, deviceName);
  }();
  if (!target) return target.refusal();
  // The erase section of the device's own programming script, as generated:
  // its IDCODE check, ISP mode, the bulk erase with its status checks.
  CableRun& run = *run_;
  const PlayResult played = PlayErase(run, *target->device, job_.scriptOptions());
  if (IsUnplugged(played)) {
    return Refuse(RefusalKindOf(played),
                  DescribeUnplug(run.player().reach(), run.player().stopped_line(), StoppedJob::Erase),
                  run.player().stopped_line());
  }
  // The device was found a moment ago: a cable that does not open now has gone.
  if (played == PlayResult::NoCable) {
    return Refuse(RefusalKind::Failure, Tr("the cable was disconnected part way: no device was changed"));
  }
  if (played == PlayResult::Interrupted) {
    return Refuse(RefusalKind::Interrupted,
                  DescribeStop(run.player().reach(), run.player().stopped_line(), StoppedJob::Erase),
                  run.player().stopped_line());
  }
  if (played != PlayResult::Success) {
    return Refuse(RefusalKindOf(played), EraseWasRefused(run, *target)
                                             ? Tr("the device is write-protected: it cannot be erased")
                                             : Tr("the erase failed"));
  }
  if (erased) erased(*target->device);
  OpenedCable opened(run.engine());
  // The device was found a moment ago: a cable that does not open now has gone.
  if (opened.refusal()) {
    return Refuse(RefusalKind::Failure,
                  Tr("the cable was disconnected after the erase: the device is erased; its blank check did not run"));
  }
  return CheckBlank(*target, true);
}

Session& DeviceJob::Programming() {
  if (session_ == nullptr) {
    ownSession_ = std::make_unique<Session>(*run_, sink_, stop_);
    ownSession_->flows().SetScriptOptions(job_.scriptOptions());
    session_ = ownSession_.get();
  }
  return *session_;
}

Outcome DeviceJob::Program(FlowView& view) {
  UsercodeSupply none;
  LogRow row;
  const BoardRun board = ProgramBoard(view, none, {}, row);
  if (!board.ran()) return *board.refusal;
  const PlayResult played = board.result;
  if (played == PlayResult::Success) return Done{};
  const std::uint32_t line = run_->player().stopped_line();
  return Refuse(RefusalKindOf(played), {}, line != 0 ? std::optional<std::uint32_t>(line) : std::nullopt);
}

Outcome DeviceJob::Play(std::istream& script, std::string_view path) {
  const FileKind kind = KindOfPath(path);
  const bool xsvf = kind == FileKind::Xsvf || LooksLikeXsvf(script);
  if (xsvf && kind == FileKind::Svf) {
    return Refuse(RefusalKind::BadInput, Tr("this is an XSVF file (binary), not an SVF script; name it .xsvf"));
  }
  // A file that can be read again is looked at for the device it checks for.
  std::optional<IdcodeCheck> check;
  if (const std::istream::pos_type start = script.tellg(); start != std::istream::pos_type(-1)) {
    check = xsvf ? SurveyXsvf(script).idcodeCheck : FindIdcodeCheck(script);
    script.clear();
    script.seekg(start);
  }
  const DeviceEntry* device =
      check && (check->mask & kIdcodeDeviceMask) == kIdcodeDeviceMask ? DeviceOfIdcode(check->idcode) : nullptr;
  run_->SetScriptCheck(device, check);
  if (xsvf) {
    const PlayResult played = run_->PlayXsvf(script);
    if (played == PlayResult::Success) return Done{};
    const XsvfPlayer& player = run_->xsvfPlayer();
    if (played == PlayResult::Interrupted) {
      return Refuse(RefusalKind::Interrupted, DescribeXsvfStop(player.reach(), player.stopped_byte()));
    }
    if (player.malformed()) return Refuse(RefusalKind::BadInput, {});
    return Refuse(RefusalKindOf(played), {});
  }
  const PlayResult played = run_->Play(script);
  if (played == PlayResult::Success) return Done{};
  const SvfPlayer& player = run_->player();
  if (played == PlayResult::Interrupted) {
    return Refuse(RefusalKind::Interrupted, DescribeStop(player.reach(), player.stopped_line()), player.stopped_line());
  }
  // The player has said why on the sink.
  return Refuse(RefusalKindOf(played), {});
}

}  // namespace marvolt
