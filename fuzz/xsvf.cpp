// Plays arbitrary bytes as an XSVF file over a port that answers every read
// command at once (with bytes taken from the input) and accepts a bounded
// number of written bytes, then fails writes. Each input is played as a
// file that can be looked through and as a stream that cannot. A run that
// passes must have read the whole file, with nothing after its XCOMPLETE
// but padding (all 00 or all ff).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <string>

#include "jtag/jtag_cable.h"
#include "support/answering_port.h"
#include "util/clock.h"
#include "util/diag.h"
#include "xsvf/xsvf_player.h"

namespace {

constexpr std::uint64_t kMaxBytes = 1 << 20;

// A stream with no seek, as standard input is.
class OneWay : public std::streambuf {
 public:
  explicit OneWay(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

// Whether the bytes of `file` from `from` on are one padding byte repeated.
bool PaddingFrom(const std::string& file, std::uint64_t from) {
  if (from >= file.size()) return true;
  const std::string tail = file.substr(from);
  return tail.find_first_not_of('\x00') == std::string::npos || tail.find_first_not_of('\xff') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t next = data[0];
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (int run = 0; run < 2; ++run) {
    marvolt::testing::AnsweringPort port([&next] { return next++; }, kMaxBytes);
    marvolt::ManualClock clock;
    marvolt::NullSink sink;
    marvolt::JtagCable cable(port, clock, sink);
    marvolt::XsvfPlayer player(cable, sink);
    // The offset after each instruction read: the one before the last is
    // that of the XCOMPLETE a passed run ended at.
    std::uint64_t before = 0, last = 0;
    player.set_progress_callback([&](std::uint64_t consumed, std::uint64_t) {
      before = last;
      last = consumed;
    });
    marvolt::PlayResult result;
    if (run == 0) {
      std::istringstream in(file);
      result = player.play_file(in);
    } else {
      OneWay buffer(file);
      std::istream in(&buffer);
      result = player.play_file(in);
    }
    if (result == marvolt::PlayResult::Success && (last != file.size() || !PaddingFrom(file, before + 1))) std::abort();
  }
  return 0;
}
