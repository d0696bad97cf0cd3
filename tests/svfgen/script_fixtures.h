// Fuse maps and script helpers shared by the script tests.
#pragma once

#include <string>

#include "device/device_catalogue.h"
#include "device/fuse_fixtures.h"
#include "jed/fuse_map.h"
#include "svfgen/script_generator.h"

namespace marvolt::testing {

inline std::string ScriptOf(const FuseMap& map, const ScriptOptions& options = {}) {
  return ProgrammingScriptText(*FindDevice(map.deviceName), map.rows, map.fuses, options);
}

}  // namespace marvolt::testing
