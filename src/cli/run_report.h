// The words of a stop request after a run.
#pragma once

#include <string>

#include "control/stop_report.h"

namespace marvolt::cli {

// " at line N: ..." after "interrupted": what the player's last run had sent
// to the device when it stopped.
std::string StoppedAt(const SvfPlayer& player);

}  // namespace marvolt::cli
