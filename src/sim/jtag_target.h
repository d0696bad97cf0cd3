// What hangs on the virtual cable's JTAG pins. The virtual FT2232H drives TCK,
// TMS and TDI and samples TDO; a target sees one call per rising TCK edge.
#pragma once

#include <cstdint>

#include "sim/tap_controller.h"

namespace marvolt::sim {

// TCK periods are counted in ticks of the FT2232H's 60 MHz master clock
// (1/60 us), which makes every period the chip can produce a whole number.
inline constexpr std::uint64_t kMasterTicksPerUs = 60;

class JtagTarget {
 public:
  virtual ~JtagTarget() = default;
  // One rising TCK edge with the given TMS and TDI levels. Returns the TDO
  // level the target drives while the edge comes, which is what the cable
  // samples on it.
  virtual bool ClockEdge(bool tms, bool tdi) = 0;
  // n rising edges with steady TMS and TDI whose TDO nobody reads; targets may
  // take shortcuts through stable states.
  virtual void ClockEdges(std::uint64_t n, bool tms, bool tdi) {
    for (std::uint64_t i = 0; i < n; ++i) ClockEdge(tms, tdi);
  }
  // The TCK period in force from the next edge on.
  virtual void SetTckPeriod(std::uint64_t masterTicks) { (void)masterTicks; }
};

// A target with a TAP controller of its own: one device of a chain.
class TapDevice : public JtagTarget {
 public:
  virtual TapState tap_state() const = 0;
  // Length of the data register the current instruction selects.
  virtual int dr_length() const = 0;
  // Bits the other devices of a chain take in the DR scan the next
  // Update-DR ends; a device that checks scan lengths adds them.
  virtual void SetChainDrPadding(std::uint64_t bits) { (void)bits; }
};

}  // namespace marvolt::sim
