// The trace of a run on the virtual cable shows exactly the writes the engine
// makes on any cable: the same script played into a port that merely hands
// back the virtual device's answers gives the same write lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <sstream>
#include <string>

#include "control/cable_factory.h"
#include "jtag/jtag_cable.h"
#include "jtag/tracing_port.h"
#include "sim/sim_run.h"
#include "support/answering_port.h"
#include "support/play_results.h"
#include "svf/svf_player.h"

namespace marvolt::sim {
namespace {

std::string Lines(const std::string& trace, const std::string& kind) {
  std::istringstream in(trace);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.rfind(kind, 0) == 0) kept += line + "\n";
  }
  return kept;
}

std::deque<std::uint8_t> ReadBytes(const std::string& trace) {
  std::deque<std::uint8_t> bytes;
  std::istringstream in(Lines(trace, "read "));
  std::string word, hex;
  while (in >> word >> hex) {
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

PlayResult PlayTraced(FtdiPort& port, Clock& clock, const std::string& script, std::ostream& trace) {
  TracingPort traced(port, trace);
  NullSink sink;
  JtagCable engine(traced, clock, sink);
  SvfPlayer player(engine, sink);
  std::istringstream in(script);
  return player.play_script(in);
}

TEST(TraceTest, VirtualCableGetsTheWritesOfAnyCable) {
  const std::string script = testing::ScriptOf(testing::RandomFuseMap(testing::Device("XC9536XL"), 5));
  std::ostringstream simTrace;
  CableOrError sim = MakeCable("sim:XC9536XL", &simTrace);
  ASSERT_TRUE(sim.cable) << sim.error;
  NullSink sink;
  JtagCable engine(sim.cable->port(), *sim.cable->clock, sink);
  SvfPlayer player(engine, sink);
  std::istringstream in(script);
  ASSERT_EQ(player.play_script(in), kPlaySuccess);

  // The answering port keeps the probe's FA AA answer itself.
  std::deque<std::uint8_t> answers = ReadBytes(simTrace.str());
  answers.erase(answers.begin(), answers.begin() + 2);
  ::marvolt::testing::AnsweringPort port([&answers] {
    const std::uint8_t b = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.pop_front();
    return b;
  });
  ManualClock clock;
  std::ostringstream otherTrace;
  ASSERT_EQ(PlayTraced(port, clock, script, otherTrace), kPlaySuccess);

  EXPECT_EQ(Lines(simTrace.str(), "write"), Lines(otherTrace.str(), "write"));
  EXPECT_GT(Lines(simTrace.str(), "write").size(), 100000u);
}

}  // namespace
}  // namespace marvolt::sim
