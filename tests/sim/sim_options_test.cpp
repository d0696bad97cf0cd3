#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

namespace marvolt::sim {
namespace {

TEST(SimOptionsTest, AcceptedSpecs) {
  SimOptions options;
  std::string error;
  ASSERT_TRUE(ParseSimSpec("sim", options, error)) << error;
  EXPECT_EQ(options.device->name, "XC9572XL");
  ASSERT_TRUE(ParseSimSpec("sim,nodevice", options, error)) << error;
  EXPECT_TRUE(options.noDevice);
  EXPECT_EQ(options.device->name, "XC9572XL");
  ASSERT_TRUE(
      ParseSimSpec("sim:XC95288,rev=1,idcode=XC9536,stuck=0+290303,unplug=7,silent=3,nocable,nosync", options, error))
      << error;
  EXPECT_EQ(options.device->name, "XC95288");
  EXPECT_EQ(options.revision, 1);
  EXPECT_EQ(options.answerAs->name, "XC9536");
  EXPECT_EQ(options.stuckFuses, (std::vector<std::uint32_t>{0, 290303}));
  EXPECT_EQ(options.unplugAtWrite, 7u);
  EXPECT_EQ(options.silentFromReadBack, 3u);
  EXPECT_TRUE(options.noCable && options.noSync && !options.noDevice);
  EXPECT_TRUE(options.chain.empty());
  EXPECT_EQ(options.chip, SimChip::Ft2232h);
  EXPECT_EQ(options.interruptAtWrite, 0u);

  // One device with its options in brackets is still the single-device form.
  ASSERT_TRUE(ParseSimSpec("sim:XC9572XL[stuck=5+9,rev=3],decay=7,chip=ft232h,interrupt=4", options, error)) << error;
  EXPECT_TRUE(options.chain.empty());
  EXPECT_EQ(options.device->name, "XC9572XL");
  EXPECT_EQ(options.stuckFuses, (std::vector<std::uint32_t>{5, 9}));
  EXPECT_EQ(options.revision, 3);
  EXPECT_EQ(options.decayFuses, (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(options.chip, SimChip::Ft232h);
  EXPECT_EQ(options.interruptAtWrite, 4u);
  EXPECT_EQ(options.interruptSignal, SIGINT);
  EXPECT_EQ(options.tdoNoise, 0.0);
  ASSERT_EQ(ChainItems(options).size(), 1u);
  EXPECT_EQ(ChainItems(options)[0].settings.stuckFuses, options.stuckFuses);

  for (const auto& [spec, p] : {std::pair{"sim,noise=0.001", 0.001},
                                {"sim:XC9536/XC9572XL,noise=1e-3", 0.001},
                                {"sim,noise=1", 1.0},
                                {"sim,noise=0", 0.0}}) {
    ASSERT_TRUE(ParseSimSpec(spec, options, error)) << spec << ": " << error;
    EXPECT_EQ(options.tdoNoise, p) << spec;
  }
}

TEST(SimOptionsTest, AChainListsItsItemsFromTdiToTdo) {
  SimOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseSimSpec("sim:tap:0A0B0C0D:5/XC9536XL[misread=1+2,idcode=XC9572XL]/tap:-:2/XC95288[rev=1],"
                   "chip=ft4232h,interrupt=9:HUP,unplug=12",
                   options, error))
      << error;
  ASSERT_EQ(options.chain.size(), 4u);
  EXPECT_EQ(options.device->name, "XC9536XL");  // the first CPLD
  EXPECT_EQ(ItemName(options.chain[0]), "tap:0a0b0c0d:5");
  EXPECT_EQ(options.chain[0].device, nullptr);
  EXPECT_EQ(options.chain[0].tapIdcode, 0x0a0b0c0du);
  EXPECT_EQ(options.chain[0].tapIrLength, 5);
  EXPECT_EQ(options.chain[1].device->name, "XC9536XL");
  EXPECT_EQ(options.chain[1].settings.misreadFuses, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(options.chain[1].settings.answerAs->name, "XC9572XL");
  EXPECT_EQ(ItemName(options.chain[2]), "tap:-:2");
  EXPECT_FALSE(options.chain[2].tapIdcode);
  EXPECT_EQ(options.chain[3].settings.revision, 1);
  EXPECT_EQ(options.chip, SimChip::Ft4232h);
  EXPECT_EQ(options.interruptAtWrite, 9u);
  EXPECT_EQ(options.interruptSignal, SIGHUP);
  EXPECT_EQ(options.unplugAtWrite, 12u);
  EXPECT_EQ(ChainItems(options).size(), 4u);
  ASSERT_TRUE(
      ParseSimSpec("sim:XC9536/XC9536/XC9536/XC9536/XC9536/XC9536/XC9536/XC9536,interrupt=1:TERM", options, error))
      << error;
  EXPECT_EQ(options.chain.size(), 8u);
  EXPECT_EQ(options.interruptSignal, SIGTERM);
}

TEST(SimOptionsTest, ABoardOfTheScheduleMayHaveItsOwnChain) {
  SimOptions options;
  std::string error;
  ASSERT_TRUE(ParseSimSpec("sim:XC9572XL,stuck=7,board4=XC9572XL[stuck=100],boards=5,board2=XC9536XL/tap:-:3,noise=0",
                           options, error))
      << error;
  EXPECT_EQ(options.boards, 5u);
  ASSERT_EQ(options.boardChains.size(), 2u);
  for (const auto& [board, names, stuck] : {std::tuple{1, "XC9572XL", std::vector<std::uint32_t>{7}},
                                            {2, "XC9536XL", {}},
                                            {3, "XC9572XL", {7}},
                                            {4, "XC9572XL", {100}},
                                            {5, "XC9572XL", {7}}}) {
    const std::vector<SimChainItem> chain = BoardChainItems(options, static_cast<std::uint64_t>(board));
    EXPECT_EQ(ItemName(chain[0]), names) << board;
    EXPECT_EQ(chain[0].settings.stuckFuses, stuck) << board;
    EXPECT_EQ(chain.size(), board == 2 ? 2u : 1u) << board;
  }
}

TEST(SimOptionsTest, RefusedSpecsSayWhy) {
  struct Case {
    const char* spec;
    const char* error;
  };
  const Case cases[] = {
      {"simulator", "not a sim cable spec: \"simulator\""},
      {"sim:xc9572xl", "unknown sim device \"xc9572xl\""},
      {"sim:", "unknown sim device \"\""},
      {"sim:nodevice", "unknown sim device \"nodevice\""},
      {"sim,unplug", "unknown sim option \"unplug\""},
      {"sim,fast", "unknown sim option \"fast\""},
      {"sim,rev=16", "rev=: \"16\" is not a revision from 0 to 15"},
      {"sim,rev=-1", "rev=: \"-1\" is not a revision from 0 to 15"},
      {"sim,unplug=0", "unplug=: \"0\" is not a count from 1 up"},
      {"sim,silent=3x", "silent=: \"3x\" is not a count from 1 up"},
      {"sim:XC9536XL,stuck=23328", "stuck=: fuse 23328 is beyond the XC9536XL's 23328 fuses"},
      {"sim,stuck=1++2", "stuck=: \"\" is not a fuse number"},
      {"sim,idcode=XC9999", "idcode=: unknown device \"XC9999\""},
      {"sim,nosync,nosync", "sim option \"nosync\" given twice"},
      // Chains, items and the place of each option.
      {"sim:XC9572XL//XC9536", "unknown sim device \"\""},
      {"sim:XC9536/XC9536/XC9536/XC9536/XC9536/XC9536/XC9536/XC9536/XC9536", "sim chain of 9 devices; at most 8"},
      {"sim:XC9572XL/XC9536,stuck=5",
       "device option \"stuck\" must follow its device in brackets in a chain of several"},
      {"sim:XC9572XL[unplug=3]", "cable option \"unplug\" goes after the last comma, not in a device's brackets"},
      {"sim:XC9572XL[rev=1],rev=2", "sim option \"rev\" given twice"},
      {"sim:XC9572XL[rev=1,rev=2]", "sim option \"rev\" given twice"},
      {"sim:XC9572XL[fast=1]", "unknown sim option \"fast=1\""},
      {"sim:XC9572XL[stuck=5", "\"XC9572XL[stuck=5\" is not DEVICE[option,...]"},
      {"sim:XC9572XL[rev=1]x", "\"XC9572XL[rev=1]x\" is not DEVICE[option,...]"},
      {"sim:XC9536XL/XC9536[decay=18144]", "decay=: fuse 18144 is beyond the XC9536's 18144 fuses"},
      {"sim,misread=x", "misread=: \"x\" is not a fuse number"},
      {"sim:tap:-:8", "sim chain has no CPLD"},
      {"sim:tap:0a0b0c0c:8/XC9536", "tap IDCODE 0a0b0c0c has bit 0 clear"},
      {"sim:tap:abc:8/XC9536", "tap IDCODE \"abc\" is not 8 hex digits or -"},
      {"sim:tap:-:1/XC9536", "tap IR length \"1\" is not from 2 to 32"},
      {"sim:tap:-:33/XC9536", "tap IR length \"33\" is not from 2 to 32"},
      {"sim:tap:-/XC9536", "\"tap:-\" is not tap:IDCODE:IRLEN"},
      {"sim:tap:-:5[rev=1]/XC9536", "foreign TAP \"tap:-:5\" takes no options"},
      // The new cable options.
      {"sim,chip=ft2232", "chip=: \"ft2232\" is not one of ft2232h, ft4232h, ft232h"},
      {"sim,chip=ft232h,chip=ft232h", "sim option \"chip\" given twice"},
      {"sim,interrupt=0", "interrupt=: \"0\" is not a count from 1 up"},
      {"sim,interrupt=2:KILL", "interrupt=: signal \"KILL\" is not INT, TERM or HUP"},
      {"sim,noise=1.5", "noise=: \"1.5\" is not a probability from 0 to 1"},
      {"sim,noise=-0.1", "noise=: \"-0.1\" is not a probability from 0 to 1"},
      {"sim,noise=", "noise=: \"\" is not a probability from 0 to 1"},
      {"sim,noise=0.1x", "noise=: \"0.1x\" is not a probability from 0 to 1"},
      {"sim,noise=nan", "noise=: \"nan\" is not a probability from 0 to 1"},
      {"sim:XC9572XL[noise=0.1]", "cable option \"noise\" goes after the last comma, not in a device's brackets"},
      // A schedule of boards.
      {"sim,boards=0", "boards=: \"0\" is not a count from 1 up"},
      {"sim,board2=XC9536XL", "board2= needs a schedule of boards: boards=N"},
      {"sim,boards=3,board4=XC9536XL", "board4= is beyond the schedule of boards=3"},
      {"sim,board2=XC9536XL,boards=3,board2=XC9572XL", "sim option \"board2\" given twice"},
      {"sim,boards=3,board2", "board2= takes the board's chain, as board2=XC9536XL"},
      {"sim,boards=3,board2=XC9999", "board2=: unknown sim device \"XC9999\""},
      {"sim,boards=3,board2=tap:-:5", "board2=: sim chain has no CPLD"},
      {"sim,boards=3,board2=XC9536XL[stuck=23328]", "board2=: stuck=: fuse 23328 is beyond the XC9536XL's"},
      {"sim,boards=3,board02=XC9536XL", "unknown sim option \"board02=XC9536XL\""},
      {"sim,boards=2,boards=3", "sim option \"boards\" given twice"},
      {"sim,boards=2,nodevice", "nodevice leaves the socket of boards= empty for good"},
  };
  for (const Case& c : cases) {
    SimOptions options;
    std::string error;
    EXPECT_FALSE(ParseSimSpec(c.spec, options, error)) << c.spec;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.spec;
  }
  EXPECT_TRUE(IsSimSpec("sim:XC9536"));
  EXPECT_FALSE(IsSimSpec("ftdi:index=1"));
}

}  // namespace
}  // namespace marvolt::sim
