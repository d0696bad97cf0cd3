// Whole JED-to-SVF conversion of the largest device of each family, beside
// writing the same number of bytes to the same file with one buffered write.
// The memory figure is how far one conversion raises the resident size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/convert.h"
#include "control/exit_codes.h"
#include "device/device_catalogue.h"
#include "jed/jed_reader.h"
#include "jed/jed_writer.h"
#include "svfgen/script_generator.h"
#include "svfgen/script_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace marvolt;

struct Job {
  fs::path jed;
  fs::path script;
  std::size_t scriptBytes = 0;
};

// A seeded fuse map of the device as a JED file in a scratch folder.
Job Prepare(const char* deviceName) {
  const DeviceEntry& device = *FindDevice(deviceName);
  const fs::path dir = fs::temp_directory_path() / ("marvolt-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::uint8_t> fuses(device.fuseCount);
  std::mt19937 random(1);
  for (auto& fuse : fuses) fuse = static_cast<std::uint8_t>(random() & 1U);
  const std::vector<std::size_t> fields(device.fuseCount / 36, 36);
  Job job{dir / (std::string(deviceName) + ".jed"), dir / (std::string(deviceName) + ".svf"), 0};
  std::ofstream(job.jed, std::ios::binary)
      << *FormatJed(fuses, device.fuseCount, std::string(deviceName) + "-10", fields);
  auto map = std::make_unique<FuseMap>();
  NullSink sink;
  if (ReadJedFile(job.jed.string(), *map, sink)) {
    job.scriptBytes = ProgrammingScriptText(device, map->rows, map->fuses).size();
  }
  return job;
}

// Resident memory figures of this process from /proc, in KiB.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// The conversion as `marvolt-cli convert IN.jed -o OUT.svf` does it.
bool ConvertOnce(const Job& job) {
  ConvertRequest request;
  request.input = job.jed.string();
  request.output = job.script.string();
  NullSink sink;
  std::ostringstream unused;
  return ConvertJedFile(request, sink, unused).ok();
}

// Runs one conversion with free heap pages handed back and the peak-RSS
// mark reset first (Linux 4.0 and later): how far the process's resident
// memory rose above where it was.
double ConversionPeakMiB(const Job& job) {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKiB("VmRSS:");
  if (!ConvertOnce(job)) return -1;
  const long peak = StatusKiB("VmHWM:");
  return before < 0 || peak < 0 ? -1 : static_cast<double>(peak - before) / 1024.0;
}

void Convert(benchmark::State& state, const char* deviceName) {
  const Job job = Prepare(deviceName);
  if (job.scriptBytes == 0) state.SkipWithError("could not prepare the JED file");
  for (auto _ : state) {
    if (!ConvertOnce(job)) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.scriptBytes));
  state.counters["script_bytes"] = static_cast<double>(job.scriptBytes);
  state.counters["rss_rise_MiB"] = ConversionPeakMiB(job);
  fs::remove_all(job.jed.parent_path());
}

void PlainWrite(benchmark::State& state, const char* deviceName) {
  const Job job = Prepare(deviceName);
  const std::string bytes(job.scriptBytes, 'x');
  for (auto _ : state) {
    std::ofstream out(job.script, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.scriptBytes));
  fs::remove_all(job.jed.parent_path());
}

// The plain write again, but to a fresh file renamed over the target, as the
// script writer stores its files: the cost of replacing a file whole.
void PlainWriteReplacing(benchmark::State& state, const char* deviceName) {
  const Job job = Prepare(deviceName);
  const std::string bytes(job.scriptBytes, 'x');
  const fs::path fresh = job.script.string() + ".new";
  for (auto _ : state) {
    std::ofstream out(fresh, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || ::rename(fresh.c_str(), job.script.c_str()) != 0) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.scriptBytes));
  fs::remove_all(job.jed.parent_path());
}

BENCHMARK_CAPTURE(Convert, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainWrite, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainWriteReplacing, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainWrite, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainWriteReplacing, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);

}  // namespace
