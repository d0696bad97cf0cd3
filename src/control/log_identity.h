// What a log row says of the cable and the device: the port as it presents
// itself, and the device read again after the work (its IDCODE and USERCODE).
#pragma once

#include <cstdint>
#include <string>

#include "control/cable_run.h"
#include "control/detect.h"
#include "control/production_log.h"
#include "device/device_catalogue.h"
#include "jed/fuse_map.h"

namespace marvolt {

// "FT2232H/FT1234A/A/Dual RS232-HS A": chip, serial, channel and name as
// the port presented itself when last opened; the cable spec before that.
std::string CableIdentity(CableRun& run);

// The position, device, IDCODE and USERCODE of a detected device in `row`.
void FillDevice(const DetectedDevice& device, unsigned position, LogRow& row);

// The file a row names: its path, the SHA-256 of its bytes and the fuse
// checksum of its map (no digest for an empty path).
void FillFile(const std::string& path, const FuseMap& map, LogRow& row);

// The USERCODE a map of the device holds.
std::uint32_t UsercodeOfMap(const DeviceEntry& device, const FuseMap& map);

// Opens the cable, reads the chain and the USERCODEs, and fills `row` from
// the device at `position`; false (the row as it was) when the chain
// cannot be read or holds no such position.
bool ReadBackDevice(CableRun& run, unsigned position, LogRow& row);

}  // namespace marvolt
