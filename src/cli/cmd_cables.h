// marvolt-cli cables [--cable SPEC]: the FTDI hi-speed ports this machine
// has, with the index, serial and description that --cable ftdi:... takes.
#pragma once

#include "cli/support.h"

namespace marvolt::cli {

void RegisterCablesCommand(CLI::App& app, Context& context);

}  // namespace marvolt::cli
