// What a path names, as far as choosing inputs and outputs goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace marvolt {

// True when both paths name the same file (same device and inode, so hard
// and symbolic links count); false when either does not exist.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Why `path` cannot be an input file: it is a directory or a device. Regular
// files, FIFOs, pipes and sockets (read as streams) and paths that do not
// exist (their open says why) give nothing.
std::optional<std::string> NotAnInputFile(const std::filesystem::path& path);

// The final component of a path without its extension: everything from its
// last '.' on is dropped, so ".svf" gives an empty title.
std::string TitleOfPath(std::string_view path);

}  // namespace marvolt
