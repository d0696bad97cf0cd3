// Which device of the chain a run works on, and what reaches it: the
// chain is read, a position chosen (given, or "auto"), the IR lengths of
// the other devices made known, and the header and trailer that put them in
// BYPASS set on the engine.
#pragma once

#include <string>
#include <vector>

#include "control/chain.h"
#include "device/device_catalogue.h"
#include "jtag/jtag_cable.h"
#include "util/result.h"

namespace marvolt {

struct TargetRequest {
  Placement placement;                  // with its IR lengths
  const DeviceEntry* device = nullptr;  // the device the run needs (a file's, or --device); may be null
  std::string deviceName;               // the same by its name, when `device` is null
  bool checkDevice = true;              // refuse a chosen device that is not `device` (scripts check it themselves)
};

struct Target {
  unsigned position = 0;                // from 1
  const DeviceEntry* device = nullptr;  // the device found there, when one of the ten
  Chain chain;
};

// Over an open engine. Leaves the engine's position padding set for the
// target (none for a chain of one device). Refused as a failure when the
// chain or its device is not what the run needs, as a usage error otherwise.
Result<Target> ChooseTarget(JtagCable& engine, const TargetRequest& request);

}  // namespace marvolt
