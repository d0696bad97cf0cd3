// Arbitrary bytes as a JED file: the reader must refuse or accept without
// touching memory it does not own, and an accepted, programmable map must
// go through the script generator.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "device/device_catalogue.h"
#include "jed/jed_reader.h"
#include "svfgen/script_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = std::make_unique<marvolt::FuseMap>();
  marvolt::NullSink sink;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!marvolt::ReadJedText(text, *map, sink) || !marvolt::IsProgrammable(*map)) return 0;
  std::size_t bytes = 0;
  const bool done = marvolt::GenerateProgrammingScript(*marvolt::FindDevice(map->deviceName), map->rows, map->fuses,
                                                       [&bytes](std::string_view chunk) {
                                                         bytes += chunk.size();
                                                         return true;
                                                       });
  if (!done || bytes == 0) __builtin_trap();
  return 0;
}
