#include "control/log_identity.h"

#include "device/fitter_jed.h"
#include "jed/jed_checksum.h"
#include "jtag/ftdi_port.h"
#include "util/sha256.h"

namespace marvolt {

std::string CableIdentity(CableRun& run) {
  const JtagCable& engine = run.engine();
  const std::string description = engine.description();
  if (engine.device_type() == 0 && description.empty()) return run.options().cable.text;
  std::string chip;
  switch (engine.device_type()) {
    case kFtDevice2232H:
      chip = "FT2232H";
      break;
    case kFtDevice4232H:
      chip = "FT4232H";
      break;
    case kFtDevice232H:
      chip = "FT232H";
      break;
    default:
      chip = "FTDI type " + std::to_string(engine.device_type());
      break;
  }
  // A port of a multi-port chip ends its description with " A" to " D".
  std::string channel;
  if (description.size() >= 2 && description[description.size() - 2] == ' ' && description.back() >= 'A' &&
      description.back() <= 'D') {
    channel = description.substr(description.size() - 1);
  }
  return chip + "/" + engine.serial() + "/" + channel + "/" + description;
}

void FillDevice(const DetectedDevice& device, unsigned position, LogRow& row) {
  row.position = position;
  if (device.chain.device != nullptr) row.device = std::string(device.chain.device->name);
  row.idcode = device.chain.idcode;
  row.usercode = device.usercode;
}

void FillFile(const std::string& path, const FuseMap& map, LogRow& row) {
  row.file = path;
  if (!path.empty()) row.sha256 = Sha256OfFile(path).value_or(std::string());
  if (const DeviceEntry* device = FindDevice(map.deviceName)) {
    row.fuseChecksum = FuseChecksum(std::span(map.fuses).first(device->fuseCount));
  }
}

std::uint32_t UsercodeOfMap(const DeviceEntry& device, const FuseMap& map) {
  return UsercodeOfFuses(device, map.fuses);
}

bool ReadBackDevice(CableRun& run, unsigned position, LogRow& row) {
  JtagCable& engine = run.engine();
  if (!engine.open_cable()) return false;
  const Result<Detection> detection = Detect(engine, run.options().placement.irLengths);
  static_cast<void>(engine.flush());
  engine.close_cable();
  if (!detection || position == 0 || position > detection->devices.size()) return false;
  FillDevice(detection->devices[position - 1], position, row);
  return true;
}

}  // namespace marvolt
