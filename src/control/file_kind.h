// What kind of file a path names and the title it stages under.
#pragma once

#include <string>
#include <string_view>

#include "util/file_identity.h"

namespace marvolt {

enum class FileKind { Jed, Svf, Xsvf, Other };

// By the end of the path, case-sensitive: only ".jed", ".svf" and ".xsvf".
FileKind KindOfPath(std::string_view path);

}  // namespace marvolt
