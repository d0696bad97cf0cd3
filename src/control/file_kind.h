// What kind of file a path names and the title it stages under.
#pragma once

#include <string>
#include <string_view>

namespace marvolt {

enum class FileKind { Jed, Svf, Other };

// By the last four bytes of the path, case-sensitive: only ".jed" and ".svf".
FileKind KindOfPath(std::string_view path);

// The final component of the path without its extension: everything from its
// last '.' on is dropped, so ".svf" gives an empty title.
std::string TitleOfPath(std::string_view path);

}  // namespace marvolt
