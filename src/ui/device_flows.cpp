#include "ui/device_flows.h"

#include "control/device_job.h"
#include "control/messages.h"
#include "control/session.h"
#include "control/station.h"
#include "control/stop_report.h"
#include "util/atomic_file.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {
namespace {

// "read: why", as the command line's "marvolt-cli read: why" without the program.
std::string CommandLine(std::string_view command, std::string_view text) {
  return std::string(command) + ": " + std::string(text) + "\n";
}

// The station's lines in the window's own words (the command line's in English).
std::string StationLine(std::string_view text) { return Format(Tr("工位：%s"), std::string(text).c_str()) + "\n"; }

std::string WindowVerdict(const BoardVerdict& verdict) {
  const auto number = static_cast<unsigned long long>(verdict.number);
  switch (verdict.result) {
    case LogResult::Ok:
      return Format(Tr("第%llu块板：烧写成功"), number);
    case LogResult::Refused:
      return Format(Tr("第%llu块板：拒绝烧写：%s"), number, verdict.reason.c_str());
    case LogResult::Interrupted:
      // What state the device was left in, as a run's stop report says it.
      if (!verdict.reason.empty()) return Format(Tr("第%llu块板：%s"), number, verdict.reason.c_str());
      return Format(Tr("第%llu块板：已中断"), number);
    case LogResult::Failed:
      break;
  }
  if (verdict.reason.empty()) return Format(Tr("第%llu块板：烧写失败"), number);
  return Format(Tr("第%llu块板：烧写失败：%s"), number, verdict.reason.c_str());
}

std::string WindowTotals(const StationTotals& totals) {
  const auto passed = static_cast<unsigned long long>(totals.passed);
  const auto failed = static_cast<unsigned long long>(totals.failed);
  // No board passed, no figure: a rate of nothing says nothing.
  const std::optional<double> perHour = totals.BoardsPerHour();
  if (!perHour) return Format(Tr("工位：通过%llu块，失败%llu块"), passed, failed);
  return Format(Tr("工位：通过%llu块，失败%llu块，每小时%.0f块"), passed, failed, *perHour);
}

}  // namespace

std::optional<unsigned> DeviceFlows::position() const {
  const Placement& placement = session_.run().options().placement;
  if (placement.kind != Placement::Kind::At) return std::nullopt;
  return placement.position;
}

void DeviceFlows::Begin(FlowView& view) {
  interruptedLine_.clear();
  view.HideStatusPicture();
}

void DeviceFlows::End(FlowView& view, bool success, std::string_view lines) {
  ProgrammingFlows& flows = session_.flows();
  flows.AppendToLog(lines);
  flows.RefreshLog(view);
  view.ShowStatusImage(success ? StatusImage::Success : StatusImage::Failure);
  view.PlaySoundFile(std::string(success ? messages::kSuccessSound : messages::kFailureSound));
}

void DeviceFlows::Refused(FlowView& view, std::string_view command, const Refusal& refusal) {
  // The window's last words tell of a stop request, as after a run.
  if (refusal.kind == RefusalKind::Interrupted) {
    interruptedLine_ = Tr("interrupted") + refusal.text;
    End(view, false, {});
    return;
  }
  End(view, false, CommandLine(command, refusal.text));
}

std::optional<Detection> DeviceFlows::Detect(FlowView& view) {
  Begin(view);
  DeviceJob job(session_.run());
  Result<Detection> detection = job.Detect();
  if (!detection) {
    Refused(view, "detect", detection.refusal());
    return std::nullopt;
  }
  End(view, true, FormatDetection(*detection));
  return std::move(detection).value();
}

void DeviceFlows::Read(FlowView& view, const std::string& path) {
  Begin(view);
  // Made before anything is sent, so that a place that cannot be written is
  // known first; written only once the read has passed.
  AtomicFile output;
  if (!output.Open(path)) {
    End(view, false, CommandLine("read", CannotWrite(path, output.error())));
    return;
  }
  DeviceJob job(session_.run());
  job.SetProgress(progress_);
  const Result<ReadBack> back = job.Read();
  if (!back) {
    Refused(view, "read", back.refusal());
    return;
  }
  const DeviceEntry& device = *back->device;
  const std::optional<std::string> jed = ReadBackJedText(device, back->map);
  if (!jed || !output.Write(*jed) || !output.Commit()) {
    End(view, false, CommandLine("read", CannotWrite(path, output.error())));
    return;
  }
  End(view, true,
      Format(Tr("read: the %s's %zu fuses written to %s\n"), std::string(device.name).c_str(), device.fuseCount,
             path.c_str()));
}

void DeviceFlows::Verify(FlowView& view, const std::string& path) {
  Begin(view);
  const Result<FuseMap> file = ReadProgrammableJed(path);
  if (!file) {
    End(view, false, CommandLine("verify", path + ": " + file.refusal().text));
    return;
  }
  DeviceJob job(session_.run());
  job.SetProgress(progress_);
  const Result<Comparison> comparison = job.Verify(*file);
  if (!comparison) {
    Refused(view, "verify", comparison.refusal());
    return;
  }
  End(view, comparison->differing.empty(), DescribeComparison(*comparison, *file));
}

void DeviceFlows::ShowBlankCheck(FlowView& view, std::string_view command, const Result<BlankVerdict>& verdict) {
  if (!verdict) {
    Refused(view, command, verdict.refusal());
    return;
  }
  if (verdict->blank) {
    End(view, true, Format(Tr("blank-check: the %s is blank\n"), std::string(verdict->device->name).c_str()));
    return;
  }
  End(view, false,
      verdict->programmed > 0 ? Format(TrN("blank-check: not blank: %zu fuse programmed\n",
                                           "blank-check: not blank: %zu fuses programmed\n", verdict->programmed),
                                       verdict->programmed)
                              : std::string(Tr("blank-check: not blank\n")));
}

void DeviceFlows::BlankCheck(FlowView& view) {
  Begin(view);
  DeviceJob job(session_.run());
  job.SetProgress(progress_);
  ShowBlankCheck(view, "blank-check", job.BlankCheck());
}

void DeviceFlows::Erase(FlowView& view) {
  Begin(view);
  DeviceJob job(session_.run());
  job.SetProgress(progress_);
  const Result<BlankVerdict> verdict = job.Erase({}, [this, &view](const DeviceEntry& device) {
    // Said at once: the blank check takes a while yet.
    session_.flows().AppendToLog(Format(Tr("erase: the %s is erased\n"), std::string(device.name).c_str()));
    session_.flows().RefreshLog(view);
  });
  ShowBlankCheck(view, "erase", verdict);
}

void DeviceFlows::Run(FlowView& view) {
  DeviceJob job(session_);
  UsercodeSupply none;
  LogRow row;
  BoardSteps steps;
  steps.file = BoardSteps::File::Staged;
  static_cast<void>(job.ProgramBoard(view, none, steps, row));
}

void DeviceFlows::Station(FlowView& view, StopToken& off) {
  Begin(view);
  ProgrammingFlows& flows = session_.flows();
  if (!flows.lastOpenOutcome()) {
    End(view, false, std::string(Tr("工位：请先打开要烧写的文件")) + "\n");
    return;
  }
  auto say = [&](const std::string& line) {
    flows.AppendToLog(line + "\n");
    flows.RefreshLog(view);
  };
  DeviceJob job(session_);
  UsercodeSupply none;
  BoardSteps steps;
  steps.file = BoardSteps::File::Staged;
  marvolt::Station::Faces faces;
  faces.program = [&](const StationBoard&, LogRow& row) {
    // The window's own run: the staged script, the lamp and the sound.
    const PlayResult result = job.ProgramBoard(view, none, steps, row).result;
    BoardOutcome outcome;
    outcome.ending = EndingOf(result);
    outcome.reason = OneLine(session_.run().failureLines());
    if (result == PlayResult::Interrupted) {
      // What state the board was left in, as a run's stop report says it.
      const SvfPlayer& player = session_.run().player();
      outcome.reason = std::string(Tr("interrupted")) + DescribeStop(player.reach(), player.stopped_line());
    }
    // The station cannot go on without its cable.
    if (IsUnplugged(result)) outcome.endStation = Refuse(RefusalKindOf(result), outcome.reason);
    return outcome;
  };
  faces.verdict = [&](const BoardVerdict& verdict) {
    // A refused board saw no run: the verdict shows it.
    if (verdict.result == LogResult::Refused) {
      End(view, false, WindowVerdict(verdict) + "\n");
    } else {
      say(WindowVerdict(verdict));
    }
  };
  faces.counters = [&](const StationTotals& totals) { say(WindowTotals(totals)); };
  marvolt::Station station(job, FindDevice(flows.fileDevice()), std::move(faces));
  station.AlsoStopOn(&off);
  const StationResult ended = station.Run();
  if (ended.refusal) End(view, false, StationLine(ended.refusal->text));
}

}  // namespace marvolt
