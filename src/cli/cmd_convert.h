// marvolt-cli convert IN.jed [-o OUT.svf]: JED fuse map in, programming
// script out.
#pragma once

#include "cli/support.h"

namespace marvolt::cli {

void AddConvertCommand(CLI::App& app, Context& context);

}  // namespace marvolt::cli
