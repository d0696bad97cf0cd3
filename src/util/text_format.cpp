// printf-style formatting into a std::string.
#include "util/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace marvolt {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string OneLine(const std::string& lines) {
  std::string line;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    if (end > start) line += (line.empty() ? "" : "; ") + lines.substr(start, end - start);
    start = end + 1;
  }
  return line;
}

}  // namespace marvolt
