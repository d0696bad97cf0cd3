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
#include "support/answering_port.h"
#include "sim/sim_cable.h"
#include "svf/svf_player.h"
#include "svfgen/script_writer.h"
#include "util/diag.h"

namespace {

using marvolt::FtStatus;
using marvolt::kFtOk;
using marvolt::sim::FindSimDevice;
using marvolt::sim::SimCable;
using marvolt::sim::SimOptions;

std::string Script(const char* device, const marvolt::ScriptOptions& scriptOptions = {}) {
  const marvolt::sim::SimDevice& d = *FindSimDevice(device);
  const std::size_t count = marvolt::sim::JedFuseCount(d);
  marvolt::FuseMap map;
  std::mt19937 random(288);
  for (std::size_t f = 0; f < count; ++f) map.fuses[f] = static_cast<std::uint8_t>(random() & 1u);
  // Protect bits left as a fitter leaves them.
  const auto n = static_cast<std::uint32_t>(d.blockCount);
  for (std::uint32_t m = 0; m < n; ++m) {
    if (d.family == marvolt::sim::SimFamily::Xl) {
      map.fuses[1212 * n + 8 * m + 6] = map.fuses[1188 * n + 8 * m + 6] = 0;
    } else {
      const std::uint32_t s = 7776 + 648 * n;
      map.fuses[m * s + 1218] = map.fuses[m * s + 7374] = map.fuses[m * s + 7350] = 1;
    }
  }
  const std::size_t perRow = count / marvolt::kRowCount;
  for (std::size_t row = 0; row < marvolt::kRowCount; ++row)
    for (std::size_t i = 0; i < perRow; ++i) map.rows[row * marvolt::kRowSize + i] = map.fuses[row * perRow + i];
  std::ostringstream out;
  if (!marvolt::WriteProgrammingScript(out, map.rows, map.fuses, device, scriptOptions)) return {};
  return out.str();
}

// Records what a port answered, and after how many writes each answer came.
class RecordingPort final : public marvolt::ForwardingPort {
 public:
  struct Answer {
    std::uint64_t afterWrites;
    std::vector<std::uint8_t> bytes;
  };
  explicit RecordingPort(marvolt::FtdiPort& inner) : ForwardingPort(inner) {}
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    const FtStatus status = ForwardingPort::Read(buffer, count, read);
    if (read > 0) answers.push_back({writes_, std::vector<std::uint8_t>(buffer, buffer + read)});
    return status;
  }
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    ++writes_;
    return ForwardingPort::Write(buffer, count, written);
  }

  std::vector<Answer> answers;

 private:
  std::uint64_t writes_ = 0;
};

// Takes every write at once and hands out the recorded answers as soon as
// the write that caused them has been made.
class InstantPort final : public marvolt::testing::PortStub {
 public:
  explicit InstantPort(const std::vector<RecordingPort::Answer>& answers) : answers_(answers) {}
  FtStatus GetQueueStatus(std::uint32_t& waiting) override {
    waiting = Ready() ? static_cast<std::uint32_t>(answers_[next_].bytes.size()) : 0;
    return kFtOk;
  }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    if (!Ready()) return kFtOk;
    const std::vector<std::uint8_t>& bytes = answers_[next_++].bytes;
    for (; read < count && read < bytes.size(); ++read) buffer[read] = bytes[read];
    return kFtOk;
  }
  FtStatus Write(const std::uint8_t*, std::uint32_t count, std::uint32_t& written) override {
    ++writes_;
    written = count;
    return kFtOk;
  }

 private:
  bool Ready() const { return next_ < answers_.size() && writes_ >= answers_[next_].afterWrites; }

  const std::vector<RecordingPort::Answer>& answers_;
  std::size_t next_ = 0;
  std::uint64_t writes_ = 0;
};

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
