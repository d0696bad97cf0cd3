// Builds the programming script of a supported device from its fuses. Pure
// text generation: the output goes, in chunks, wherever the caller's writer
// sends it (a file, a stream, a string).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "device/device_catalogue.h"

namespace marvolt {

// Variants of the script. Default-constructed options give the standard
// script.
struct ScriptOptions {
  bool fast = false;       // TCK at 1 MHz instead of 500 kHz
  bool noProtect = false;  // leave out the read-protect pass
  bool verify = false;     // XC9500: read every byte back after programming (XC9500XL always does)
};

// Takes the next piece of the script; returns false when it could not be
// stored, which stops the generation.
using ScriptChunkWriter = std::function<bool(std::string_view chunk)>;

// rows is the row table (108 x 2688 bytes, read for XC9500XL devices) and
// fuses the flat fuse list (read for XC9500 devices), both of 0 or 1 bytes.
// Lines end in CR LF. False when a writer call failed or an area is too small
// for the device.
[[nodiscard]] bool GenerateProgrammingScript(const DeviceEntry& device, std::span<const std::uint8_t> rows,
                                             std::span<const std::uint8_t> fuses, const ScriptChunkWriter& write,
                                             const ScriptOptions& options = {});

// The whole script as one string (empty when an area is too small).
std::string ProgrammingScriptText(const DeviceEntry& device, std::span<const std::uint8_t> rows,
                                  std::span<const std::uint8_t> fuses, const ScriptOptions& options = {});

// A script that only erases the device: the programming script's lines up
// to its bulk erase and the ISP exit after it, then the closing lines. Only
// options.fast has an effect.
std::string EraseScriptText(const DeviceEntry& device, const ScriptOptions& options = {});

}  // namespace marvolt
