// XSVF against SVF on the host: the XC95288 programming script played as
// XSVF and as SVF into an instant port that replays each run's recorded
// answers, so that only the reader, the player and the engine are timed.
// Target: the XSVF play at most 1.0x the SVF play. Also the time to write
// that script as XSVF.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "jtag/jtag_cable.h"
#include "replay_ports.h"
#include "sim/sim_cable.h"
#include "sim_scripts.h"
#include "svf/svf_player.h"
#include "util/diag.h"
#include "xsvf/xsvf_player.h"
#include "xsvf/xsvf_writer.h"

namespace {

using marvolt::bench::InstantPort;
using marvolt::bench::RecordingPort;
using marvolt::bench::Script;
using marvolt::sim::FindSimDevice;
using marvolt::sim::SimCable;
using marvolt::sim::SimOptions;

constexpr const char* kDevice = "XC95288";

std::string XsvfOf(const std::string& svf) {
  std::istringstream in(svf);
  std::string out;
  const marvolt::Outcome written = marvolt::WriteXsvfFromSvf(in, {}, [&out](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  return written ? out : std::string();
}

int PlaySvf(marvolt::FtdiPort& port, marvolt::Clock& clock, const std::string& script) {
  marvolt::NullSink sink;
  marvolt::JtagCable engine(port, clock, sink);
  marvolt::SvfPlayer player(engine, sink);
  std::istringstream in(script);
  return static_cast<int>(player.play_script(in));
}

int PlayXsvf(marvolt::FtdiPort& port, marvolt::Clock& clock, const std::string& file) {
  marvolt::NullSink sink;
  marvolt::JtagCable engine(port, clock, sink);
  marvolt::XsvfPlayer player(engine, sink);
  std::istringstream in(file);
  return static_cast<int>(player.play_file(in));
}

template <typename Play>
void Replayed(benchmark::State& state, const std::string& input, Play play) {
  SimOptions options;
  options.device = FindSimDevice(kDevice);
  SimCable recorded(options);
  RecordingPort recorder(recorded.port());
  if (play(recorder, recorded.clock(), input) != 0) state.SkipWithError("the recorded run failed");
  for (auto _ : state) {
    InstantPort port(recorder.answers);
    marvolt::ManualClock clock;
    const int result = play(port, clock, input);
    if (result != 0) state.SkipWithError("the instant run failed");
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(input.size());
}

void PlayAsSvf(benchmark::State& state) { Replayed(state, Script(kDevice), PlaySvf); }
void PlayAsXsvf(benchmark::State& state) { Replayed(state, XsvfOf(Script(kDevice)), PlayXsvf); }

void ConvertSvfToXsvf(benchmark::State& state) {
  const std::string svf = Script(kDevice);
  for (auto _ : state) {
    const std::string xsvf = XsvfOf(svf);
    if (xsvf.empty()) state.SkipWithError("the script was refused");
    benchmark::DoNotOptimize(xsvf.data());
  }
  state.counters["svf_bytes"] = static_cast<double>(svf.size());
  state.counters["xsvf_bytes"] = static_cast<double>(XsvfOf(svf).size());
}

}  // namespace

BENCHMARK(PlayAsSvf)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayAsXsvf)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertSvfToXsvf)->Unit(benchmark::kMillisecond);
