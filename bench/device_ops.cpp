// The device commands on the virtual cable. ReadBack times the host side of
// `read` of the largest device of each family, by default and in fast mode.
// OperationEstimate gives, as counters, the virtual cable's estimate of real
// hardware time for `read`, `verify`, `erase` (which ends with a blank check,
// as the command does) and `blank-check` of one device of each size, in both
// modes. `verify` is a `read` on the cable; the comparison costs nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "control/device_ops.h"
#include "control/target.h"
#include "device/device_catalogue.h"
#include "jtag/jtag_cable.h"
#include "sim/sim_cable.h"
#include "sim/sim_options.h"
#include "sim_scripts.h"
#include "svf/svf_player.h"
#include "svfgen/script_generator.h"
#include "util/diag.h"

namespace {

using namespace marvolt;

// A virtual cable with the device programmed with the benchmarks' fuses.
std::unique_ptr<sim::SimCable> ProgrammedCable(const char* device, bool programmed = true) {
  sim::SimOptions options;
  options.device = sim::FindSimDevice(device);
  auto cable = std::make_unique<sim::SimCable>(options);
  if (programmed) {
    const FuseMap map = bench::RandomFuseMap(device);
    const std::size_t count = sim::JedFuseCount(*options.device);
    std::string reason;
    if (!cable->LoadJed(std::span(map.fuses.data(), count), reason)) return nullptr;
  }
  return cable;
}

// As the commands do: the chain read (which leaves the TAP in Run-Test/Idle)
// and the device chosen, then `operation`. False when any of it failed.
template <typename Operation>
bool WithOperations(sim::SimCable& cable, const char* device, bool fast, Operation operation) {
  NullSink sink;
  JtagCable engine(cable.port(), cable.clock(), sink);
  engine.set_fast(fast);
  if (!engine.open_cable()) return false;
  if (!ChooseTarget(engine, {})) return false;
  DeviceOperations operations(engine, *FindDevice(device), nullptr, fast ? Speed::Fast : Speed::Scripted);
  const bool done = operation(operations).outcome == OpOutcome::Done;
  static_cast<void>(engine.flush());
  engine.close_cable();
  return done && cable.RecordedErrors() == 0;
}

bool Read(sim::SimCable& cable, const char* device, bool fast) {
  FuseMap map;
  return WithOperations(cable, device, fast, [&](DeviceOperations& operations) { return operations.Read(map); });
}

bool BlankCheck(sim::SimCable& cable, const char* device, bool fast, bool& blank) {
  std::size_t programmed = 0;
  return WithOperations(cable, device, fast,
                        [&](DeviceOperations& operations) { return operations.BlankCheck(blank, programmed); });
}

bool Erase(sim::SimCable& cable, const char* device, bool fast) {
  NullSink sink;
  JtagCable engine(cable.port(), cable.clock(), sink);
  engine.set_fast(fast);
  SvfPlayer player(engine, sink);
  ScriptOptions options;
  options.fast = fast;
  std::istringstream script(EraseScriptText(*FindDevice(device), options));
  if (player.play_script(script) != PlayResult::Success) return false;
  bool blank = false;
  return BlankCheck(cable, device, fast, blank) && blank;
}

double Seconds(std::chrono::nanoseconds time) { return std::chrono::duration<double>(time).count(); }

void ReadBack(benchmark::State& state, const char* device, bool fast) {
  double estimated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<sim::SimCable> cable = ProgrammedCable(device);
    state.ResumeTiming();
    if (!cable || !Read(*cable, device, fast)) state.SkipWithError("the read failed");
    estimated = Seconds(cable->Figures().estimated);
  }
  state.counters["estimated_s"] = estimated;
}

// The estimate of one operation on a fresh cable; -1 when it failed.
template <typename Operation>
double Estimate(const char* device, bool programmed, Operation operation) {
  std::unique_ptr<sim::SimCable> cable = ProgrammedCable(device, programmed);
  if (!cable || !operation(*cable)) return -1;
  return Seconds(cable->Figures().estimated);
}

void OperationEstimate(benchmark::State& state, const char* device) {
  for (auto _ : state) {
    for (const bool fast : {false, true}) {
      const std::string mode = fast ? "_fast" : "";
      bool blank = false;
      const double read = Estimate(device, true, [&](sim::SimCable& c) { return Read(c, device, fast); });
      const double erase = Estimate(device, true, [&](sim::SimCable& c) { return Erase(c, device, fast); });
      const double blankCheck =
          Estimate(device, false, [&](sim::SimCable& c) { return BlankCheck(c, device, fast, blank) && blank; });
      if (read < 0 || erase < 0 || blankCheck < 0) state.SkipWithError("an operation failed");
      state.counters["read" + mode + "_s"] = read;
      state.counters["verify" + mode + "_s"] = read;
      state.counters["erase" + mode + "_s"] = erase;
      state.counters["blank" + mode + "_s"] = blankCheck;
    }
  }
}

BENCHMARK_CAPTURE(ReadBack, XC95288, "XC95288", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBack, XC95288_fast, "XC95288", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBack, XC95288XL, "XC95288XL", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBack, XC95288XL_fast, "XC95288XL", true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(OperationEstimate, XC9536XL, "XC9536XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC9572XL, "XC9572XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC95144XL, "XC95144XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC95288XL, "XC95288XL")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC9536, "XC9536")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC9572, "XC9572")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC95108, "XC95108")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC95144, "XC95144")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC95216, "XC95216")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OperationEstimate, XC95288, "XC95288")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
