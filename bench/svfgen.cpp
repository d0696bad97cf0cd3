// Whole JED-to-SVF conversion of the largest device of each family, beside
// writing the same number of bytes to the same file with one buffered write.
// The peak memory of one conversion is that of a fresh marvolt-cli process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jed/jed_reader.h"
#include "jed/jed_writer.h"
#include "svfgen/device_catalogue.h"
#include "svfgen/script_generator.h"
#include "svfgen/script_writer.h"

extern char** environ;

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
  std::ofstream(job.jed, std::ios::binary) << *FormatJed(fuses, device.fuseCount, std::string(deviceName) + "-10", fields);
  auto map = std::make_unique<FuseMap>();
  NullSink sink;
  if (ReadJedFile(job.jed.string(), *map, sink)) {
    job.scriptBytes = ProgrammingScriptText(device, map->rows, map->fuses).size();
  }
  return job;
}

// Peak resident memory of marvolt-cli converting the file, in MiB.
double CliPeakMiB(const Job& job) {
  std::string cli = MARVOLT_CLI, command = "convert", input = job.jed.string(), flag = "-o",
              output = job.script.string();
  char* argv[] = {cli.data(), command.data(), input.data(), flag.data(), output.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  ::posix_spawn_file_actions_init(&quiet);
  ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, cli.c_str(), &quiet, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Convert(benchmark::State& state, const char* deviceName) {
  const Job job = Prepare(deviceName);
  if (job.scriptBytes == 0) state.SkipWithError("could not prepare the JED file");
  for (auto _ : state) {
    auto map = std::make_unique<FuseMap>();
    NullSink sink;
    const bool done = ReadJedFile(job.jed.string(), *map, sink) && IsProgrammable(*map) &&
                      WriteProgrammingScriptTo(job.script, map->rows, map->fuses, map->deviceName, sink);
    if (!done) state.SkipWithError("conversion failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * job.scriptBytes));
  state.counters["script_bytes"] = static_cast<double>(job.scriptBytes);
  state.counters["cli_peak_MiB"] = CliPeakMiB(job);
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
