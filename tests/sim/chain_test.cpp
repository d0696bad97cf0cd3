// Chains on the virtual cable: scans through bypassed devices, each device's
// own history, the shortcut for clocks, whole scripts through the engine, and
// fuse maps loaded into a chain position.
#include <gtest/gtest.h>

#include <utility>

#include "sim/jtag_chain.h"
#include "sim/sim_run.h"
#include "sim/tap_driver.h"

namespace marvolt::sim {
namespace {

using testing::Bits;
using testing::FromBits;
using testing::PlayOnSim;
using testing::Spec;
using testing::TapDriver;
using testing::ToBits;

constexpr std::uint64_t kIspen = 0xe8, kIspex = 0xf0, kBypass = 0xff;

// The bits of one scan through the chain, each position's (value, length)
// listed from TDI: the device nearest TDO takes the bits shifted in first,
// and its captured bits come out first.
Bits ChainBits(const std::vector<std::pair<std::uint64_t, int>>& fromTdi) {
  Bits bits;
  for (auto it = fromTdi.rbegin(); it != fromTdi.rend(); ++it) {
    const Bits part = ToBits(it->first, it->second);
    bits.insert(bits.end(), part.begin(), part.end());
  }
  return bits;
}

class ChainTest : public ::testing::Test {
 protected:
  ChainTest()
      : first_(VirtualCpld::Create(*FindSimDevice("XC9536XL"))),
        second_(std::nullopt, 5),
        third_(VirtualCpld::Create(*FindSimDevice("XC9572XL"))),
        fourth_(0x0a0b0c0du, 4),
        chain_({first_.get(), &second_, third_.get(), &fourth_}),
        tap_(chain_) {
    tap_.Reset();
  }

  std::unique_ptr<VirtualCpld> first_;
  ForeignTap second_;
  std::unique_ptr<VirtualCpld> third_;
  ForeignTap fourth_;
  JtagChain chain_;
  TapDriver tap_;
};

TEST_F(ChainTest, ScansThroughBypassedDevicesReachTheRightOne) {
  // After reset: IDCODE, BYPASS (no IDCODE), IDCODE, IDCODE.
  const Bits ids = tap_.ShiftDr(Bits(97, 0));
  EXPECT_EQ(FromBits(ids, 0, 32), 0x0a0b0c0du);
  EXPECT_EQ(FromBits(ids, 32, 32), 0x09604093u);
  EXPECT_EQ(ids[64], 0);
  EXPECT_EQ(FromBits(ids, 65, 32), 0x09602093u);

  // 25 IR bits: every device captures ...01 (no protection, no ISP mode).
  const Bits captured = tap_.ShiftIr(ChainBits({{kBypass, 8}, {0x1f, 5}, {kIspen, 8}, {0xf, 4}}));
  EXPECT_EQ(captured, ChainBits({{0x01, 8}, {0x01, 5}, {0x01, 8}, {0x01, 4}}));
  tap_.ShiftDr(ChainBits({{1, 1}, {1, 1}, {0b000101, 6}, {1, 1}}));
  EXPECT_TRUE(third_->isp_mode());
  EXPECT_FALSE(first_->isp_mode());

  const ScanRecord& enable = third_->scans().records().back();
  EXPECT_EQ(enable.reg, DrKind::IspEnable);
  EXPECT_EQ(enable.shifted, 9u);  // every device sees the whole scan
  EXPECT_EQ(enable.value(), 0b000101u);
  EXPECT_EQ(first_->scans().records().back().reg, DrKind::Bypass);
  EXPECT_EQ(first_->scans().IrValues(), std::vector<std::uint64_t>{kBypass});
  EXPECT_EQ(third_->scans().IrValues(), std::vector<std::uint64_t>{kIspen});
  EXPECT_EQ(second_.scans().IrValues(), std::vector<std::uint64_t>{0x1f});
  EXPECT_EQ(fourth_.scans().IrValues(), std::vector<std::uint64_t>{0xf});
  EXPECT_EQ(fourth_.scans().dr_scans(), 2u);
  EXPECT_TRUE(first_->errors().empty());
  EXPECT_TRUE(third_->errors().empty());

  // One bit short for the chain: only the device whose ISP register took it
  // has latched a misplaced value.
  tap_.ShiftDr(Bits(8, 0));
  EXPECT_TRUE(first_->errors().empty());
  ASSERT_EQ(third_->errors().count(), 1u);
  EXPECT_EQ(third_->errors().descriptions()[0],
            "DR scan of 8 bits; the ISPENABLE register has 6 and the other devices 3");
}

TEST_F(ChainTest, ClocksThatShiftPassFromDeviceToDeviceAndIdleClocksReachEveryDevice) {
  // 12 IR bits of 1 with clocks nobody reads: each device passes its
  // capture (1 then 0s) on before the ones that follow it.
  tap_.Tms({1, 1, 0, 0});  // Shift-IR
  chain_.ClockEdges(11, false, true);
  chain_.ClockEdge(true, true);
  tap_.Tms({1, 0});
  EXPECT_EQ(first_->scans().IrValues().back(), 0xffu);
  EXPECT_EQ(second_.scans().IrValues().back(), 0x1eu);
  EXPECT_EQ(third_->scans().IrValues().back(), 0x02u);
  EXPECT_EQ(fourth_.scans().IrValues().back(), 0x1u);

  // Both CPLDs in ISP mode, then ISPEX on both: 100 us in Run-Test/Idle
  // completes it in each.
  tap_.ShiftIr(ChainBits({{kIspen, 8}, {0x1f, 5}, {kIspen, 8}, {0xf, 4}}));
  tap_.Idle(1);
  ASSERT_TRUE(first_->isp_mode() && third_->isp_mode());
  tap_.ShiftIr(ChainBits({{kIspex, 8}, {0x1f, 5}, {kIspex, 8}, {0xf, 4}}));
  tap_.Idle(100);
  EXPECT_FALSE(first_->isp_mode());
  EXPECT_FALSE(third_->isp_mode());
  EXPECT_TRUE(first_->errors().empty());
  EXPECT_TRUE(third_->errors().empty());
}

TEST(ChainOnSimTest, AScriptThroughTheEngineSeesEveryDevice) {
  SimCable cable(Spec("sim:XC9536XL/tap:-:3/XC9572XL"));
  ASSERT_EQ(cable.positions(), 3u);
  EXPECT_TRUE(cable.IsCpld(1));
  EXPECT_FALSE(cable.IsCpld(2));
  EXPECT_FALSE(cable.IsCpld(4));
  EXPECT_EQ(cable.Idcode(1), 0x09602093u);
  EXPECT_EQ(cable.Idcode(2), std::nullopt);
  EXPECT_EQ(cable.IrLength(2), 3);
  EXPECT_EQ(cable.IrLength(3), 8);
  EXPECT_EQ(cable.cpld().device().name, "XC9536XL");
  EXPECT_THROW(cable.cpld(2), std::out_of_range);
  // 65 bits of IDCODE, BYPASS, IDCODE; then all in BYPASS: three bits of 0.
  const std::string script =
      "STATE RESET;\n"
      "SDR 65 TDI (00000000000000000) TDO (012c0412609604093) ;\n"
      "SIR 19 TDI (7ffff) TDO (00901) ;\n"
      "SDR 3 TDI (7) TDO (0) ;\n";
  const testing::SimRun run = PlayOnSim(cable, script);
  EXPECT_EQ(run.verdict, PlayResult::Success) << run.log;
  EXPECT_EQ(cable.cpld(3).scans().IrValues(), std::vector<std::uint64_t>{kBypass});
  EXPECT_EQ(cable.foreignTap(2).scans().IrValues(), std::vector<std::uint64_t>{0x7});

  StringSink sink;
  cable.PrintFigures(sink);
  EXPECT_NE(sink.text().find("Virtual cable, chain of 3 from TDI: XC9536XL, tap:-:3, XC9572XL:\n"), std::string::npos)
      << sink.text();
  EXPECT_NE(sink.text().find("  Device 2, tap:-:3: 1 IR scans, 2 DR scans\n"), std::string::npos) << sink.text();

  SimCable unplugged(Spec("sim:XC9536XL/tap:-:3/XC9572XL,nodevice"));
  EXPECT_EQ(PlayOnSim(unplugged, script).verdict, PlayResult::Failure);
  EXPECT_EQ(unplugged.cpld(3).counters().tckEdges, 0u);
}

// A map with the read-protect fuses programmed starts read-protected; the
// IR capture says so through the engine.
TEST(ChainOnSimTest, ALoadedMapWithReadProtectionStartsProtected) {
  for (const char* name : {"XC9536XL", "XC9536"}) {
    SCOPED_TRACE(name);
    const SimDevice& device = *FindSimDevice(name);
    SimCable cable(Spec(std::string("sim:tap:-:4/") + name));
    const std::uint8_t erased = device.family == SimFamily::Xl ? 0 : 1;
    std::vector<std::uint8_t> fuses(JedFuseCount(device), erased);
    for (const std::uint32_t fuse : testing::ReadProtectFuses(device)) fuses[fuse] = 1 - erased;
    std::string reason;
    ASSERT_TRUE(cable.LoadJed(2, fuses, reason)) << reason;
    EXPECT_TRUE(cable.cpld(2).read_protect_latched());
    EXPECT_FALSE(cable.cpld(2).write_protect_latched());
    EXPECT_EQ(cable.DumpFuses(2), fuses);
    EXPECT_NE(cable.DumpJed(2).find(std::string("N DEVICE ") + name + "-SIM"), std::string::npos);
    EXPECT_EQ(cable.DumpJed(1), "");
    const testing::SimRun run = PlayOnSim(cable, "SIR 12 TDI (fff) TDO (109) ;\n");
    EXPECT_EQ(run.verdict, PlayResult::Success) << run.log;
  }
}

TEST(ChainOnSimTest, LoadingIsRefusedWhereNoCpldIsOrTheFusesDoNotFit) {
  SimCable cable(Spec("sim:tap:-:4/XC9536XL"));
  std::vector<std::uint8_t> fuses(23328, 0);
  struct Case {
    std::size_t position;
    std::size_t count;
    std::uint8_t value;
    const char* reason;
  };
  const Case cases[] = {
      {1, 23328, 0, "position 1 is a foreign TAP (tap:-:4), not a CPLD"},
      {3, 23328, 0, "position 3 is not in the chain of 2 (1 to 2)"},
      {0, 23328, 0, "position 0 is not in the chain of 2 (1 to 2)"},
      {2, 23327, 0, "23327 fuses given; the XC9536XL has 23328"},
      {2, 23329, 0, "23329 fuses given; the XC9536XL has 23328"},
      {2, 23328, 2, "fuse 0 is 2; a fuse is 0 or 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> given(c.count, 0);
    given[0] = c.value;
    std::string reason;
    EXPECT_FALSE(cable.LoadJed(c.position, given, reason)) << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
  fuses[448] = 1;
  std::string reason;
  ASSERT_TRUE(cable.LoadJed(fuses, reason)) << reason;  // the first CPLD
  EXPECT_EQ(cable.DumpFuses()[448], 1);
}

}  // namespace
}  // namespace marvolt::sim
