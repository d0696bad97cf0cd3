// printf-style formatting into a std::string.
#pragma once

#include <string>

namespace marvolt {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// LF-ended lines as one line, joined by "; ", for a reason that must fit on one.
std::string OneLine(const std::string& lines);

}  // namespace marvolt
