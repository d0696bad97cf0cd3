// The host's time for several cables at once: one staged script played over
// 8 virtual XC9572XL cables, each on its own thread and engine as
// `program --cable ... --cable ...` runs them, against the same run on one
// cable. Measured as the process's CPU time (user + system, getrusage) per
// cable, so that the figure does not depend on how many cores there are.
// Target: per cable, 8 at once cost at most 1.2x of one alone.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/job.h"
#include "control/programming_flows.h"
#include "control/session.h"
#include "quiet_view.h"
#include "util/clock.h"
#include "util/diag.h"

namespace {

using namespace marvolt;

class NoPlayer final : public ScriptPlayer {
 public:
  ScriptOutcome PlayScript(std::istream&, const ScriptJob&) override { return {}; }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One cable's run of the script `staging` holds, as a cable of several runs it.
bool RunOne(const ProgrammingFlows& staging, const std::string& path) {
  NullSink sink;
  Result<std::unique_ptr<Session>> session = Session::Create("sim:XC9572XL", sink);
  if (!session) return false;
  bench::QuietView view(path, "bench-several");
  (*session)->flows().UseStaged(staging);
  (*session)->RunScript(view);
  return (*session)->flows().lastPlayResult() == PlayResult::Success;
}

void ProgramCables(benchmark::State& state) {
  const auto cables = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("marvolt-bench-several-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  const std::string path = std::string(MARVOLT_SOURCE_DIR) + "/examples/xc9572xl-demo.jed";
  NullSink sink;
  NoPlayer none;
  SteadyClock clock;
  ProgrammingFlows staging(none, sink, clock, nullptr);
  bench::QuietView view(path, "bench-several");
  staging.OpenFile(view);
  if (staging.lastOpen() != OpenOutcome::Staged) state.SkipWithError("the example was not staged");
  double cpu = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    std::vector<std::thread> threads;
    std::vector<char> passed(cables, 0);
    for (std::size_t i = 0; i < cables; ++i) {
      threads.emplace_back([&, i] { passed[i] = RunOne(staging, path) ? 1 : 0; });
    }
    for (std::thread& thread : threads) thread.join();
    cpu += CpuSeconds() - before;
    for (const char ok : passed) failed += ok ? 0 : 1;
  }
  if (failed != 0) state.SkipWithError("a cable failed");
  staging.ReleaseStaged();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);
  state.counters["cpu_s_per_cable"] = cpu / static_cast<double>(state.iterations()) / static_cast<double>(cables);
}
BENCHMARK(ProgramCables)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
