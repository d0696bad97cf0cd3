// The device commands: detect, read, verify, erase and blank-check.
//
//   marvolt-cli detect       the devices of the chain, one line each
//   marvolt-cli read -o OUT.jed [--device NAME]
//   marvolt-cli verify FILE.jed
//   marvolt-cli erase [--device NAME]
//   marvolt-cli blank-check
//
// Exit codes: 0 done, 1 no cable, 2 the device failed, differs, is not blank
// or is protected (or the chain is broken), 3 an unusable input file, 64
// usage, 73 an output that cannot be written, 128 + the signal when
// interrupted.
#pragma once

#include "cli/support.h"

namespace marvolt::cli {

void RegisterDeviceCommands(CLI::App& app, Context& context);

}  // namespace marvolt::cli
