// Edges through the chain, and the shortcut for clocks that shift nothing.
#include "sim/jtag_chain.h"

#include <algorithm>

namespace marvolt::sim {

bool JtagChain::ClockEdge(bool tms, bool tdi) {
  if (tms) TellDrPadding();
  // Each device returns the TDO it drives while the edge comes, which is what
  // the next device samples on that same edge.
  bool level = tdi;
  for (TapDevice* device : devices_) level = device->ClockEdge(tms, level);
  return level;
}

void JtagChain::TellDrPadding() {
  // Every device shifts the whole scan; what is not its own register's
  // belongs to the others.
  const auto updates = [](const TapDevice* device) {
    return NextTapState(device->tap_state(), true) == TapState::UpdateDr;
  };
  if (std::none_of(devices_.begin(), devices_.end(), updates)) return;
  std::uint64_t total = 0;
  for (const TapDevice* device : devices_) total += static_cast<std::uint64_t>(device->dr_length());
  for (TapDevice* device : devices_) {
    if (updates(device)) device->SetChainDrPadding(total - static_cast<std::uint64_t>(device->dr_length()));
  }
}

bool JtagChain::AllSettled(bool tms) const {
  for (const TapDevice* device : devices_) {
    const TapState state = device->tap_state();
    if (NextTapState(state, tms) != state || state == TapState::ShiftDr || state == TapState::ShiftIr) return false;
  }
  return true;
}

void JtagChain::ClockEdges(std::uint64_t n, bool tms, bool tdi) {
  // Once no device moves or shifts, no device's TDO matters to the next one,
  // and each can take the rest of the clocks at once.
  for (; n > 0; --n) {
    if (AllSettled(tms)) {
      for (TapDevice* device : devices_) device->ClockEdges(n, tms, tdi);
      return;
    }
    ClockEdge(tms, tdi);
  }
}

void JtagChain::SetTckPeriod(std::uint64_t masterTicks) {
  for (TapDevice* device : devices_) device->SetTckPeriod(masterTicks);
}

}  // namespace marvolt::sim
