// Damaged XSVF files are refused before anything is sent, wherever the
// damage is: above all one whose flipped opcode byte reads as XCOMPLETE,
// which would otherwise end the file early and pass. A memory image's
// padding after XCOMPLETE is no damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jtag/fake_port.h"
#include "jtag/jtag_cable.h"
#include "sim/sim_run.h"
#include "support/real_data.h"
#include "util/diag.h"
#include "xsvf/xsvf_player.h"
#include "xsvf/xsvf_run.h"

namespace marvolt::testing {
namespace {

namespace fs = std::filesystem;

std::string RealXsvf(const char* name) {
  std::ifstream in(fs::path(MARVOLT_REAL_TESTDATA) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The byte of every instruction's opcode.
std::vector<std::uint64_t> OpcodeBytes(const std::string& file) {
  std::istringstream in(file);
  XsvfReader reader(in);
  XsvfInstruction op;
  std::vector<std::uint64_t> offsets;
  while (reader.Next(op) == XsvfReader::Status::Instruction) offsets.push_back(op.offset);
  return offsets;
}

struct Played {
  PlayResult result = PlayResult::Failure;
  bool malformed = false;
  std::uint64_t byte = 0;
  std::size_t writes = 0;
  std::string printed;
};

// Over a port that answers every read with what the file expects nowhere:
// only a file refused before it opens the cable sends nothing.
Played Play(const std::string& file) {
  FakePort port;
  ManualClock clock;
  StringSink sink;
  JtagCable cable(port, clock, sink);
  XsvfPlayer player(cable, sink);
  std::istringstream in(file);
  Played played;
  played.result = player.play_file(in);
  played.malformed = player.malformed();
  played.byte = player.stopped_byte();
  played.writes = port.writes.size();
  played.printed = sink.text();
  return played;
}

TEST(XsvfCorruptionTest, WhatFollowsXcompleteIsPaddingOrTheFileIsRefused) {
  // XSIR of BYPASS, then XCOMPLETE at byte 3.
  const std::string file("\x02\x08\xff\x00", 4);
  struct Case {
    const char* what;
    std::string tail;
    std::int64_t refusedAt;  // -1: plays
  };
  const Case cases[] = {
      {"nothing", "", -1},
      {"zeros", std::string(300, '\x00'), -1},
      {"ff bytes, a memory image's blank", std::string(5000, '\xff'), -1},
      {"one more instruction", std::string("\x02\x08\xe8\x00", 4), 4},
      {"zeros, then a byte", std::string(4100, '\x00') + "\x01", 4 + 4100},
      {"ff, then zeros", std::string("\xff\xff\x00", 3), 6},
      {"zeros, then ff", std::string("\x00\xff", 2), 5},
      {"text", "hello", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = Play(file + c.tail);
    if (c.refusedAt < 0) {
      EXPECT_FALSE(played.malformed) << played.printed;
      EXPECT_NE(played.writes, 0u);
      continue;
    }
    EXPECT_EQ(played.result, PlayResult::Failure);
    EXPECT_TRUE(played.malformed);
    EXPECT_EQ(played.byte, static_cast<std::uint64_t>(c.refusedAt));
    EXPECT_EQ(played.writes, 0u) << "the cable was opened";
    EXPECT_NE(played.printed.find("the XSVF file is damaged at byte " + std::to_string(c.refusedAt) + ": 0x"),
              std::string::npos)
        << played.printed;
    EXPECT_NE(played.printed.find("after XCOMPLETE (at byte 3)"), std::string::npos) << played.printed;
  }
}

// Every opcode byte of a maker's file turned into XCOMPLETE: refused whole
// before the cable opens, unless all that follows reads as padding.
TEST(XsvfCorruptionTest, AnOpcodeByteTurnedIntoXcompleteIsRefusedBeforeAnythingIsSent) {
  MARVOLT_NEEDS_REAL_DATA(fs::is_directory(MARVOLT_REAL_TESTDATA), MARVOLT_REAL_TESTDATA);
  const std::string file = RealXsvf("xc9536xl/myelin-mgc-mk2.xsvf");
  MARVOLT_NEEDS_REAL_DATA(!file.empty(), "xc9536xl/myelin-mgc-mk2.xsvf");
  const std::vector<std::uint64_t> opcodes = OpcodeBytes(file);
  ASSERT_GT(opcodes.size(), 100u);
  std::vector<std::uint64_t> passed;
  for (const std::uint64_t at : opcodes) {
    std::string damaged = file;
    damaged[at] = '\x00';
    const std::string tail = damaged.substr(at + 1);
    if (tail.find_first_not_of('\x00') == std::string::npos || tail.find_first_not_of('\xff') == std::string::npos) {
      continue;
    }
    std::istringstream in(damaged);
    if (SurveyXsvf(in).damage.empty()) passed.push_back(at);
  }
  EXPECT_TRUE(passed.empty()) << passed.size() << " not refused, the first at byte " << passed.front();
  // Through the player: the sixth instruction read as XCOMPLETE.
  std::string early = file;
  early[opcodes[5]] = '\x00';
  const Played refused = Play(early);
  EXPECT_TRUE(refused.malformed);
  EXPECT_EQ(refused.writes, 0u);
  EXPECT_NE(refused.printed.find("after XCOMPLETE (at byte " + std::to_string(opcodes[5]) + ")"), std::string::npos)
      << refused.printed;
}

// On the virtual CPLD, XCOMPLETE half way through a maker's file: played
// as far as that, it would erase the device, program half of it and pass.
TEST(XsvfCorruptionTest, AnXcompleteHalfWayIsRefusedAndTheVirtualDeviceKeepsItsFuses) {
  MARVOLT_NEEDS_REAL_DATA(fs::is_directory(MARVOLT_REAL_TESTDATA), MARVOLT_REAL_TESTDATA);
  std::string file = RealXsvf("xc9536xl/myelin-mgc-mk2.xsvf");
  MARVOLT_NEEDS_REAL_DATA(!file.empty(), "xc9536xl/myelin-mgc-mk2.xsvf");
  const std::vector<std::uint64_t> opcodes = OpcodeBytes(file);
  const std::uint64_t at = opcodes[opcodes.size() / 2];
  file[at] = '\x00';
  sim::SimCable cable(sim::testing::Spec("sim:XC9536XL"));
  const auto before = cable.DumpFuses();
  const sim::testing::XsvfRun run = sim::testing::PlayXsvfOnSim(cable, file);
  EXPECT_EQ(run.verdict, PlayResult::Failure);
  EXPECT_NE(run.log.find("after XCOMPLETE (at byte " + std::to_string(at) + ")"), std::string::npos) << run.log;
  EXPECT_EQ(cable.DumpFuses(), before);
}

}  // namespace
}  // namespace marvolt::testing
