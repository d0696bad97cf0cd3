// Writes fuse maps as JEDEC files in a fitter's layout: header lines, STX and
// QF, notes, the DEVICE note, one L field per line, the C fuse checksum, ETX
// and the transmission checksum. Used for the examples and for fuse dumps of
// the virtual CPLDs; the reader accepts everything it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt {

enum class JedLineEnd : std::uint8_t { Lf, CrLf };

struct JedDocument {
  std::vector<std::string> headerLines;         // before the STX line, written as they are
  std::size_t fuseCount = 0;                    // the QF field
  std::vector<std::string> fieldsBeforeDevice;  // e.g. "QP44", "F0", "N VERSION 1" (no '*')
  std::string deviceNote;                       // e.g. "XC9572XL-10-VQ44"
  std::vector<std::string> fieldsAfterDevice;   // e.g. "N PPMAP 12 1"
  // One L field per entry, in fuse order from fuse 0: the sizes of its
  // blank-separated groups of fuse digits.
  std::vector<std::vector<std::size_t>> fuseFields;
  JedLineEnd lineEnd = JedLineEnd::Lf;
};

// Empty when the L fields run past fuseCount or past the given fuses.
[[nodiscard]] std::optional<std::string> FormatJed(const JedDocument& doc, std::span<const std::uint8_t> fuses);

// The plain form: no header or extra notes, each L field one group.
[[nodiscard]] std::optional<std::string> FormatJed(std::span<const std::uint8_t> fuses, std::size_t fuseCount,
                                                   std::string_view deviceNote,
                                                   std::span<const std::size_t> fieldLengths,
                                                   JedLineEnd lineEnd = JedLineEnd::Lf);

}  // namespace marvolt
