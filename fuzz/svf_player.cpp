// Plays arbitrary text as an SVF script over a port that answers every read
// command at once (with bytes taken from the input) and accepts a bounded
// number of written bytes, then fails writes, so that no input runs long.
#include "svf/svf_player.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>

#include "jtag/jtag_cable.h"
#include "util/clock.h"
#include "util/diag.h"

namespace {

using marvolt::FtStatus;
using marvolt::kFtOk;

class AnsweringPort final : public marvolt::FtdiPort {
 public:
  explicit AnsweringPort(std::uint8_t seed) : seed_(seed) {}
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override {
    count = 1;
    return kFtOk;
  }
  FtStatus Open(int) override { return kFtOk; }
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override {
    type = marvolt::kFtDevice2232H;
    id = 0;
    serial[0] = description[0] = '\0';
    return kFtOk;
  }
  FtStatus ResetDevice() override { return kFtOk; }
  FtStatus GetQueueStatus(std::uint32_t& waiting) override {
    waiting = static_cast<std::uint32_t>(rx_.size());
    return kFtOk;
  }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    while (read < count && !rx_.empty()) {
      buffer[read++] = rx_.front();
      rx_.pop_front();
    }
    return kFtOk;
  }
  FtStatus SetUSBParameters(std::uint32_t, std::uint32_t) override { return kFtOk; }
  FtStatus SetChars(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return kFtOk; }
  FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return kFtOk; }
  FtStatus SetLatencyTimer(std::uint8_t) override { return kFtOk; }
  FtStatus SetBitMode(std::uint8_t, std::uint8_t) override { return kFtOk; }
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    written = 0;
    if (total_ > kMaxBytes) return marvolt::kFtIoError;
    total_ += count;
    for (std::uint32_t i = 0; i < count; ++i) take(buffer[i]);
    written = count;
    return kFtOk;
  }
  FtStatus Close() override { return kFtOk; }

 private:
  static constexpr std::size_t kMaxBytes = 1 << 20;

  // Follows the command stream just far enough to answer reads.
  void take(std::uint8_t b) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    header_[have_++] = b;
    const std::uint8_t op = header_[0];
    std::size_t length = 1;
    if (op == 0x19 || op == 0x39 || op == 0x1B || op == 0x3B || op == 0x4B || op == 0x6B || op == 0x80 || op == 0x82 ||
        op == 0x86 || op == 0x8F) {
      length = 3;
    } else if (op == 0x8E) {
      length = 2;
    }
    if (have_ < length) return;
    have_ = 0;
    if (op == 0x19 || op == 0x39) {
      const std::size_t n = static_cast<std::size_t>(header_[1] | header_[2] << 8) + 1;
      skip_ = n;
      if (op == 0x39) answer(n);
    } else if (op == 0x3B || op == 0x6B) {
      answer(1);
    } else if (op == 0xAA) {
      rx_.push_back(0xFA);
      rx_.push_back(0xAA);
    }
  }
  void answer(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) rx_.push_back(seed_++);
  }

  std::uint8_t seed_;
  std::uint8_t header_[3] = {};
  std::size_t have_ = 0;
  std::size_t skip_ = 0;
  std::size_t total_ = 0;
  std::deque<std::uint8_t> rx_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  AnsweringPort port(data[0]);
  marvolt::ManualClock clock;
  marvolt::NullSink sink;
  marvolt::JtagCable cable(port, clock, sink);
  marvolt::SvfPlayer player(cable, sink);
  // Played twice: what carries over from one run to the next is exercised too.
  for (int run = 0; run < 2; ++run) {
    std::istringstream script(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    player.play_script(script);
  }
  return 0;
}
