// A player on the fake port, and a helper that plays a script and keeps
// what the run printed and wrote.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "jtag/fake_port.h"
#include "jtag/jtag_cable.h"
#include "support/play_results.h"
#include "svf/script_answers.h"
#include "svf/svf_player.h"

namespace marvolt::testing {

struct PlayRun {
  PlayResult result = PlayResult::Failure;
  std::string printed;  // what the run printed after the open's lines
  std::string bytes;    // what the run wrote after the open
};

class PlayerTest : public ::testing::Test {
 protected:
  PlayRun Play(const std::string& script) {
    std::istringstream in(script);
    sink.clear();
    const std::size_t first = port.writes.size();
    PlayRun run;
    run.result = player.play_script(in);
    const std::string& text = sink.text();
    const std::string opened = "Configuring port for MPSSE use...\n";
    const std::size_t at = text.find(opened);
    run.printed = at == std::string::npos ? text : text.substr(at + opened.size());
    Bytes bytes;
    for (std::size_t i = first + kOpenWrites; i < port.writes.size(); ++i) {
      bytes.insert(bytes.end(), port.writes[i].begin(), port.writes[i].end());
    }
    run.bytes = Hex(bytes);
    return run;
  }
  // The fake answers exactly what the script expects, changed by `edit`.
  template <typename Edit>
  PlayRun PlayAnswering(const std::string& script, Edit edit) {
    std::vector<ScanAnswer> answers = ExpectedAnswers(script);
    edit(answers);
    const std::vector<std::uint8_t> flat = Flatten(answers);
    port.tdo.assign(flat.begin(), flat.end());
    return Play(script);
  }
  PlayRun PlayAnswering(const std::string& script) {
    return PlayAnswering(script, [](std::vector<ScanAnswer>&) {});
  }

  FakePort port;
  ManualClock clock;
  StringSink sink;
  JtagCable cable{port, clock, sink};
  SvfPlayer player{cable, sink};
};

inline constexpr const char* kSuccessTail = "\nJTAG program executed successfully.\nPress <Enter> to continue\n";

}  // namespace marvolt::testing
