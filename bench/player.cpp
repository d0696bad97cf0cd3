// Plays the generated programming scripts of the largest device of each
// family through the player and the cable engine into a port that takes
// every write and answers every read at once, with the answers the script
// expects. Counts host time, heap allocations per run (a replacement
// operator new), USB writes and bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "jtag/jtag_cable.h"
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

// Takes every write; answers each read command at once from `answers`.
class AnsweringPort final : public FtdiPort {
 public:
  explicit AnsweringPort(const std::vector<std::uint8_t>& answers) : answers_(answers) {}
  void rewind() {
    next_answer_ = 0;
    writes = 0;
    bytes = 0;
  }
  std::uint64_t writes = 0;
  std::uint64_t bytes = 0;

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override {
    count = 1;
    return kFtOk;
  }
  FtStatus Open(int) override {
    head_ = tail_ = 0;
    have_ = 0;
    skip_ = 0;
    return kFtOk;
  }
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override {
    type = kFtDevice2232H;
    id = 0x04036010;
    serial[0] = description[0] = '\0';
    return kFtOk;
  }
  FtStatus ResetDevice() override { return kFtOk; }
  FtStatus GetQueueStatus(std::uint32_t& waiting) override {
    waiting = static_cast<std::uint32_t>(tail_ - head_);
    return kFtOk;
  }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    while (read < count && head_ != tail_) buffer[read++] = ring_[head_++ % ring_.size()];
    return kFtOk;
  }
  FtStatus SetUSBParameters(std::uint32_t, std::uint32_t) override { return kFtOk; }
  FtStatus SetChars(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return kFtOk; }
  FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return kFtOk; }
  FtStatus SetLatencyTimer(std::uint8_t) override { return kFtOk; }
  FtStatus SetBitMode(std::uint8_t, std::uint8_t) override { return kFtOk; }
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    ++writes;
    bytes += count;
    for (std::uint32_t i = 0; i < count; ++i) take(buffer[i]);
    written = count;
    return kFtOk;
  }
  FtStatus Close() override { return kFtOk; }

 private:
  void push(std::uint8_t b) { ring_[tail_++ % ring_.size()] = b; }
  void answer(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) push(next_answer_ < answers_.size() ? answers_[next_answer_++] : 0);
  }
  // Follows the MPSSE command stream, which may be cut anywhere between writes.
  void take(std::uint8_t b) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    header_[have_++] = b;
    const std::uint8_t op = header_[0];
    std::size_t length = 3;
    if (op == 0x8E) length = 2;
    if (op == 0x85 || op == 0x8A || op == 0x8D || op == 0x97 || op == 0xAA) length = 1;
    if (have_ < length) return;
    have_ = 0;
    if (op == 0x19 || op == 0x39) {
      skip_ = static_cast<std::size_t>(header_[1] | header_[2] << 8) + 1;
      if (op == 0x39) answer(skip_);
    } else if (op == 0x3B || op == 0x6B) {
      answer(1);
    } else if (op == 0xAA) {
      push(0xFA);
      push(0xAA);
    }
  }

  const std::vector<std::uint8_t>& answers_;
  std::size_t next_answer_ = 0;
  std::array<std::uint8_t, 4096> ring_{};
  std::size_t head_ = 0, tail_ = 0;
  std::uint8_t header_[3] = {};
  std::size_t have_ = 0, skip_ = 0;
};

std::string GeneratedScript(const char* device) {
  constexpr std::size_t kArea = 290304;
  std::vector<std::uint8_t> fuses(kArea), rows(kArea);
  std::mt19937 random(7);
  for (auto& fuse : fuses) fuse = static_cast<std::uint8_t>(random() & 1U);
  for (auto& fuse : rows) fuse = static_cast<std::uint8_t>(random() & 1U);
  std::ostringstream out;
  if (!WriteProgrammingScript(out, rows, fuses, device)) return {};
  return out.str();
}

void PlayGenerated(benchmark::State& state, const char* device) {
  const std::string script = GeneratedScript(device);
  const std::vector<std::uint8_t> answers = testing::Flatten(testing::ExpectedAnswers(script));
  AnsweringPort port(answers);
  ManualClock clock;
  NullSink sink;
  JtagCable cable(port, clock, sink);
  SvfPlayer player(cable, sink);

  const auto play = [&] {
    TextBuffer buffer(script);
    std::istream in(&buffer);
    port.rewind();
    return player.play_script(in);
  };
  // The first run sizes the player's buffers; later runs should allocate nothing.
  const std::uint64_t before_first = AllocationCount();
  if (play() != kPlaySuccess) {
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
    if (result != kPlaySuccess) state.SkipWithError("the script did not play to success");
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

BENCHMARK_CAPTURE(PlayGenerated, XC95288, "XC95288")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlayGenerated, XC95288XL, "XC95288XL")->Unit(benchmark::kMillisecond);

}  // namespace
