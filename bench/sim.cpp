// The virtual cable must not be what makes tests slow: the XC95288 and
// XC95288XL scripts played into their virtual CPLDs, against the same
// scripts played into an instant port that replays the virtual run's answers
// with no work at all. Target: within 5x.
//
// Also the virtual cable's estimate of real hardware time for `program` of
// every device, by default and in fast mode (the 1 MHz script played by the
// batching engine), with the estimate's parts and the USB traffic as
// counters. Targets on the fast estimate: at most 0.6 of the default one,
// and for four devices a time of their own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "jed/fuse_map.h"
#include "jtag/forwarding_port.h"
#include "jtag/jtag_cable.h"
#include "replay_ports.h"
#include "sim/sim_cable.h"
#include "sim_scripts.h"
#include "svf/svf_player.h"
#include "svfgen/script_writer.h"
#include "util/diag.h"

namespace {

using marvolt::FtStatus;
using marvolt::kFtOk;
using marvolt::bench::InstantPort;
using marvolt::bench::RecordingPort;
using marvolt::sim::FindSimDevice;
using marvolt::sim::SimCable;
using marvolt::sim::SimOptions;

using marvolt::bench::Script;

SimOptions OptionsFor(const char* device) {
  SimOptions options;
  options.device = FindSimDevice(device);
  return options;
}

int Play(marvolt::FtdiPort& port, marvolt::Clock& clock, const std::string& script, bool fast = false) {
  marvolt::NullSink sink;
  marvolt::JtagCable engine(port, clock, sink);
  engine.set_fast(fast);
  marvolt::SvfPlayer player(engine, sink);
  std::istringstream in(script);
  return static_cast<int>(player.play_script(in));
}

void IntoVirtualCpld(benchmark::State& state, const char* device) {
  const std::string script = Script(device);
  for (auto _ : state) {
    SimCable cable(OptionsFor(device));
    const int result = Play(cable.port(), cable.clock(), script);
    if (result != 0 || cable.Figures().deviceErrors != 0) state.SkipWithError("the virtual run failed");
    benchmark::DoNotOptimize(result);
  }
}

void IntoInstantPort(benchmark::State& state, const char* device) {
  const std::string script = Script(device);
  SimCable recorded(OptionsFor(device));
  RecordingPort recorder(recorded.port());
  if (Play(recorder, recorded.clock(), script) != 0) state.SkipWithError("the recorded run failed");
  for (auto _ : state) {
    InstantPort port(recorder.answers);
    marvolt::ManualClock clock;
    const int result = Play(port, clock, script);
    if (result != 0) state.SkipWithError("the instant run failed");
    benchmark::DoNotOptimize(result);
  }
}

double Seconds(std::chrono::nanoseconds time) { return std::chrono::duration<double>(time).count(); }

// Seconds the fast estimate may take; 0 where only the ratio applies.
double FastTarget(const std::string& device) {
  if (device == "XC9572XL") return 2.7;
  if (device == "XC95288XL") return 3.1;
  if (device == "XC95108") return 5.0;
  if (device == "XC95288") return 10.8;
  return 0;
}
constexpr double kFastRatioTarget = 0.6;

// One iteration is one `program` of the device in each mode; the host time
// it takes says nothing, the counters are the result. "met" is 1 when the
// fast estimate keeps to its targets.
void ProgramEstimate(benchmark::State& state, const char* device) {
  marvolt::ScriptOptions fastOptions;
  fastOptions.fast = true;
  const std::string scripts[2] = {Script(device), Script(device, fastOptions)};
  marvolt::sim::SimFigures figures[2];
  for (auto _ : state) {
    for (int fast = 0; fast < 2; ++fast) {
      SimCable cable(OptionsFor(device));
      const int result = Play(cable.port(), cable.clock(), scripts[fast], fast != 0);
      figures[fast] = cable.Figures();
      if (result != 0 || figures[fast].deviceErrors + figures[fast].hostErrors != 0) {
        state.SkipWithError("the virtual run failed");
      }
    }
  }
  const double byDefault = Seconds(figures[0].estimated);
  const double fast = Seconds(figures[1].estimated);
  const double ratio = fast / byDefault;
  const double target = FastTarget(device);
  state.counters["default_s"] = byDefault;
  state.counters["fast_s"] = fast;
  state.counters["ratio"] = ratio;
  state.counters["target_s"] = target;
  state.counters["met"] = ratio <= kFastRatioTarget && (target == 0 || fast <= target) ? 1 : 0;
  state.counters["writes_default"] = static_cast<double>(figures[0].cable.writeCalls);
  state.counters["writes_fast"] = static_cast<double>(figures[1].cable.writeCalls);
  state.counters["readbacks_default"] = static_cast<double>(figures[0].cable.readBacks);
  state.counters["readbacks_fast"] = static_cast<double>(figures[1].cable.readBacks);
  // The fast estimate's parts; its writes cost one microframe per started
  // 512-byte packet.
  state.counters["fast_bytes_written"] = static_cast<double>(figures[1].cable.bytesWritten);
  state.counters["fast_tck_s"] = Seconds(figures[1].tckTime);
  state.counters["fast_writes_s"] = Seconds(figures[1].writeTime);
  state.counters["fast_reads_s"] = Seconds(figures[1].readBackTime);
  state.counters["fast_pauses_s"] = Seconds(figures[1].enginePauses);
}

BENCHMARK_CAPTURE(ProgramEstimate, XC9536XL, "XC9536XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC9572XL, "XC9572XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC95144XL, "XC95144XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC95288XL, "XC95288XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC9536, "XC9536")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC9572, "XC9572")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC95108, "XC95108")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC95144, "XC95144")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC95216, "XC95216")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProgramEstimate, XC95288, "XC95288")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(IntoVirtualCpld, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IntoInstantPort, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IntoVirtualCpld, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IntoInstantPort, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);

}  // namespace
