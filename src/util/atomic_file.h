// Writing a file completely or not at all: a reader never finds half a file,
// and a failed write never leaves an older file passing for the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

namespace marvolt {

// Writes through `fill` into a new file beside `target`, then renames it over
// `target`. Fails when `fill` returns false, on any write error, or when
// `target` is not a regular file (a directory, say); on failure the new file
// is removed, and so is an earlier regular file at `target`.
bool WriteFileAtomically(const std::filesystem::path& target,
                         const std::function<bool(std::ostream&)>& fill);

}  // namespace marvolt
