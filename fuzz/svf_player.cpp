// Plays arbitrary text as an SVF script over a port that answers every read
// command at once (with bytes taken from the input) and accepts a bounded
// number of written bytes, then fails writes, so that no input runs long.
#include "svf/svf_player.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "jtag/jtag_cable.h"
#include "support/answering_port.h"
#include "util/clock.h"
#include "util/diag.h"

// Enough for any real script several times over.
constexpr std::uint64_t kMaxBytes = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t next = data[0];
  marvolt::testing::AnsweringPort port([&next] { return next++; }, kMaxBytes);
  marvolt::ManualClock clock;
  marvolt::NullSink sink;
  marvolt::JtagCable cable(port, clock, sink);
  marvolt::SvfPlayer player(cable, sink);
  // Played twice: what carries over from one run to the next is exercised too.
  for (int run = 0; run < 2; ++run) {
    std::istringstream script(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    (void)player.play_script(script);
  }
  return 0;
}
