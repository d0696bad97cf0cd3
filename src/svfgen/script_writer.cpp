#include "svfgen/script_writer.h"

#include "device/device_catalogue.h"
#include "svfgen/script_generator.h"

namespace marvolt {

bool WriteProgrammingScript(std::ostream& out, std::span<const std::uint8_t> rows, std::span<const std::uint8_t> fuses,
                            const std::string& deviceName, const ScriptOptions& options) {
  const DeviceEntry* device = FindDevice(deviceName);
  if (device == nullptr) return false;
  const bool done = GenerateProgrammingScript(
      *device, rows, fuses,
      [&out](std::string_view chunk) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return static_cast<bool>(out);
      },
      options);
  out.flush();
  return done && static_cast<bool>(out);
}

}  // namespace marvolt
