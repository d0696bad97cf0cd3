// Writes the programming script of a fuse map into a stream. Files (the
// staged script, a converted script) are written by their callers, through
// the atomic writer, from GenerateProgrammingScript.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "svfgen/script_generator.h"

namespace marvolt {

// False when the device is unknown or the stream fails. Reports nothing:
// the caller knows what the stream is.
[[nodiscard]] bool WriteProgrammingScript(std::ostream& out, std::span<const std::uint8_t> rows,
                                          std::span<const std::uint8_t> fuses, const std::string& deviceName,
                                          const ScriptOptions& options = {});

}  // namespace marvolt
