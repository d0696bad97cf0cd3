#include "cli/run_report.h"

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

std::string StoppedAt(std::uint32_t line) {
  return Format(Tr(" at line %u: the device is not programmed completely and stays in ISP mode; program it again"),
                static_cast<unsigned>(line));
}

}  // namespace marvolt::cli
