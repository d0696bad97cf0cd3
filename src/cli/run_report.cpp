#include "cli/run_report.h"

namespace marvolt::cli {

std::string StoppedAt(std::uint32_t line) {
  return " at line " + std::to_string(line) +
         ": the device is not programmed completely and stays in ISP mode; program it again";
}

}  // namespace marvolt::cli
