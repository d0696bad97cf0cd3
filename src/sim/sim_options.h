// The cable spec of the virtual cable: sim[:DEVICE][,option...]. DEVICE is one
// of the ten device names, spelt as in the catalogue (default XC9572XL). The
// options are faults a user can try a job against:
//   nocable        no FTDI port is found
//   nosync         the MPSSE never answers the synchronisation
//   nodevice       nothing on the chain: TDO reads 1
//   idcode=NAME    the device answers with NAME's IDCODE
//   rev=R          silicon revision nibble R (0-15)
//   stuck=F[+F..]  JED fuses F stay at their erased value
//   unplug=N       writes fail from the N-th write on (see CableFaults)
//   silent=N       TDO answers stop from the N-th read-back on (see CableFaults)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/ftdi_chips.h"
#include "sim/sim_device.h"

namespace marvolt::sim {

struct SimOptions {
  const SimDevice* device = FindSimDevice(kDefaultSimDevice);
  bool noCable = false;
  bool noSync = false;
  bool noDevice = false;
  const SimDevice* answerAs = nullptr;
  std::optional<int> revision;
  std::vector<std::uint32_t> stuckFuses;
  SimChip chip = SimChip::Ft2232h;
  std::uint64_t unplugAtWrite = 0;       // 0: never
  std::uint64_t silentFromReadBack = 0;  // 0: never
  std::uint64_t tckBudget = 0;           // not in the spec; 0: unlimited
};

// True for "sim", "sim:..." and "sim,...": the specs this parser owns.
bool IsSimSpec(std::string_view spec);

// Fills options from the spec; on failure returns false with a one-line
// reason in error and leaves options unspecified.
bool ParseSimSpec(std::string_view spec, SimOptions& options, std::string& error);

}  // namespace marvolt::sim
