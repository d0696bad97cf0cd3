#include "control/file_kind.h"

namespace marvolt {

FileKind KindOfPath(std::string_view path) {
  // The extensions are ASCII, so a byte comparison of UTF-8 text is the same
  // as comparing code units.
  if (path.ends_with(".jed")) return FileKind::Jed;
  if (path.ends_with(".xsvf")) return FileKind::Xsvf;
  if (path.ends_with(".svf")) return FileKind::Svf;
  return FileKind::Other;
}

}  // namespace marvolt
