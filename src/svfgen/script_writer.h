// Stores the programming script of a fuse map: as the staged script
// temp/<title>, at a given path, or into a stream. Files are written to a
// temporary name beside the target and renamed over it only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "svfgen/script_generator.h"
#include "util/diag.h"

namespace marvolt {

// temp/<title>, relative to the working directory.
std::filesystem::path StagedScriptPath(const std::string& title);

// Whether temp/<title> names a file directly in temp: an empty title would
// make it temp itself, and a '/' or a dot name would lead elsewhere.
bool NamesStagedScript(const std::string& title);

// Creates temp if it is missing and writes the script of deviceName to
// temp/<title>. On any failure it reports "创建文件失败", leaves no script of
// that name behind, and returns false. A title that is empty, "." or "..",
// or holds a '/', names no regular file in temp and fails.
[[nodiscard]] bool WriteProgrammingScript(std::span<const std::uint8_t> rows, std::span<const std::uint8_t> fuses,
                                          const std::string& title, const std::string& deviceName,
                                          DiagnosticSink& sink, const ScriptOptions& options = {});

// The same at any path whose directory exists. Only a regular file (or
// nothing) at target is ever replaced or removed.
[[nodiscard]] bool WriteProgrammingScriptTo(const std::filesystem::path& target,
                                            std::span<const std::uint8_t> rows,
                                            std::span<const std::uint8_t> fuses, const std::string& deviceName,
                                            DiagnosticSink& sink, const ScriptOptions& options = {});

// Into a stream; false when the device is unknown or the stream fails.
// Reports nothing: the caller knows what the stream is.
[[nodiscard]] bool WriteProgrammingScript(std::ostream& out, std::span<const std::uint8_t> rows,
                                          std::span<const std::uint8_t> fuses, const std::string& deviceName,
                                          const ScriptOptions& options = {});

}  // namespace marvolt
