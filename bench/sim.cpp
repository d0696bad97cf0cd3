// The virtual cable must not be what makes tests slow: the XC95288 and
// XC95288XL scripts played into their virtual CPLDs, against the same
// scripts played into an instant port that replays the virtual run's answers
// with no work at all. Target: within 5x.
#include <benchmark/benchmark.h>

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

std::string Script(const char* device) {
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
  if (!marvolt::WriteProgrammingScript(out, map.rows, map.fuses, device)) return {};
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

int Play(marvolt::FtdiPort& port, marvolt::Clock& clock, const std::string& script) {
  marvolt::NullSink sink;
  marvolt::JtagCable engine(port, clock, sink);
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

BENCHMARK_CAPTURE(IntoVirtualCpld, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IntoInstantPort, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IntoVirtualCpld, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IntoInstantPort, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);

}  // namespace
