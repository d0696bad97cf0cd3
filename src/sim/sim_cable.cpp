// Assembly of the virtual cable and its chain, and its report after a run.
#include "sim/sim_cable.h"

#include <cstdio>
#include <stdexcept>

#include "jed/jed_writer.h"
#include "jtag/forwarding_port.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::sim {
namespace {

using std::chrono::nanoseconds;

nanoseconds TicksToTime(std::uint64_t ticks) {
  // 60 ticks per microsecond: 1 tick = 50/3 ns.
  return nanoseconds(static_cast<std::int64_t>(ticks * 50 / 3));
}

double Seconds(nanoseconds time) { return static_cast<double>(time.count()) / 1e9; }

unsigned long long Count(std::uint64_t value) { return static_cast<unsigned long long>(value); }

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

// What one entry of an issue log is called, and what several are.
struct IssueLabel {
  std::string one;
  std::string several;
};

void PrintIssues(DiagnosticSink& sink, DiagKind kind, const IssueLabel& label, const IssueLog& log) {
  for (const std::string& text : log.descriptions()) Printf(sink, kind, "  %s: %s\n", label.one.c_str(), text.c_str());
  if (log.count() > log.descriptions().size()) {
    Printf(sink, kind, Tr("  (%llu more %s not listed)\n"), Count(log.count() - log.descriptions().size()),
           label.several.c_str());
  }
}

}  // namespace

TapDevice& SimCable::Position::device() const {
  if (cpld) return *cpld;
  return *tap;
}

SimCable::SimCable(const SimOptions& options) : SimCable(options, std::make_unique<ManualClock>(), nullptr) {}

SimCable::SimCable(const SimOptions& options, ManualClock& clock) : SimCable(options, nullptr, &clock) {}

// Between the chip and a board's chain: nothing in it reads as an empty chain.
class SimCable::Socket final : public JtagTarget {
 public:
  void Plug(JtagTarget* target) {
    target_ = target;
    if (target_ != nullptr && period_ != 0) target_->SetTckPeriod(period_);
  }
  bool ClockEdge(bool tms, bool tdi) override { return target_ != nullptr ? target_->ClockEdge(tms, tdi) : true; }
  void ClockEdges(std::uint64_t n, bool tms, bool tdi) override {
    if (target_ != nullptr) target_->ClockEdges(n, tms, tdi);
  }
  void SetTckPeriod(std::uint64_t masterTicks) override {
    period_ = masterTicks;
    if (target_ != nullptr) target_->SetTckPeriod(masterTicks);
  }

 private:
  JtagTarget* target_ = nullptr;
  std::uint64_t period_ = 0;
};

// The chip's port, telling the cable when it opens and closes.
class SimCable::SocketPort final : public ForwardingPort {
 public:
  SocketPort(FtdiPort& chip, SimCable& cable) : ForwardingPort(chip), cable_(cable) {}
  FtStatus Open(int index) override {
    const FtStatus status = inner().Open(index);
    if (status == kFtOk) cable_.Opened();
    return status;
  }
  FtStatus Close() override {
    const FtStatus status = inner().Close();
    if (status == kFtOk) cable_.Closed();
    return status;
  }

 private:
  SimCable& cable_;
};

SimCable::SimCable(const SimOptions& options, std::unique_ptr<ManualClock> ownClock, ManualClock* clock)
    : options_(options), ownClock_(std::move(ownClock)), clock_(clock != nullptr ? clock : ownClock_.get()) {
  JtagTarget* target = &BuildChain(options.boards != 0 ? BoardChainItems(options, 1) : ChainItems(options));
  if (options.boards != 0) {
    socket_ = std::make_unique<Socket>();
    target = socket_.get();
  }
  CableFaults faults;
  faults.noCable = options.noCable;
  faults.noSync = options.noSync;
  faults.unplugAtWrite = options.unplugAtWrite;
  faults.silentFromReadBack = options.silentFromReadBack;
  faults.tckBudget = options.tckBudget;
  faults.interruptAtWrite = options.interruptAtWrite;
  faults.interruptSignal = options.interruptSignal;
  faults.tdoNoise = options.tdoNoise;
  // nodevice: the chip is there, but nothing hangs on its JTAG pins.
  ftdi_ = std::make_unique<VirtualFtdiChip>(options.noDevice ? nullptr : target, std::move(faults), options.chip,
                                            options.board);
  ftdi_->SetSerialNumber(options.serialNumber);
  if (socket_) {
    socketPort_ = std::make_unique<SocketPort>(*ftdi_, *this);
    sleptAtClose_ = clock_->slept();
    closedAt_ = clock_->Now();
  }
}

SimCable::~SimCable() = default;

JtagTarget& SimCable::BuildChain(std::vector<SimChainItem> items) {
  chain_.clear();
  wiring_.reset();
  firstCpld_ = nullptr;
  for (SimChainItem& item : items) {
    Position& position = chain_.emplace_back();
    if (item.device != nullptr) {
      position.cpld = VirtualCpld::Create(*item.device, item.settings);
      if (firstCpld_ == nullptr) firstCpld_ = position.cpld.get();
    } else {
      position.tap = std::make_unique<ForeignTap>(item.tapIdcode, item.tapIrLength);
    }
    position.item = std::move(item);
  }
  if (firstCpld_ == nullptr) throw std::invalid_argument("a virtual chain needs at least one CPLD");
  if (chain_.size() == 1) return chain_.front().device();
  std::vector<TapDevice*> devices;
  for (const Position& position : chain_) devices.push_back(&position.device());
  wiring_ = std::make_unique<JtagChain>(std::move(devices));
  return *wiring_;
}

FtdiPort& SimCable::port() {
  if (socketPort_) return *socketPort_;
  return *ftdi_;
}

void SimCable::Opened() {
  portOpen_ = true;
  idleSlept_ += clock_->slept() - sleptAtClose_;
  if (inSocket_) {
    if (clock_->Now() - closedAt_ >= kRemovalPause) {
      inSocket_ = false;
      socket_->Plug(nullptr);
    }
    return;
  }
  if (inserted_ == options_.boards) {
    scheduleEnded_ = true;
    return;
  }
  ++inserted_;
  JtagTarget* target = nullptr;
  if (inserted_ == 1) {
    target = wiring_ ? static_cast<JtagTarget*>(wiring_.get()) : &chain_.front().device();
  } else {
    Retire();
    target = &BuildChain(BoardChainItems(options_, inserted_));
  }
  inSocket_ = true;
  socket_->Plug(target);
}

void SimCable::Closed() {
  portOpen_ = false;
  closedAt_ = clock_->Now();
  sleptAtClose_ = clock_->slept();
}

std::chrono::nanoseconds SimCable::IdleSleeps() const {
  return idleSlept_ + (socket_ && !portOpen_ ? clock_->slept() - sleptAtClose_ : Clock::Duration{});
}

void SimCable::Retire() {
  constexpr std::size_t kKeptLines = IssueLog::kKeptDescriptions;
  for (std::size_t p = 1; p <= chain_.size(); ++p) {
    const VirtualCpld* cpld = chain_[p - 1].cpld.get();
    if (cpld == nullptr) continue;
    const CpldCounters& counters = cpld->counters();
    retiredCounters_.erases += counters.erases;
    retiredCounters_.programs += counters.programs;
    retiredCounters_.reads += counters.reads;
    retiredCounters_.tckEdges += counters.tckEdges;
    retiredErrors_ += cpld->errors().count();
    retiredWarnings_ += cpld->warnings().count();
    for (const std::string& text : cpld->errors().descriptions()) {
      if (retiredErrorLines_.size() >= kKeptLines) break;
      retiredErrorLines_.push_back(
          Format(Tr("board %llu, device %zu: %s"), static_cast<unsigned long long>(inserted_ - 1), p, text.c_str()));
    }
  }
}

const SimCable::Position* SimCable::At(std::size_t position) const {
  return position >= 1 && position <= chain_.size() ? &chain_[position - 1] : nullptr;
}

bool SimCable::IsCpld(std::size_t position) const {
  const Position* at = At(position);
  return at != nullptr && at->cpld != nullptr;
}

VirtualCpld& SimCable::cpld(std::size_t position) {
  return const_cast<VirtualCpld&>(static_cast<const SimCable&>(*this).cpld(position));
}

const VirtualCpld& SimCable::cpld(std::size_t position) const {
  if (!IsCpld(position)) throw std::out_of_range("no virtual CPLD at chain position " + std::to_string(position));
  return *chain_[position - 1].cpld;
}

const ForeignTap& SimCable::foreignTap(std::size_t position) const {
  const Position* at = At(position);
  if (at == nullptr || at->tap == nullptr) {
    throw std::out_of_range("no foreign TAP at chain position " + std::to_string(position));
  }
  return *at->tap;
}

std::optional<std::uint32_t> SimCable::Idcode(std::size_t position) const {
  const Position* at = At(position);
  if (at == nullptr) return std::nullopt;
  return at->cpld ? std::optional<std::uint32_t>(at->cpld->idcode()) : at->tap->idcode();
}

int SimCable::IrLength(std::size_t position) const {
  const Position* at = At(position);
  if (at == nullptr) return 0;
  return at->cpld ? kIrLength : at->tap->ir_length();
}

std::string SimCable::PositionName(std::size_t position) const {
  const Position* at = At(position);
  return at != nullptr ? ItemName(at->item) : std::string();
}

void SimCable::SetInterruptHook(std::function<void(int signalNumber)> hook) {
  ftdi_->SetInterruptHook(std::move(hook));
}

SimFigures SimCable::Figures() const {
  SimFigures figures;
  figures.cable = ftdi_->figures();
  figures.device = retiredCounters_;
  figures.deviceErrors = retiredErrors_;
  figures.deviceWarnings = retiredWarnings_;
  for (const Position& position : chain_) {
    if (!position.cpld) continue;
    const CpldCounters& counters = position.cpld->counters();
    figures.device.erases += counters.erases;
    figures.device.programs += counters.programs;
    figures.device.reads += counters.reads;
    figures.device.tckEdges += counters.tckEdges;
    figures.deviceErrors += position.cpld->errors().count();
    figures.deviceWarnings += position.cpld->warnings().count();
  }
  figures.hostErrors = ftdi_->host_errors().count();
  figures.readBacksWaited = figures.cable.readBacksWaited;
  figures.readBacksSentAtOnce = figures.cable.readBacksSentAtOnce;
  figures.tckTime = TicksToTime(figures.cable.tckTicks);
  figures.writeTime = kUsbPacketCost * static_cast<std::int64_t>(figures.cable.writePackets);
  figures.readBackTime = std::chrono::milliseconds(static_cast<std::int64_t>(figures.cable.latencyWaitMs)) +
                         kUsbPacketCost * static_cast<std::int64_t>(figures.cable.readPacketsSentAtOnce);
  // The pauses of a station between its polls are no engine's.
  figures.enginePauses = clock_->slept() - IdleSleeps();
  figures.estimated = figures.tckTime + figures.writeTime + figures.readBackTime + figures.enginePauses;
  return figures;
}

std::string SimCable::ChainDescription() const {
  if (chain_.size() == 1) return PositionName(1);
  std::string text = Format(Tr("chain of %zu from TDI:"), chain_.size());
  for (std::size_t p = 1; p <= chain_.size(); ++p) text += (p == 1 ? " " : ", ") + PositionName(p);
  return text;
}

void SimCable::PrintFigures(DiagnosticSink& sink) const {
  const SimFigures f = Figures();
  const FtdiChipInfo& chip = ftdi_->chip();
  const std::string on = chip.chip == SimChip::Ft2232h ? std::string() : " (" + std::string(chip.name) + ")";
  Printf(sink, DiagKind::Info, Tr("Virtual cable%s, %s%s:\n"), on.c_str(), ChainDescription().c_str(),
         options_.noDevice ? Tr(" (not connected)") : "");
  std::string rates;
  for (const auto& [period, cycles] : f.cable.cyclesByPeriod) {
    rates += rates.empty() ? " (" : ", ";
    rates += Format(Tr("%llu at %s"), Count(cycles), Frequency(period).c_str());
  }
  if (!rates.empty()) rates += ")";
  Printf(sink, DiagKind::Info, Tr("  TCK cycles: %llu%s, %.3f s\n"), Count(f.cable.tckCycles), rates.c_str(),
         Seconds(f.tckTime));
  Printf(sink, DiagKind::Info, Tr("  USB writes: %llu calls, %llu bytes\n"), Count(f.cable.writeCalls),
         Count(f.cable.bytesWritten));
  Printf(sink, DiagKind::Info,
         Tr("  USB reads: %llu calls, %llu read-backs (%llu waited for the latency timer, %llu sent at once), "
            "%llu bytes\n"),
         Count(f.cable.readCalls), Count(f.cable.readBacks), Count(f.readBacksWaited), Count(f.readBacksSentAtOnce),
         Count(f.cable.bytesRead));
  if (chain_.size() == 1) {
    Printf(sink, DiagKind::Info, Tr("  Device: %llu erases, %llu programs, %llu reads\n"), Count(f.device.erases),
           Count(f.device.programs), Count(f.device.reads));
  } else {
    for (std::size_t p = 1; p <= chain_.size(); ++p) {
      const Position& at = chain_[p - 1];
      const ScanLog& scans = at.cpld ? at.cpld->scans() : at.tap->scans();
      std::string work;
      if (at.cpld) {
        const CpldCounters& c = at.cpld->counters();
        work =
            Format(Tr("%llu erases, %llu programs, %llu reads, "), Count(c.erases), Count(c.programs), Count(c.reads));
      }
      Printf(sink, DiagKind::Info, Tr("  Device %zu, %s: %s%llu IR scans, %llu DR scans\n"), p, PositionName(p).c_str(),
             work.c_str(), Count(scans.ir_scans()), Count(scans.dr_scans()));
    }
  }
  if (options_.boards != 0) {
    Printf(sink, DiagKind::Info, Tr("  Boards: %llu of %llu put in the socket\n"), Count(inserted_),
           Count(options_.boards));
  }
  Printf(sink, DiagKind::Info, Tr("  Device-side errors: %llu\n"), Count(f.deviceErrors));
  Printf(sink, DiagKind::Info, Tr("  Host-side errors: %llu\n"), Count(f.hostErrors));
  Printf(sink, DiagKind::Info,
         Tr("  Estimated time on real hardware: %.2f s (TCK %.2f s, writes %.2f s, read-backs %.2f s, "
            "engine pauses %.2f s)\n"),
         Seconds(f.estimated), Seconds(f.tckTime), Seconds(f.writeTime), Seconds(f.readBackTime),
         Seconds(f.enginePauses));
  for (const std::string& text : retiredErrorLines_) {
    Printf(sink, DiagKind::Error, "  %s: %s\n", Tr("device error"), text.c_str());
  }
  for (std::size_t p = 1; p <= chain_.size(); ++p) {
    const VirtualCpld* cpld = chain_[p - 1].cpld.get();
    if (cpld == nullptr) continue;
    const bool one = chain_.size() == 1;
    const IssueLabel error = one ? IssueLabel{Tr("device error"), Tr("device errors")}
                                 : IssueLabel{Format(Tr("device %zu error"), p), Format(Tr("device %zu errors"), p)};
    const IssueLabel warning =
        one ? IssueLabel{Tr("device warning"), Tr("device warnings")}
            : IssueLabel{Format(Tr("device %zu warning"), p), Format(Tr("device %zu warnings"), p)};
    PrintIssues(sink, DiagKind::Error, error, cpld->errors());
    PrintIssues(sink, DiagKind::Info, warning, cpld->warnings());
  }
  PrintIssues(sink, DiagKind::Error, IssueLabel{Tr("host error"), Tr("host errors")}, ftdi_->host_errors());
}

std::uint64_t SimCable::RecordedErrors() const {
  const SimFigures f = Figures();
  return f.deviceErrors + f.hostErrors;
}

PlayResult SimCable::Verdict(PlayResult played, DiagnosticSink& sink, std::uint64_t errorsBefore) const {
  const SimFigures f = Figures();
  if (played != PlayResult::Success || f.deviceErrors + f.hostErrors <= errorsBefore) return played;
  Printf(sink, DiagKind::Error,
         Tr("virtual cable: %llu device-side and %llu host-side errors; the run counts as failed\n"),
         Count(f.deviceErrors), Count(f.hostErrors));
  return PlayResult::Failure;
}

std::string SimCable::DumpDeviceNote() const { return std::string(firstCpld_->device().name) + "-SIM"; }

std::string SimCable::DumpJed() const {
  for (std::size_t p = 1; p <= chain_.size(); ++p) {
    if (chain_[p - 1].cpld.get() == firstCpld_) return DumpJed(p);
  }
  return {};
}

std::string SimCable::DumpJed(std::size_t position) const {
  if (!IsCpld(position)) return {};
  const VirtualCpld& device = cpld(position);
  JedDocument doc;
  doc.fuseCount = device.fuses().jed_fuse_count();
  doc.deviceNote = std::string(device.device().name) + "-SIM";
  doc.fuseFields = device.fuses().JedFields();
  // The fields cover exactly the device's fuses, so the writer cannot refuse them.
  return FormatJed(doc, device.JedFuses()).value_or(std::string());
}

bool SimCable::LoadJed(std::span<const std::uint8_t> jedFuses, std::string& reason) {
  for (std::size_t p = 1; p <= chain_.size(); ++p) {
    if (chain_[p - 1].cpld.get() == firstCpld_) return LoadJed(p, jedFuses, reason);
  }
  return false;
}

bool SimCable::LoadJed(std::size_t position, std::span<const std::uint8_t> jedFuses, std::string& reason) {
  const Position* at = At(position);
  if (at == nullptr) {
    reason = Format(Tr("position %zu is not in the chain of %zu (1 to %zu)"), position, chain_.size(), chain_.size());
    return false;
  }
  if (!at->cpld) {
    reason = Format(Tr("position %zu is a foreign TAP (%s), not a CPLD"), position, PositionName(position).c_str());
    return false;
  }
  VirtualCpld& device = *at->cpld;
  const std::size_t expected = device.fuses().jed_fuse_count();
  if (jedFuses.size() != expected) {
    reason = Format(Tr("%zu fuses given; the %s has %zu"), jedFuses.size(), std::string(device.device().name).c_str(),
                    expected);
    return false;
  }
  for (std::size_t f = 0; f < jedFuses.size(); ++f) {
    if (jedFuses[f] > 1) {
      reason = Format(Tr("fuse %zu is %u; a fuse is 0 or 1"), f, static_cast<unsigned>(jedFuses[f]));
      return false;
    }
  }
  device.LoadJedFuses(jedFuses);
  device.PowerUp();
  return true;
}

}  // namespace marvolt::sim
