// The cables people own, on the virtual cable presenting each of them: found
// by their USB ids and product strings, programmed and read back; the bare
// module's wiring failing on those that need more; --pins and board= refused
// when they make no sense; and the generated udev rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "cli/run_cli.h"
#include "control/cable_run.h"
#include "control/chain.h"
#include "control/flow_fixtures.h"
#include "jtag/cable_table.h"
#include "sim/virtual_boards.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;

class CablesTest : public testing::WorkingDirectoryTest {
 protected:
  CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(MARVOLT_CLI, root(), args); }
  const std::string example_ = (fs::path(MARVOLT_SOURCE_DIR) / "examples" / "xc9572xl-demo.jed").string();
};

constexpr const char* kStuck = "no device answers on the chain (TDO stuck at 1)";

TEST_F(CablesTest, EveryCableOfTheTableProgramsTheExampleAndReadsItBack) {
  struct Case {
    const char* board;
    // What the virtual cable's ids and strings cannot tell: the Bus Blaster
    // keeps the chip's own string, the SMT2-NC shares the HS3's.
    std::vector<std::string> pins;
    bool needsMoreThanBare;
  } cases[] = {
      {"ft2232h", {}, false},
      {"ft4232h", {}, false},
      {"ft232h", {}, false},
      {"c232hm", {}, false},
      {"digilent-hs1", {}, false},
      {"digilent-hs2", {}, true},
      {"digilent-hs3", {}, false},
      {"digilent-smt2-nc", {"--pins", "e8/eb,00/60"}, true},
      {"jtagkey2", {}, true},
      {"busblaster-v2", {"--pins", "08/1b,0c/0f"}, true},
      {"olimex-arm-usb-ocd-h", {}, true},
      {"olimex-arm-usb-tiny-h", {}, true},
      {"tigard", {}, false},
  };
  ASSERT_EQ(std::size(cases), CableTable().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    ASSERT_NE(FindCableRow(c.board), nullptr);
    const std::string cable = std::string("sim:XC9572XL,board=") + c.board;
    std::vector<std::string> program = {"program", example_, "--no-protect", "--cable", cable, "--sim-dump", "out.jed"};
    program.insert(program.end(), c.pins.begin(), c.pins.end());
    const CliOutcome programmed = Run(program);
    ASSERT_EQ(programmed.code, 0) << programmed.err;
    std::vector<std::string> verify = {"verify", example_, "--cable", cable, "--sim-load", "out.jed"};
    verify.insert(verify.end(), c.pins.begin(), c.pins.end());
    const CliOutcome verified = Run(verify);
    EXPECT_EQ(verified.code, 0) << verified.err;
    EXPECT_EQ(verified.out, "verify: all 46656 fuses match\n");

    // The bare module's wiring: the chain stays dark on a cable that needs
    // its buffers enabled or its multiplexers selected, and says so in one line.
    const CliOutcome bare = Run({"detect", "--cable", cable, "--pins", "e0/eb"});
    if (c.needsMoreThanBare) {
      EXPECT_EQ(bare.code, 2);
      EXPECT_EQ(bare.err.substr(0, bare.err.find('\n')).find(std::string("marvolt-cli detect: ") + kStuck), 0U)
          << bare.err;
    } else {
      EXPECT_EQ(bare.code, 0) << bare.err;
    }
  }
}

TEST_F(CablesTest, ADarkChainSuggestsABoardWhenTheIdsFitSeveralCables) {
  // The SMT2-NC's ids and string are the HS3's too: taken as an HS3.
  const CliOutcome shared = Run({"detect", "--cable", "sim:XC9572XL,board=digilent-smt2-nc"});
  EXPECT_EQ(shared.code, 2);
  EXPECT_EQ(shared.err.substr(0, shared.err.find('\n')),
            std::string("marvolt-cli detect: ") + kStuck +
                ": buffers off, wrong channel or no target power? USB ids 0403:6014 fit several cables: name yours "
                "with --cable ...,board=NAME (ft232h, c232hm, digilent-hs2, digilent-hs3, digilent-smt2-nc)");
  // Ids of one cable only: no suggestion.
  const CliOutcome own = Run({"detect", "--cable", "sim:XC9572XL,board=olimex-arm-usb-ocd-h", "--pins", "e0/eb"});
  EXPECT_EQ(own.code, 2);
  EXPECT_EQ(own.err.substr(0, own.err.find('\n')), std::string("marvolt-cli detect: ") + kStuck);
}

TEST_F(CablesTest, BadPinsBoardsAndChannelsAreRefusedNamingTheChoices) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--pins", "e0/e9"}, "--pins e0/e9: TCK, TDI and TMS (ADBUS0, 1, 3) must be outputs and TDO (ADBUS2) an input"},
      {{"--pins", "e0/ef"}, "--pins e0/ef: TCK, TDI and TMS (ADBUS0, 1, 3) must be outputs and TDO (ADBUS2) an input"},
      {{"--pins", "e0/eb,00"},
       "--pins takes LOW_VAL/LOW_DIR[,HIGH_VAL/HIGH_DIR] in hex, as e8/eb,00/60, not \"e0/eb,00\""},
      {{"--pins", "0xe0/eb"},
       "--pins takes LOW_VAL/LOW_DIR[,HIGH_VAL/HIGH_DIR] in hex, as e8/eb,00/60, not \"0xe0/eb\""},
      {{"--cable", "ftdi:board=hs2"}, "unknown board \"hs2\" (one of " + CableRowNames() + ")"},
      {{"--cable", "ftdi:serial=210249A8,channel=E"}, "unknown channel \"E\" (one of A, B, C, D)"},
      {{"--cable", "sim,board=hs2"},
       "malformed cable spec \"sim,board=hs2\": board=: unknown board \"hs2\" (one of ft2232h, ft4232h, ft232h, "
       "c232hm, digilent-hs1, digilent-hs2, digilent-hs3, digilent-smt2-nc, jtagkey2, busblaster-v2, "
       "olimex-arm-usb-ocd-h, olimex-arm-usb-tiny-h, tigard)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"detect"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.front() == "--pins") args.insert(args.end(), {"--cable", "sim"});
    const CliOutcome run = Run(args);
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.err, "marvolt-cli detect: " + c.error + "\n");
  }
}

TEST_F(CablesTest, CablesNamesEachPortItsJtagChannelAndTheSpecThatPicksIt) {
  const CliOutcome tigard = Run({"cables", "--cable", "sim,board=tigard"});
  ASSERT_EQ(tigard.code, 0) << tigard.err;
  EXPECT_NE(
      tigard.out.find("Tigard V1.1 A                     0    0        tigard                 0403:6010  B     -\n"),
      std::string::npos)
      << tigard.out;
  EXPECT_NE(tigard.out.find("Tigard V1.1 B                     0    0        tigard                 0403:6010  B     "
                            "sim,board=tigard\n"),
            std::string::npos)
      << tigard.out;
  const CliOutcome module = Run({"cables", "--cable", "sim,board=ft232h"});
  EXPECT_NE(module.out.find("FT232H module          0403:6014  A     sim,board=ft232h\n"), std::string::npos)
      << module.out;
}

// What a sim: spec cannot say of the real cable's side: board= and channel=
// as an ftdi: spec gives them, on a virtual cable presenting the board.
TEST(CablePickTest, BoardAndChannelWireTheCableTheSpecNames) {
  struct Case {
    const char* presented;
    std::string board;
    std::optional<char> channel;
    Chain::State state;
  } cases[] = {
      {"busblaster-v2", "", std::nullopt, Chain::State::StuckAtOne},  // the chip's own string: bare
      {"busblaster-v2", "busblaster-v2", std::nullopt, Chain::State::Ok},
      {"tigard", "", std::nullopt, Chain::State::Ok},
      {"tigard", "", 'A', Chain::State::StuckAtOne},  // port A is not wired to the header's JTAG
      {"tigard", "tigard", 'B', Chain::State::Ok},
      {"digilent-smt2-nc", "digilent-smt2-nc", std::nullopt, Chain::State::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.presented) + " " + c.board);
    JobOptions options;
    options.cable = std::string("sim:XC9572XL,board=") + c.presented;
    Result<Job> job = ParseJob(options);
    ASSERT_TRUE(job);
    job->cable.choice.board = c.board;
    job->cable.choice.channel = c.channel;
    NullSink sink;
    Result<std::unique_ptr<CableRun>> run = CableRun::Create(*job, sink, nullptr);
    ASSERT_TRUE(run);
    JtagCable& engine = (*run)->engine();
    ASSERT_TRUE(engine.open_cable());
    EXPECT_EQ(ReadChain(engine).state, c.state);
    engine.close_cable();
  }
}

TEST(UdevRuleTest, GrantsEveryUsbIdOfTheTable) {
  std::ifstream in(MARVOLT_UDEV_RULES);
  ASSERT_TRUE(in) << MARVOLT_UDEV_RULES;
  const std::string rules(std::istreambuf_iterator<char>(in), {});
  for (const CableRow& row : CableTable()) {
    char rule[128];
    std::snprintf(rule, sizeof rule,
                  "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", MODE=\"0660\", GROUP=\"plugdev\"\n",
                  static_cast<unsigned>(row.vendorId), static_cast<unsigned>(row.productId));
    EXPECT_NE(rules.find(rule), std::string::npos) << row.name;
  }
}

// The virtual boards are written apart from the table; their ids and JTAG
// channels must agree, or a run above would have found the wrong cable.
TEST(VirtualBoardsTest, EveryRowHasItsVirtualBoard) {
  for (const CableRow& row : CableTable()) {
    const sim::VirtualBoard* board = sim::FindVirtualBoard(row.name);
    ASSERT_NE(board, nullptr) << row.name;
    EXPECT_EQ(board->vendorId, row.vendorId) << row.name;
    EXPECT_EQ(board->productId, row.productId) << row.name;
    EXPECT_EQ(static_cast<char>('A' + board->jtagPort), row.channel) << row.name;
  }
}

}  // namespace
}  // namespace marvolt
