// printf-style formatting into a std::string, for the short descriptions the
// virtual hardware records.
#pragma once

#include <string>

namespace marvolt::sim {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace marvolt::sim
