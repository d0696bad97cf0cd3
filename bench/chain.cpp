// The cost of a position on a chain: the XC95288 script played at position 2
// of a 3-device chain (an XC9572XL before it, a foreign device after it)
// against the same script played at position 1 of a chain of the XC95288 alone. Both runs
// are recorded on the virtual cable and replayed into a port that does no
// work, so only the host side is timed. Target: the chain run takes at most
// 1.2 times the single one. The virtual cable's estimates of both runs on
// real hardware are counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "control/target.h"
#include "device/device_catalogue.h"
#include "jtag/jtag_cable.h"
#include "replay_ports.h"
#include "sim/sim_cable.h"
#include "sim/sim_options.h"
#include "sim_scripts.h"
#include "svf/svf_player.h"
#include "util/clock.h"
#include "util/diag.h"

namespace {

using namespace marvolt;

constexpr const char* kSingle = "sim:XC95288";
constexpr const char* kChain = "sim:XC9572XL/XC95288/tap:0a0b0c0d:5";

// One run as a command makes it: with a position, the chain is read and the
// target chosen over one open of the cable, and the script played over the
// next. False when the run did not pass.
bool Run(FtdiPort& port, Clock& clock, const std::string& script, const char* position) {
  NullSink sink;
  JtagCable engine(port, clock, sink);
  if (position != nullptr) {
    if (!engine.open_cable()) return false;
    TargetRequest request;
    const Result<Placement> placement = ParsePlacement(position, {});
    if (!placement) return false;
    request.placement = *placement;
    request.device = FindDevice("XC95288");
    request.checkDevice = false;
    const Result<Target> target = ChooseTarget(engine, request);
    static_cast<void>(engine.flush());
    engine.close_cable();
    if (!target) return false;
  }
  SvfPlayer player(engine, sink);
  std::istringstream in(script);
  return player.play_script(in) == PlayResult::Success;
}

// The timed part, apart so that a profiler can single it out.
[[gnu::noinline]] bool Replay(const std::vector<bench::RecordingPort::Answer>& answers, const std::string& script,
                              const char* position) {
  bench::InstantPort port(answers);
  ManualClock clock;
  return Run(port, clock, script, position);
}

void PlayAtPosition(benchmark::State& state, const char* spec, const char* position) {
  const std::string script = bench::Script("XC95288");
  sim::SimOptions options;
  std::string error;
  if (!sim::ParseSimSpec(spec, options, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  sim::SimCable recorded(options);
  bench::RecordingPort recorder(recorded.port());
  if (!Run(recorder, recorded.clock(), script, position) || recorded.RecordedErrors() != 0) {
    state.SkipWithError("the recorded run failed");
    return;
  }
  for (auto _ : state) {
    const bool passed = Replay(recorder.answers, script, position);
    if (!passed) state.SkipWithError("the replayed run failed");
    benchmark::DoNotOptimize(passed);
  }
  const sim::SimFigures figures = recorded.Figures();
  state.counters["estimated_s"] = std::chrono::duration<double>(figures.estimated).count();
  state.counters["tck_cycles"] = static_cast<double>(figures.cable.tckCycles);
}

BENCHMARK_CAPTURE(PlayAtPosition, XC95288_1_of_1, kSingle, "1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayAtPosition, XC95288_2_of_3, kChain, "2")->Unit(benchmark::kMillisecond);

}  // namespace
