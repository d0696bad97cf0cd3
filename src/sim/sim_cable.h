// Everything a run on the virtual cable needs, built from a SimOptions: the
// virtual FTDI chip (the port the engine talks to), the chain of virtual
// CPLDs and foreign TAPs on its JTAG pins, and a simulated clock for the
// engine, so that its pauses never sleep for real. After a run it gives the
// figures, the verdict and the fuse dumps.
//
// Positions in the chain count from 1 at the cable's TDI. The calls without
// a position mean the first CPLD of the chain.
//
// With a schedule of boards (boards=N) the chain sits on a board in a
// socket, which starts empty (TDO reads 1). The cable sees the socket change
// only when its port is opened: an opening that finds the socket empty puts
// the next board in (the first board at the first opening), and an opening
// that comes after the port was left closed for kRemovalPause or more of the
// cable's clock finds the board taken out. When the schedule is used up the
// socket stays empty, and an opening that finds no board left marks the
// schedule ended (scheduleEnded): no more boards come to this cable, and a
// station on it ends. The calls about the chain mean the
// board last put in (the first board before that); the figures and the
// errors count every board.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jtag/play_result.h"
#include "sim/foreign_tap.h"
#include "sim/jtag_chain.h"
#include "sim/sim_options.h"
#include "sim/virtual_cpld.h"
#include "sim/virtual_ftdi_chip.h"
#include "util/clock.h"
#include "util/diag.h"

namespace marvolt::sim {

struct SimFigures {
  CableFigures cable;
  CpldCounters device;  // summed over the CPLDs of the chain
  std::uint64_t deviceErrors = 0;
  std::uint64_t deviceWarnings = 0;
  std::uint64_t hostErrors = 0;
  // Read-backs whose answers waited for the latency timer, and those a
  // send-immediate pushed out (the same as in `cable`).
  std::uint64_t readBacksWaited = 0;
  std::uint64_t readBacksSentAtOnce = 0;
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

// How long the port must stay closed for a board of a schedule to be taken
// out: about half the pause of a station's polls.
inline constexpr std::chrono::milliseconds kRemovalPause{250};

class SimCable {
 public:
  // With its own simulated clock.
  explicit SimCable(const SimOptions& options);
  // With a clock owned elsewhere, which must outlive the cable.
  SimCable(const SimOptions& options, ManualClock& clock);
  ~SimCable();
  SimCable(const SimCable&) = delete;
  SimCable& operator=(const SimCable&) = delete;

  // What the engine talks to: the chip, or with a schedule of boards the
  // chip seen through the socket.
  FtdiPort& port();
  ManualClock& clock() { return *clock_; }
  VirtualFtdiChip& ftdi() { return *ftdi_; }
  const VirtualFtdiChip& ftdi() const { return *ftdi_; }
  VirtualCpld& cpld() { return *firstCpld_; }
  const VirtualCpld& cpld() const { return *firstCpld_; }
  const SimOptions& options() const { return options_; }

  // The chain. cpld(position) and foreignTap(position) throw
  // std::out_of_range unless the position holds that kind of device.
  std::size_t positions() const { return chain_.size(); }
  bool IsCpld(std::size_t position) const;
  VirtualCpld& cpld(std::size_t position);
  const VirtualCpld& cpld(std::size_t position) const;
  const ForeignTap& foreignTap(std::size_t position) const;
  // What the device's IDCODE register answers (empty if it has none), and
  // its instruction register length; both empty / 0 outside the chain.
  std::optional<std::uint32_t> Idcode(std::size_t position) const;
  int IrLength(std::size_t position) const;
  // The item as the spec spells it: "XC9572XL", "tap:0a0b0c0d:5".
  std::string PositionName(std::size_t position) const;

  // Called with the signal of interrupt=N[:S] when the N-th write comes.
  void SetInterruptHook(std::function<void(int signalNumber)> hook);

  // The schedule of boards: how many have been put in the socket so far
  // (1 and up; 0 before the first), and whether one is in it now. Without a
  // schedule the one chain is always in.
  std::uint64_t boardsInserted() const { return inserted_; }
  bool boardInSocket() const { return options_.boards == 0 || inSocket_; }
  // An opening found the socket empty with every board of the schedule gone.
  bool scheduleEnded() const { return scheduleEnded_; }

  SimFigures Figures() const;
  // The figures block and every recorded error and warning, as diagnostics.
  void PrintFigures(DiagnosticSink& sink) const;
  // The outcome of a run on this cable: a run the player passed is a
  // failure when the virtual hardware recorded any device-side or host-side
  // error, since silicon would not have been programmed as the script meant.
  // Other results pass through. A cable that lives through several runs
  // counts only the errors recorded after `errorsBefore`.
  [[nodiscard]] PlayResult Verdict(PlayResult played, DiagnosticSink& sink, std::uint64_t errorsBefore = 0) const;
  // Device-side errors of every device and host-side errors, so far.
  std::uint64_t RecordedErrors() const;

  // A CPLD's fuses in JED order, read from the model's own array (not over
  // JTAG), with what a JED file of them needs.
  std::vector<std::uint8_t> DumpFuses() const { return firstCpld_->JedFuses(); }
  std::vector<std::uint8_t> DumpFuses(std::size_t position) const { return cpld(position).JedFuses(); }
  std::vector<std::vector<std::size_t>> DumpFields() const { return firstCpld_->fuses().JedFields(); }
  std::string DumpDeviceNote() const;  // "<NAME>-SIM"
  // The dump as a JED file in the fitter's layout: STX, QF, the DEVICE note,
  // the L fields, the C checksum, ETX and the transmission checksum. Empty
  // for a position that holds no CPLD.
  std::string DumpJed() const;
  std::string DumpJed(std::size_t position) const;

  // Sets a CPLD's array from JED-order fuses (0 or 1 each, exactly the
  // device's JED fuse count; stuck fuses keep their erased value), then
  // powers the device up, so that its protect latches follow the new fuses
  // and its TAP starts in Test-Logic-Reset. Refused, with the reason, for a
  // position without a CPLD or fuses that do not fit.
  [[nodiscard]] bool LoadJed(std::span<const std::uint8_t> jedFuses, std::string& reason);
  [[nodiscard]] bool LoadJed(std::size_t position, std::span<const std::uint8_t> jedFuses, std::string& reason);

 private:
  struct Position {
    SimChainItem item;
    std::unique_ptr<VirtualCpld> cpld;
    std::unique_ptr<ForeignTap> tap;
    TapDevice& device() const;
  };

  class Socket;
  class SocketPort;

  SimCable(const SimOptions& options, std::unique_ptr<ManualClock> ownClock, ManualClock* clock);
  // Builds the positions of a chain; returns what its JTAG pins reach.
  JtagTarget& BuildChain(std::vector<SimChainItem> items);
  const Position* At(std::size_t position) const;
  std::string ChainDescription() const;
  // The port of a schedule of boards was opened, or closed.
  void Opened();
  void Closed();
  // Keeps the counts of the board leaving for good.
  void Retire();
  std::chrono::nanoseconds IdleSleeps() const;

  SimOptions options_;
  std::unique_ptr<ManualClock> ownClock_;
  ManualClock* clock_;
  std::vector<Position> chain_;
  VirtualCpld* firstCpld_ = nullptr;
  std::unique_ptr<JtagChain> wiring_;  // only for a chain of several
  std::unique_ptr<Socket> socket_;     // with a schedule of boards
  std::unique_ptr<VirtualFtdiChip> ftdi_;
  std::unique_ptr<SocketPort> socketPort_;
  // The schedule of boards.
  std::uint64_t inserted_ = 0;
  bool inSocket_ = false;
  bool scheduleEnded_ = false;
  bool portOpen_ = false;
  Clock::Duration closedAt_{};
  Clock::Duration sleptAtClose_{};
  Clock::Duration idleSlept_{};  // slept with the port closed: no engine pause
  // What the boards taken out for good did.
  CpldCounters retiredCounters_;
  std::uint64_t retiredErrors_ = 0;
  std::uint64_t retiredWarnings_ = 0;
  std::vector<std::string> retiredErrorLines_;
};

}  // namespace marvolt::sim
