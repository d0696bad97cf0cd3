// The cable spec of the virtual cable:
//
//   sim[:ITEM[/ITEM...]][,cable-option...]
//
// The items are the devices of the JTAG chain, from the cable's TDI
// (position 1) to its TDO, at most 8 (default: one XC9572XL). An item is
//   NAME[device-option,...]  a virtual CPLD, NAME spelt as in the catalogue;
//                            the bracketed options are optional
//   tap:IDCODE:IRLEN         a device of another make: IDCODE as 8 hex digits
//                            (bit 0 set), IRLEN 2 to 32 bits
//   tap:-:IRLEN              the same without an IDCODE register
// The chain needs at least one CPLD.
//
// Device options (faults of one CPLD):
//   idcode=NAME     the device answers with NAME's IDCODE
//   rev=R           silicon revision nibble R (0-15)
//   stuck=F[+F..]   JED fuses F stay at their erased value
//   decay=F[+F..]   JED fuses F program, then fall back at the next ISPEX
//   misread=F[+F..] JED fuses F read back inverted through FVFY
//   slow=F[+F..]    XL: the row program holding F reads "not completed" once
// Cable options (after the last comma):
//   nocable         no FTDI port is found
//   nosync          the MPSSE never answers the synchronisation
//   nodevice        nothing on the chain: TDO reads 1
//   chip=C          ft2232h (default), ft4232h or ft232h
//   board=NAME      the chip presents the JTAG cable NAME (sim/virtual_boards.h):
//                   its USB ids, product string and JTAG port, and passes JTAG
//                   only while its pins are set as the cable needs; not with chip=
//   unplug=N        the cable is pulled out at the N-th write: it and every later
//                   write and read fail as on a gone USB device (see CableFaults)
//   silent=N        TDO answers stop from the N-th read-back on (see CableFaults)
//   interrupt=N[:S] at the N-th write the cable's interrupt hook gets signal S:
//                   INT (default), TERM or HUP
//   noise=P         each TDO bit shifted out of the chain flips with
//                   probability P (0 to 1), the same bits on every run
//   boards=N        N fresh boards of the chain, one after another in a socket
//                   that starts empty (see SimCable)
//   boardK=ITEM[/ITEM...]  board K of boards=N gets a chain of its own (its
//                   device options in brackets)
// With a single CPLD its device options may also follow the comma, as in
// sim:XC9572XL,stuck=5; with several items they must be in brackets. An
// option in the wrong place, an unknown or repeated one is refused.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpld_settings.h"
#include "sim/ftdi_chips.h"
#include "sim/sim_device.h"
#include "sim/virtual_boards.h"

namespace marvolt::sim {

inline constexpr std::size_t kMaxChainLength = 8;

// One device of the chain.
struct SimChainItem {
  const SimDevice* device = nullptr;       // a virtual CPLD; nullptr: a foreign TAP
  CpldSettings settings;                   // the CPLD's device options
  std::optional<std::uint32_t> tapIdcode;  // foreign TAP: its IDCODE; empty: it has none
  int tapIrLength = 0;                     // foreign TAP: its IR length
};

struct SimOptions {
  // The single-device form: the CPLD and its device options. With a chain of
  // several items, `chain` lists them and `device` names its first CPLD; the
  // device options here then stay unused.
  const SimDevice* device = FindSimDevice(kDefaultSimDevice);
  const SimDevice* answerAs = nullptr;
  std::optional<int> revision;
  std::vector<std::uint32_t> stuckFuses;
  std::vector<std::uint32_t> decayFuses;
  std::vector<std::uint32_t> misreadFuses;
  std::vector<std::uint32_t> slowFuses;
  std::vector<SimChainItem> chain;  // empty: the single device above
  // The cable.
  bool noCable = false;
  bool noSync = false;
  bool noDevice = false;
  SimChip chip = SimChip::Ft2232h;
  const VirtualBoard* board = nullptr;
  std::uint64_t unplugAtWrite = 0;       // 0: never
  std::uint64_t silentFromReadBack = 0;  // 0: never
  std::uint64_t interruptAtWrite = 0;    // 0: never
  int interruptSignal = SIGINT;
  double tdoNoise = 0;  // 0: none
  // boards=N: the boards that pass through the socket, one after another;
  // 0: one chain, always there. Boards listed here have their own chain.
  std::uint64_t boards = 0;
  struct OwnChain {
    std::uint64_t board = 0;  // from 1
    std::vector<SimChainItem> chain;
  };
  std::vector<OwnChain> boardChains;
  std::uint64_t tckBudget = 0;  // not in the spec; 0: unlimited
  // Not in the spec: the cable's place among the cables of one command, from
  // 1, which its USB serial carries (MVSIM0002A for the second).
  unsigned serialNumber = 1;
};

// The chain the options describe, from TDI to TDO.
std::vector<SimChainItem> ChainItems(const SimOptions& options);

// The chain of board K (from 1) of a schedule of boards: its own, or the
// cable's.
std::vector<SimChainItem> BoardChainItems(const SimOptions& options, std::uint64_t board);

// The spec spelling of one item without its options: "XC9572XL",
// "tap:0a0b0c0d:5", "tap:-:3".
std::string ItemName(const SimChainItem& item);

// True for "sim", "sim:..." and "sim,...": the specs this parser owns.
bool IsSimSpec(std::string_view spec);

// Fills options from the spec; on failure returns false with a one-line
// reason in error and leaves options unspecified.
bool ParseSimSpec(std::string_view spec, SimOptions& options, std::string& error);

}  // namespace marvolt::sim
