// Writing a file completely or not at all: a reader never finds half a file,
// and a failed write never leaves an older file passing for the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace marvolt {

// Takes the next piece of the file; false when it could not be stored.
using FileChunkWriter = std::function<bool(std::string_view chunk)>;

// `produce` hands the file's bytes to the writer it is given and returns
// false when it could not make them all. They go into a fresh file beside
// `target`, which is renamed over `target` once complete. Only a regular file
// (or nothing) at `target` is ever replaced: a directory or other entry there
// makes it fail. On failure the fresh file is removed, and so is an earlier
// regular file at `target`.
[[nodiscard]] bool ReplaceFileAtomically(const std::filesystem::path& target,
                                         const std::function<bool(const FileChunkWriter& write)>& produce);

// Removes `path` if it is a regular file (a symbolic link is not followed).
void RemoveIfRegularFile(const std::filesystem::path& path);

}  // namespace marvolt
