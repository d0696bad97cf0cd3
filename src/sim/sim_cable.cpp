// Assembly of the virtual cable and its report after a run.
#include "sim/sim_cable.h"

#include <cstdio>

#include "jed/jed_writer.h"

namespace marvolt::sim {
namespace {

using std::chrono::nanoseconds;

nanoseconds TicksToTime(std::uint64_t ticks) {
  // 60 ticks per microsecond: 1 tick = 50/3 ns.
  return nanoseconds(static_cast<std::int64_t>(ticks * 50 / 3));
}

double Seconds(nanoseconds time) { return static_cast<double>(time.count()) / 1e9; }

std::string Frequency(std::uint64_t periodTicks) {
  const double hz = static_cast<double>(kMasterTicksPerUs) * 1e6 / static_cast<double>(periodTicks);
  char text[32];
  if (hz >= 1e6) {
    std::snprintf(text, sizeof text, "%.4g MHz", hz / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.4g kHz", hz / 1e3);
  }
  return text;
}

void PrintIssues(DiagnosticSink& sink, DiagKind kind, const char* label, const IssueLog& log) {
  for (const std::string& text : log.descriptions()) Printf(sink, kind, "  %s: %s\n", label, text.c_str());
  if (log.count() > log.descriptions().size()) {
    Printf(sink, kind, "  (%llu more %ss not listed)\n",
           static_cast<unsigned long long>(log.count() - log.descriptions().size()), label);
  }
}

}  // namespace

SimCable::SimCable(const SimOptions& options) : SimCable(options, std::make_unique<ManualClock>(), nullptr) {}

SimCable::SimCable(const SimOptions& options, ManualClock& clock) : SimCable(options, nullptr, &clock) {}

SimCable::SimCable(const SimOptions& options, std::unique_ptr<ManualClock> ownClock, ManualClock* clock)
    : options_(options), ownClock_(std::move(ownClock)), clock_(clock != nullptr ? clock : ownClock_.get()) {
  CpldSettings settings;
  settings.revision = options.revision;
  settings.answerAs = options.answerAs;
  settings.stuckFuses = options.stuckFuses;
  cpld_ = VirtualCpld::Create(*options.device, settings);
  CableFaults faults;
  faults.noCable = options.noCable;
  faults.noSync = options.noSync;
  faults.unplugAtWrite = options.unplugAtWrite;
  faults.silentFromReadBack = options.silentFromReadBack;
  faults.tckBudget = options.tckBudget;
  // nodevice: the chip is there, but nothing hangs on its JTAG pins.
  ftdi_ = std::make_unique<VirtualFtdiChip>(options.noDevice ? nullptr : cpld_.get(), faults, options.chip);
}

SimFigures SimCable::Figures() const {
  SimFigures figures;
  figures.cable = ftdi_->figures();
  figures.device = cpld_->counters();
  figures.deviceErrors = cpld_->errors().count();
  figures.deviceWarnings = cpld_->warnings().count();
  figures.hostErrors = ftdi_->host_errors().count();
  figures.tckTime = TicksToTime(figures.cable.tckTicks);
  figures.writeTime = kUsbPacketCost * static_cast<std::int64_t>(figures.cable.writePackets);
  figures.readBackTime = std::chrono::milliseconds(static_cast<std::int64_t>(figures.cable.latencyWaitMs)) +
                         kUsbPacketCost * static_cast<std::int64_t>(figures.cable.readPacketsSentAtOnce);
  figures.enginePauses = clock_->slept();
  figures.estimated = figures.tckTime + figures.writeTime + figures.readBackTime + figures.enginePauses;
  return figures;
}

void SimCable::PrintFigures(DiagnosticSink& sink) const {
  const SimFigures f = Figures();
  Printf(sink, DiagKind::Info, "Virtual cable, %s%s:\n", std::string(options_.device->name).c_str(),
         options_.noDevice ? " (not connected)" : "");
  std::string rates;
  for (const auto& [period, cycles] : f.cable.cyclesByPeriod) {
    rates += rates.empty() ? " (" : ", ";
    rates += std::to_string(cycles) + " at " + Frequency(period);
  }
  if (!rates.empty()) rates += ")";
  Printf(sink, DiagKind::Info, "  TCK cycles: %llu%s, %.3f s\n", static_cast<unsigned long long>(f.cable.tckCycles),
         rates.c_str(), Seconds(f.tckTime));
  Printf(sink, DiagKind::Info, "  USB writes: %llu calls, %llu bytes\n",
         static_cast<unsigned long long>(f.cable.writeCalls), static_cast<unsigned long long>(f.cable.bytesWritten));
  Printf(sink, DiagKind::Info,
         "  USB reads: %llu calls, %llu read-backs (%llu waited for the latency timer, %llu sent at once), "
         "%llu bytes\n",
         static_cast<unsigned long long>(f.cable.readCalls), static_cast<unsigned long long>(f.cable.readBacks),
         static_cast<unsigned long long>(f.cable.readBacksWaited),
         static_cast<unsigned long long>(f.cable.readBacksSentAtOnce),
         static_cast<unsigned long long>(f.cable.bytesRead));
  Printf(sink, DiagKind::Info, "  Device: %llu erases, %llu programs, %llu reads\n",
         static_cast<unsigned long long>(f.device.erases), static_cast<unsigned long long>(f.device.programs),
         static_cast<unsigned long long>(f.device.reads));
  Printf(sink, DiagKind::Info, "  Device-side errors: %llu\n", static_cast<unsigned long long>(f.deviceErrors));
  Printf(sink, DiagKind::Info, "  Host-side errors: %llu\n", static_cast<unsigned long long>(f.hostErrors));
  Printf(sink, DiagKind::Info,
         "  Estimated time on real hardware: %.2f s (TCK %.2f s, writes %.2f s, read-backs %.2f s, "
         "engine pauses %.2f s)\n",
         Seconds(f.estimated), Seconds(f.tckTime), Seconds(f.writeTime), Seconds(f.readBackTime),
         Seconds(f.enginePauses));
  PrintIssues(sink, DiagKind::Error, "device error", cpld_->errors());
  PrintIssues(sink, DiagKind::Info, "device warning", cpld_->warnings());
  PrintIssues(sink, DiagKind::Error, "host error", ftdi_->host_errors());
}

std::uint64_t SimCable::RecordedErrors() const {
  return cpld_->errors().count() + ftdi_->host_errors().count();
}

int SimCable::Verdict(int playResult, DiagnosticSink& sink, std::uint64_t errorsBefore) const {
  const std::uint64_t device = cpld_->errors().count();
  const std::uint64_t host = ftdi_->host_errors().count();
  if (playResult != 0 || device + host <= errorsBefore) return playResult;
  Printf(sink, DiagKind::Error,
         "virtual cable: %llu device-side and %llu host-side errors; the run counts as failed\n",
         static_cast<unsigned long long>(device), static_cast<unsigned long long>(host));
  return 2;
}

std::string SimCable::DumpDeviceNote() const { return std::string(options_.device->name) + "-SIM"; }

std::string SimCable::DumpJed() const {
  JedDocument doc;
  doc.fuseCount = cpld_->fuses().jed_fuse_count();
  doc.deviceNote = DumpDeviceNote();
  doc.fuseFields = DumpFields();
  // The fields cover exactly the device's fuses, so the writer cannot refuse them.
  return FormatJed(doc, DumpFuses()).value_or(std::string());
}

}  // namespace marvolt::sim
