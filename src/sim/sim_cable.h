// Everything a run on the virtual cable needs, built from a SimOptions: the
// virtual FT2232H (the port the engine talks to), the virtual CPLD on its
// chain, and a simulated clock for the engine, so that its pauses never sleep
// for real. After a run it gives the figures, the verdict and the fuse dump.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "sim/virtual_cpld.h"
#include "sim/virtual_ftdi_chip.h"
#include "util/clock.h"
#include "util/diag.h"

namespace marvolt::sim {

struct SimFigures {
  CableFigures cable;
  CpldCounters device;
  std::uint64_t deviceErrors = 0;
  std::uint64_t deviceWarnings = 0;
  std::uint64_t hostErrors = 0;
  // Estimated time on real hardware: TCK time at the divisors in force, one
  // microframe per started 512-byte packet of each write call, for each
  // read-back the latency timer or, when a send-immediate pushed its answers
  // out, one microframe per started 510-byte packet, and the pauses the
  // engine asked its clock for.
  std::chrono::nanoseconds tckTime{};
  std::chrono::nanoseconds writeTime{};
  std::chrono::nanoseconds readBackTime{};
  std::chrono::nanoseconds enginePauses{};
  std::chrono::nanoseconds estimated{};
};

// USB cost of one packet on a hi-speed bus (one microframe).
inline constexpr std::chrono::microseconds kUsbPacketCost{125};

class SimCable {
 public:
  // With its own simulated clock.
  explicit SimCable(const SimOptions& options);
  // With a clock owned elsewhere, which must outlive the cable.
  SimCable(const SimOptions& options, ManualClock& clock);

  FtdiPort& port() { return *ftdi_; }
  ManualClock& clock() { return *clock_; }
  VirtualFtdiChip& ftdi() { return *ftdi_; }
  const VirtualFtdiChip& ftdi() const { return *ftdi_; }
  VirtualCpld& cpld() { return *cpld_; }
  const VirtualCpld& cpld() const { return *cpld_; }
  const SimOptions& options() const { return options_; }

  SimFigures Figures() const;
  // The figures block and every recorded error and warning, as diagnostics.
  void PrintFigures(DiagnosticSink& sink) const;
  // The outcome of a run on this cable: a run the player ended with 0 is a
  // failure (2) when the virtual hardware recorded any device-side or
  // host-side error, since silicon would not have been programmed as the
  // script meant. Other results pass through. A cable that lives through
  // several runs counts only the errors recorded after `errorsBefore`.
  int Verdict(int playResult, DiagnosticSink& sink, std::uint64_t errorsBefore = 0) const;
  // Device-side and host-side errors recorded so far.
  std::uint64_t RecordedErrors() const;

  // The device's fuses in JED order, read from the model's own array (not
  // over JTAG), with what a JED file of them needs.
  std::vector<std::uint8_t> DumpFuses() const { return cpld_->JedFuses(); }
  std::vector<std::vector<std::size_t>> DumpFields() const { return cpld_->fuses().JedFields(); }
  std::string DumpDeviceNote() const;  // "<NAME>-SIM"
  // The dump as a JED file in the fitter's layout: STX, QF, the DEVICE note,
  // the L fields, the C checksum, ETX and the transmission checksum.
  std::string DumpJed() const;

 private:
  SimCable(const SimOptions& options, std::unique_ptr<ManualClock> ownClock, ManualClock* clock);

  SimOptions options_;
  std::unique_ptr<ManualClock> ownClock_;
  ManualClock* clock_;
  std::unique_ptr<VirtualCpld> cpld_;
  std::unique_ptr<VirtualFtdiChip> ftdi_;
};

}  // namespace marvolt::sim
