#include "cli/run_report.h"

namespace marvolt::cli {

std::string StoppedAt(const SvfPlayer& player) { return DescribeStop(player.reach(), player.stopped_line()); }

}  // namespace marvolt::cli
