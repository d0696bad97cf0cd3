// Plays the generated programming scripts of the largest device of each
// family through the player and the cable engine into a port that takes
// every write and answers every read at once, with the answers the script
// expects. Counts host time, heap allocations per run (a replacement
// operator new), USB writes and bytes. The fast runs play the 1 MHz script
// with the engine in fast mode; they should take no more host time than the
// default ones.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "jtag/jtag_cable.h"
#include "support/answering_port.h"
#include "svf/script_answers.h"
#include "svf/svf_player.h"
#include "svfgen/script_writer.h"

// Counts every operator new of the process (player_allocations.cpp).
std::uint64_t AllocationCount();

namespace {

using namespace marvolt;

// Reads a script in place, seekable, without copying it.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(const std::string& text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
    char* target = (dir == std::ios::beg ? eback() : dir == std::ios::cur ? gptr() : egptr()) + offset;
    if (target < eback() || target > egptr()) return pos_type(off_type(-1));
    setg(eback(), target, egptr());
    return pos_type(target - eback());
  }
  pos_type seekpos(pos_type position, std::ios::openmode mode) override {
    return seekoff(off_type(position), std::ios::beg, mode);
  }
};

std::string GeneratedScript(const char* device, bool fast) {
  constexpr std::size_t kArea = 290304;
  std::vector<std::uint8_t> fuses(kArea), rows(kArea);
  std::mt19937 random(7);
  for (auto& fuse : fuses) fuse = static_cast<std::uint8_t>(random() & 1U);
  for (auto& fuse : rows) fuse = static_cast<std::uint8_t>(random() & 1U);
  ScriptOptions options;
  options.fast = fast;
  std::ostringstream out;
  if (!WriteProgrammingScript(out, rows, fuses, device, options)) return {};
  return out.str();
}

void PlayGenerated(benchmark::State& state, const char* device, bool fast) {
  const std::string script = GeneratedScript(device, fast);
  const std::vector<std::uint8_t> answers = testing::Flatten(testing::ExpectedAnswers(script));
  // Answers each read command at once with what the script expects.
  std::size_t next = 0;
  testing::AnsweringPort port([&] { return next < answers.size() ? answers[next++] : std::uint8_t{0}; });
  ManualClock clock;
  NullSink sink;
  JtagCable cable(port, clock, sink);
  cable.set_fast(fast);
  SvfPlayer player(cable, sink);

  const auto play = [&] {
    TextBuffer buffer(script);
    std::istream in(&buffer);
    next = 0;
    port.writes = port.bytes = 0;
    return player.play_script(in);
  };
  // The first run sizes the player's buffers; later runs should allocate nothing.
  const std::uint64_t before_first = AllocationCount();
  if (play() != marvolt::PlayResult::Success) {
    state.SkipWithError("the script did not play to success");
    return;
  }
  const std::uint64_t first_run = AllocationCount() - before_first;
  std::uint64_t allocations = 0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    const std::uint64_t before = AllocationCount();
    const PlayResult result = play();
    allocations += AllocationCount() - before;
    ++runs;
    if (result != marvolt::PlayResult::Success) state.SkipWithError("the script did not play to success");
  }
  std::uint64_t lines = 0;
  for (char c : script) lines += c == '\n';
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["allocs/first"] = static_cast<double>(first_run);
  state.counters["allocs/run"] = static_cast<double>(allocations) / static_cast<double>(runs);
  state.counters["writes"] = static_cast<double>(port.writes);
  state.counters["bytes"] = static_cast<double>(port.bytes);
  state.counters["checked_bytes"] = static_cast<double>(answers.size());
}

BENCHMARK_CAPTURE(PlayGenerated, XC95288, "XC95288", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayGenerated, XC95288_fast, "XC95288", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayGenerated, XC95288XL, "XC95288XL", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayGenerated, XC95288XL_fast, "XC95288XL", true)->Unit(benchmark::kMillisecond);

}  // namespace
