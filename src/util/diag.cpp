#include "util/diag.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace marvolt {

void StdoutSink::Put(DiagKind, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void StringSink::Put(DiagKind, std::string_view text) { text_.append(text); }

void Printf(DiagnosticSink& sink, DiagKind kind, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(needed) < sizeof small) {
    va_end(again);
    sink.Write(kind, std::string_view(small, static_cast<std::size_t>(needed)));
    return;
  }
  std::vector<char> large(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  sink.Write(kind, std::string_view(large.data(), static_cast<std::size_t>(needed)));
}

}  // namespace marvolt
