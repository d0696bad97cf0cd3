// Reads a fitter's JEDEC fuse-map file into a FuseMap. Only the fields such
// files use are read (QF, N DEVICE, L, C); a damaged file is refused rather
// than read as far as it goes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "jed/fuse_map.h"
#include "util/diag.h"

namespace marvolt {

// Real files are well under 1 MB; anything this large is not a fuse map.
inline constexpr std::size_t kMaxJedFileSize = std::size_t{64} << 20;

// path is UTF-8. Returns false when the file cannot be opened ("文件打开失败")
// or is refused ("bad JED file: <reason>"). A file that cannot be opened
// leaves map untouched; a refused one leaves its count 0 and its name empty,
// so nothing downstream can take it for a device. While a file that is no
// regular file (a pipe, a terminal) is awaited, `wakeFd` turning readable
// ends the read: false, with nothing said.
[[nodiscard]] bool ReadJedFile(const std::string& path, FuseMap& map, DiagnosticSink& sink, int wakeFd = -1);

// The same reading over the whole text of a file already in memory.
[[nodiscard]] bool ReadJedText(std::string_view text, FuseMap& map, DiagnosticSink& sink);

}  // namespace marvolt
