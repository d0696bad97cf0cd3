// What a path names, as far as choosing inputs and outputs goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace marvolt {

// True when both paths name the same file (same device and inode, so hard
// and symbolic links count); false when either does not exist.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when two outputs would end in one file: the same file now (links
// count), or, for files not made yet, the same place once links, "." and
// ".." are resolved. A character device (/dev/null, a terminal) takes both
// without either overwriting the other: never the same here.
bool SameOutput(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` is not a plain file but leads to the file that standard
// output is (/dev/stdout, /dev/fd/1): writing there is writing to standard
// output, and it is treated as "-".
bool IsStandardOutput(const std::filesystem::path& path);

// Why `path` cannot be an input file: it is a directory or a device. Regular
// files, FIFOs, pipes and sockets (read as streams) and paths that do not
// exist (their open says why) give nothing.
std::optional<std::string> NotAnInputFile(const std::filesystem::path& path);

// The final component of a path without its extension: everything from its
// last '.' on is dropped, so ".svf" gives an empty title.
std::string TitleOfPath(std::string_view path);

}  // namespace marvolt
