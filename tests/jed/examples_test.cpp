// The committed examples are what the seeded generator writes, and they are
// fuse maps a fitter could have written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "device/device_catalogue.h"
#include "jed/jed_reader.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* const kExamples[] = {"xc9572xl-demo.jed", "xc95108-demo.jed"};

TEST(Examples, RegeneratingGivesTheSameBytes) {
  const fs::path out = fs::temp_directory_path() / ("marvolt-examples-" + std::to_string(::getpid()));
  fs::create_directories(out);
  const std::string command = std::string("'") + MARVOLT_MAKE_EXAMPLES + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : kExamples) {
    const std::string committed = Slurp(fs::path(MARVOLT_SOURCE_DIR) / "examples" / name);
    ASSERT_FALSE(committed.empty()) << name;
    EXPECT_TRUE(Slurp(out / name) == committed) << name << " differs from its regenerated copy";
  }
  fs::remove_all(out);
}

TEST(Examples, ReadAsProgrammableWithProtectBitsUnprogrammed) {
  for (const char* name : kExamples) {
    auto map = std::make_unique<FuseMap>();
    StringSink sink;
    ASSERT_TRUE(ReadJedFile((fs::path(MARVOLT_SOURCE_DIR) / "examples" / name).string(), *map, sink)) << sink.text();
    ASSERT_TRUE(IsProgrammable(*map)) << name;
    const DeviceEntry& device = *FindDevice(map->deviceName);
    const std::size_t n = device.blockCount;
    std::size_t ones = 0;
    for (std::size_t i = 0; i < device.fuseCount; ++i) ones += map->fuses[i];
    EXPECT_GT(ones, device.fuseCount / 10) << name << ": varied fuses";
    EXPECT_LT(ones, device.fuseCount * 9 / 10) << name << ": varied fuses";
    if (device.family == DeviceFamily::XC9500XL) {
      for (std::size_t m = 0; m < n; ++m) {
        EXPECT_EQ(map->fuses[1212 * n + 8 * m + 6], 0) << name << " READ_PROT " << m;
        EXPECT_EQ(map->fuses[1188 * n + 8 * m + 6], 0) << name << " WRITE_PROT " << m;
      }
    } else {
      const std::size_t s = 7776 + 648 * n;
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(map->fuses[k * s + 1218], 1) << name << " READ_PROT_A " << k;
        EXPECT_EQ(map->fuses[k * s + 7374], 1) << name << " READ_PROT_B " << k;
        EXPECT_EQ(map->fuses[k * s + 7350], 1) << name << " WRITE_PROT " << k;
      }
    }
  }
}

}  // namespace
}  // namespace marvolt
