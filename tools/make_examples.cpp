// Writes the example fuse maps in examples/: seeded random fuses in a
// fitter's file layout, protect bits left unprogrammed. The same seed always
// gives the same bytes.
//
//   marvolt-make-examples OUTDIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device/device_catalogue.h"
#include "device/fitter_jed.h"
#include "device/geometry.h"
#include "jed/jed_writer.h"

namespace {

using marvolt::DeviceEntry;
using marvolt::DeviceFamily;
using marvolt::JedDocument;

constexpr std::uint32_t kSeed = 20240611;

struct Example {
  const char* file;
  const char* device;
  const char* note;  // device, speed grade, package
  unsigned pins;
};

constexpr Example kExamples[] = {
    {"xc9572xl-demo.jed", "XC9572XL", "XC9572XL-10-VQ44", 44},
    {"xc95108-demo.jed", "XC95108", "XC95108-10-PC84", 84},
};

// Random fuses, mostly at the erased value, then the protect bits as a
// fitter leaves them: XL 0, XC9500 1 (both mean unprogrammed).
std::vector<std::uint8_t> Fuses(const DeviceEntry& device, std::mt19937& random) {
  const bool xl = device.family == DeviceFamily::XC9500XL;
  std::vector<std::uint8_t> fuses(device.fuseCount);
  for (auto& fuse : fuses) {
    const bool programmed = (random() & 3U) == 0;
    fuse = static_cast<std::uint8_t>(xl ? programmed : !programmed);
  }
  const std::size_t n = device.blockCount;
  if (xl) {
    for (std::size_t m = 0; m < n; ++m) {
      fuses[1212 * n + 8 * m + 6] = 0;  // READ_PROT
      fuses[1188 * n + 8 * m + 6] = 0;  // WRITE_PROT
    }
  } else {
    const std::size_t blockFuses = marvolt::Xc9500BlockFuses(device.blockCount);
    for (std::size_t k = 0; k < n; ++k) {
      fuses[k * blockFuses + 1218] = 1;  // READ_PROT_A
      fuses[k * blockFuses + 7374] = 1;  // READ_PROT_B
      fuses[k * blockFuses + 7350] = 1;  // WRITE_PROT
    }
  }
  return fuses;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 64;
  }
  const std::filesystem::path outDir = argv[1];
  std::mt19937 random(kSeed);
  for (const Example& example : kExamples) {
    const DeviceEntry& device = *marvolt::FindDevice(example.device);
    const std::vector<std::uint8_t> fuses = Fuses(device, random);
    JedDocument doc;
    doc.headerLines = {"Marvolt example fuse map",
                       "Seeded random fuses (seed " + std::to_string(kSeed) + "), not a design", ""};
    doc.fuseCount = device.fuseCount;
    doc.fieldsBeforeDevice = {"QP" + std::to_string(example.pins), "QV0", "F0", "X0", "J0 0"};
    doc.deviceNote = example.note;
    doc.fuseFields = marvolt::FitterJedFields(device);
    const auto text = marvolt::FormatJed(doc, fuses);
    const std::filesystem::path path = outDir / example.file;
    std::ofstream out(path, std::ios::binary);
    if (text) out << *text;
    out.close();
    if (!text || !out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 73;
    }
  }
  return 0;
}
