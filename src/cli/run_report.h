// The words of a stop request after a run.
#pragma once

#include <cstdint>
#include <string>

namespace marvolt::cli {

// " at line N: the device is not programmed completely ..." after "interrupted".
std::string StoppedAt(std::uint32_t line);

}  // namespace marvolt::cli
