// The JTAG chain as the cable sees it: which devices answer, in which order,
// and the header and trailer that reach one of them through the others.
// Positions count from the device nearest the cable's TDI (1) to the one
// nearest TDO, as the chip maker's tools number them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/job.h"
#include "device/device_catalogue.h"
#include "jtag/jtag_cable.h"
#include "util/bit_vector.h"
#include "util/result.h"

namespace marvolt {

struct ChainDevice {
  std::optional<std::uint32_t> idcode;  // none: the device has no IDCODE (BYPASS after reset)
  const DeviceEntry* device = nullptr;  // one of the ten, by its IDCODE
  std::optional<unsigned> irLength;     // known for the ten, derived or given for others
};

struct Chain {
  enum class State {
    Ok,
    StuckAtOne,   // TDO reads 1 from the first bit on: no device, or TDO open
    StuckAtZero,  // no end marker within the devices a chain may hold: TDO stuck at 0
    CableFailed,  // the cable failed during the read: nothing is known of the chain
  };
  State state = State::Ok;
  std::vector<ChainDevice> devices;  // position 1 first
  std::optional<unsigned> totalIrLength;
  // What the instruction registers captured, totalIrLength bits in the order
  // they came out: the device nearest TDO first, each from its lowest bit.
  BitVector irCapture;
  // Every bit the IDCODE scan captured: what tells a stuck TDO, which reads
  // the same each time, from a noisy one.
  BitVector idCapture;
};

// The most devices a chain is looked for.
inline constexpr std::size_t kMaxChainDevices = 32;
// The most devices a position may be chosen among.
inline constexpr std::size_t kMaxPositions = 8;

// Reads the chain over an open engine: a TAP reset, a DR scan of ones whose
// capture holds every device's IDCODE (or its one BYPASS bit) up to the
// all-ones end marker, and an IR flush that measures the total IR length.
// It leaves every device with IDCODE selected again (a reset).
Chain ReadChain(JtagCable& engine);

// Whether two reads found the same chain: the same devices, IDCODEs and
// IR length, or for a broken chain the same bits.
bool ReadsAlike(const Chain& a, const Chain& b);

// "no device answers on the chain (TDO stuck at 1)" and the like; empty for a good chain.
std::string DescribeBrokenChain(const Chain& chain);
// The same, and for a chain stuck at 1 or 0 on a cable whose USB ids fit
// several cables of the table or none, the board= that may name it.
std::string DescribeBrokenChain(const Chain& chain, const JtagCable& engine);

// Fills in the IR lengths that are not known: the one unknown length from
// the measured total, or every length from `given` (one per position, each
// device of the ten given its own). A usage refusal when they cannot be
// known, do not add up, or split the capture so that a position's two lowest
// bits are not the 01 every instruction register captures.
Outcome ResolveIrLengths(Chain& chain, const std::vector<unsigned>& given);

// The position a run works on, of a placement that chooses one (At or
// Auto); `device` is the device a file names (null when there is no file:
// then the only device of the ten on the chain). Refused as a failure when
// the chain does not hold the device once, as a usage error for a position
// that is no position of the chain.
Result<unsigned> ChoosePosition(const Chain& chain, const Placement& placement, const DeviceEntry* device);

// The header and trailer that put every other device in BYPASS around
// `position` (IR lengths resolved), set as the engine's position padding;
// ClearPosition takes them away.
void ApplyPosition(JtagCable& engine, const Chain& chain, unsigned position);
void ClearPosition(JtagCable& engine);

// Parses "8,6,10" into lengths; false on anything else.
bool ParseIrLengths(const std::string& text, std::vector<unsigned>& lengths);

}  // namespace marvolt
