// The station's overhead per board on the virtual cable: a station over a
// schedule of boards (polling the chain for each board and its removal, and
// a log row per board) against plain programs of the same boards, each a job
// of its own as `program` makes it, and against the same boards programmed
// over one job with neither polls nor log (the station's overhead proper).
// All stage the example file for each board and program it; the figure is
// the host time per board (items_per_second: boards per second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/device_job.h"
#include "control/exit_codes.h"
#include "control/job.h"
#include "control/production_log.h"
#include "control/station.h"
#include "device/device_catalogue.h"
#include "quiet_view.h"
#include "util/clock.h"
#include "util/diag.h"

namespace {

using namespace marvolt;
namespace fs = std::filesystem;

constexpr int kBoards = 8;

// The staged scripts go to temp/ of the working directory: one of the bench's own.
const std::string& ExampleFile() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / ("marvolt-bench-station-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(MARVOLT_SOURCE_DIR) / "examples" / "xc9572xl-demo.jed", dir / "top.jed",
                  fs::copy_options::overwrite_existing);
    fs::current_path(dir);
    return (dir / "top.jed").string();
  }();
  return path;
}

Job JobOn(const std::string& cable) {
  JobOptions options;
  options.cable = cable;
  Result<Job> job = ParseJob(options);
  if (!job) std::abort();
  return std::move(job).value();
}

// One board as `program` does it: a job of its own, the file staged and run.
bool ProgramOne(const std::string& file) {
  NullSink sink;
  NeverStop never;
  DeviceJob job(JobOn("sim:XC9572XL"), sink, &never);
  if (!job.Start()) return false;
  bench::QuietView view(file, "top");
  UsercodeSupply none;
  LogRow row;
  return job.ProgramBoard(view, none, {}, row).result == PlayResult::Success;
}

void BM_ProgramEachBoard(benchmark::State& state) {
  const std::string& file = ExampleFile();
  for (auto _ : state) {
    for (int board = 0; board < kBoards; ++board) {
      if (!ProgramOne(file)) state.SkipWithError("a program run failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBoards);
}

// The same boards programmed over one job without polling or logging: what
// the station adds is the difference to BM_StationOverBoards.
void BM_ProgramBoardsOverOneJob(benchmark::State& state) {
  const std::string& file = ExampleFile();
  for (auto _ : state) {
    NullSink sink;
    NeverStop never;
    DeviceJob job(JobOn("sim:XC9572XL"), sink, &never);
    if (!job.Start()) state.SkipWithError("the job did not start");
    bench::QuietView view(file, "top");
    UsercodeSupply none;
    for (int board = 0; board < kBoards; ++board) {
      LogRow row;
      if (job.ProgramBoard(view, none, {}, row).result != PlayResult::Success) state.SkipWithError("a run failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBoards);
}

void BM_StationOverBoards(benchmark::State& state) {
  const std::string& file = ExampleFile();
  SteadyClock wall;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove("station.csv");
    state.ResumeTiming();
    NullSink sink;
    NeverStop never;
    DeviceJob job(JobOn("sim:XC9572XL,boards=" + std::to_string(kBoards)), sink, &never);
    if (!job.Start()) state.SkipWithError("the job did not start");
    ProductionLog log("station.csv", wall);
    if (!log.Open()) state.SkipWithError("the log did not open");
    bench::QuietView view(file, "top");
    UsercodeSupply none;
    Station::Faces faces;
    std::uint64_t passed = 0;
    faces.program = [&](const StationBoard&, LogRow& row) {
      BoardOutcome outcome;
      outcome.ending = EndingOf(job.ProgramBoard(view, none, {}, row).result);
      return outcome;
    };
    Station station(job, FindDevice("XC9572XL"), faces);
    station.SetCount(kBoards);
    LogRow base;
    base.file = file;
    station.SetLog(&log, base);
    passed = station.Run().totals.passed;
    if (passed != kBoards) state.SkipWithError("a board did not pass");
  }
  state.SetItemsProcessed(state.iterations() * kBoards);
}

BENCHMARK(BM_ProgramEachBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramBoardsOverOneJob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationOverBoards)->Unit(benchmark::kMillisecond);

}  // namespace
