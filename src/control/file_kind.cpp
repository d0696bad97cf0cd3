#include "control/file_kind.h"

namespace marvolt {

FileKind KindOfPath(std::string_view path) {
  // The extensions are ASCII, so a byte comparison of UTF-8 text is the same
  // as comparing code units.
  if (path.ends_with(".jed")) return FileKind::Jed;
  if (path.ends_with(".svf")) return FileKind::Svf;
  return FileKind::Other;
}

std::string TitleOfPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace marvolt
