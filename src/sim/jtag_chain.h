// Several devices in series on the virtual cable's JTAG pins: all share TCK
// and TMS, the cable's TDI enters the first, each one's TDO is the next one's
// TDI, and the last one's TDO goes back to the cable.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/jtag_target.h"

namespace marvolt::sim {

class JtagChain final : public JtagTarget {
 public:
  // From the cable's TDI to its TDO; the devices must outlive the chain.
  explicit JtagChain(std::vector<TapDevice*> devices) : devices_(std::move(devices)) {}

  bool ClockEdge(bool tms, bool tdi) override;
  void ClockEdges(std::uint64_t n, bool tms, bool tdi) override;
  void SetTckPeriod(std::uint64_t masterTicks) override;

 private:
  bool AllSettled(bool tms) const;
  void TellDrPadding();

  std::vector<TapDevice*> devices_;
};

}  // namespace marvolt::sim
