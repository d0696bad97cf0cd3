// The virtual CPLD driven bit by bit at its TAP: IR capture, IDCODE, BYPASS,
// and the XC9500XL erase / program / verify semantics.
#include <gtest/gtest.h>

#include "sim/tap_driver.h"
#include "sim/virtual_cpld.h"

namespace marvolt::sim {
namespace {

using testing::Bits;
using testing::FromBits;
using testing::PutBits;
using testing::TapDriver;
using testing::ToBits;

constexpr std::uint8_t kIspen = 0xe8, kFpgm = 0xea, kFbulk = 0xed, kFerase = 0xec, kFvfy = 0xee, kIspex = 0xf0,
                       kBypass = 0xff, kUsercode = 0xfd, kIdcode = 0xfe;
constexpr std::uint64_t kTicksAt1MHz = 60;

TEST(CpldCommonTest, IdcodeOfEveryDeviceAfterResetAndWithOtherRevisions) {
  for (const SimDevice& device : kSimDevices) {
    SCOPED_TRACE(std::string(device.name));
    auto cpld = VirtualCpld::Create(device);
    TapDriver tap(*cpld);
    tap.Reset();  // Test-Logic-Reset selects IDCODE
    const std::uint32_t expected = device.idcodeRev0 | (device.family == SimFamily::Xc9500 ? 0x20000000u : 0u);
    EXPECT_EQ(tap.ShiftDr(0, 32), expected);
    EXPECT_EQ(tap.ShiftIr(kBypass), 0x01u);  // capture: bit 0 set, nothing latched
    EXPECT_EQ(tap.ShiftDr(1, 1), 0u);        // BYPASS captures 0
  }
  CpldSettings settings;
  settings.revision = 5;
  settings.answerAs = FindSimDevice("XC9536XL");
  auto cpld = VirtualCpld::Create(*FindSimDevice("XC9572XL"), settings);
  TapDriver tap(*cpld);
  tap.Reset();
  EXPECT_EQ(tap.ShiftDr(0, 32), 0x59602093u);
  EXPECT_TRUE(cpld->errors().empty());
}

// Scans of any length pass through the registers other devices of a chain
// use; only the ISP registers and short IR scans are device-side errors.
TEST(CpldCommonTest, WrongLengthsMatterOnlyForIspRegistersAndShortIrScans) {
  auto cpld = VirtualCpld::Create(*FindSimDevice("XC9536XL"));
  TapDriver tap(*cpld);
  tap.Reset();
  tap.ShiftIr(kFpgm);  // not in ISP mode: recorded, BYPASS answers
  ASSERT_EQ(cpld->errors().count(), 1u);
  EXPECT_NE(cpld->errors().descriptions()[0].find("FPGM (0xea) loaded outside ISP mode"), std::string::npos);
  EXPECT_EQ(tap.ShiftDr(0b11, 2), 0b10u);  // the bypass bit, then the first bit shifted in
  tap.ShiftIr(0x3fe, 10);                  // a chain flush: the last 8 bits shifted in are loaded
  EXPECT_EQ(cpld->instruction_opcode(), 0xffu);
  tap.ShiftIr(kIdcode);
  EXPECT_EQ(tap.ShiftDr(0xab, 40), 0xab09602093u);
  tap.ShiftIr(kUsercode);
  EXPECT_EQ(tap.ShiftDr(0, 31), 0u);  // USERCODE, one bit short
  EXPECT_EQ(cpld->errors().count(), 1u);

  tap.ShiftIr(0x7f, 7);
  ASSERT_EQ(cpld->errors().count(), 2u);
  EXPECT_EQ(cpld->errors().descriptions()[1], "IR scan of 7 bits; the instruction register has 8");
  tap.ShiftIr(kIspen);
  tap.ShiftDr(0b00101, 5);
  ASSERT_EQ(cpld->errors().count(), 3u);
  EXPECT_EQ(cpld->errors().descriptions()[2], "DR scan of 5 bits; the ISPENABLE register has 6");
}

TEST(CpldCommonTest, TheHistoryKeepsEveryCompletedScan) {
  auto cpld = VirtualCpld::Create(*FindSimDevice("XC9536XL"));
  TapDriver tap(*cpld);
  tap.Reset();
  tap.ShiftIr(kIspen);
  tap.ShiftDr(0b000101, 6);
  tap.ShiftIr(kBypass);
  tap.ShiftDr(0b100, 3);
  const ScanLog& log = cpld->scans();
  EXPECT_EQ(log.ir_scans(), 2u);
  EXPECT_EQ(log.dr_scans(), 2u);
  EXPECT_EQ(log.IrValues(), (std::vector<std::uint64_t>{kIspen, kBypass}));
  ASSERT_EQ(log.records().size(), 4u);
  const ScanRecord& enable = log.records()[1];
  EXPECT_EQ(enable.kind, ScanRecord::Kind::Dr);
  EXPECT_EQ(enable.reg, DrKind::IspEnable);
  EXPECT_EQ(enable.shifted, 6u);
  EXPECT_EQ(enable.length, 6);
  EXPECT_EQ(enable.value(), 0b000101u);
  const ScanRecord& bypass = log.records()[3];
  EXPECT_EQ(bypass.reg, DrKind::Bypass);
  EXPECT_EQ(bypass.shifted, 3u);
  EXPECT_EQ(bypass.length, 1);
  EXPECT_EQ(bypass.value(), 1u);  // the last bit shifted in

  // Only the last few hundred records are kept; the counts stay exact.
  for (std::size_t i = 0; i < ScanLog::kKeptScans; ++i) tap.ShiftIr(kBypass);
  EXPECT_EQ(log.records().size(), ScanLog::kKeptScans);
  EXPECT_EQ(log.ir_scans(), 2 + ScanLog::kKeptScans);
  EXPECT_EQ(log.records().front().kind, ScanRecord::Kind::Ir);
}

class XlTest : public ::testing::Test {
 protected:
  explicit XlTest(const char* name = "XC9536XL", const CpldSettings& settings = {})
      : device_(*FindSimDevice(name)), cpld_(VirtualCpld::Create(device_, settings)), tap_(*cpld_) {
    tap_.Reset();
  }

  int width() const { return XlWordWidth(device_); }
  static std::uint32_t Address(int row, int column) {
    return static_cast<std::uint32_t>(32 * row + 8 * (column / 5) + column % 5);
  }
  Bits Config(int control, const std::vector<std::uint8_t>& bytes, std::uint32_t address) const {
    Bits bits(static_cast<std::size_t>(width() + 18), 0);
    PutBits(bits, 0, 2, static_cast<std::uint64_t>(control));
    for (std::size_t m = 0; m < bytes.size(); ++m) PutBits(bits, 2 + 8 * static_cast<int>(m), 8, bytes[m]);
    PutBits(bits, width() + 2, 16, address);
    return bits;
  }
  std::vector<std::uint8_t> Word(std::uint8_t value) const {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(device_.blockCount), value);
  }
  void EnterIsp() {
    tap_.ShiftIr(kIspen);
    tap_.ShiftDr(0b000101, 6);
  }
  void LeaveIsp(std::uint64_t clocks = 100) {
    tap_.ShiftIr(kIspex);
    tap_.Idle(clocks);
  }
  void BulkErase() {
    tap_.ShiftIr(kFbulk);
    tap_.ShiftDr(0x3ffff, 18);
    tap_.Idle(200000);
  }
  // Loads the 15 columns of a row with the given bytes, the last with the
  // trigger, and waits `clocks` in Run-Test/Idle.
  void ProgramRow(int row, std::uint8_t value, std::uint64_t clocks = 20000) {
    tap_.ShiftIr(kFpgm);
    for (int column = 0; column < 15; ++column) {
      tap_.ShiftDr(Config(column == 14 ? 3 : 1, Word(value), Address(row, column)));
    }
    tap_.Idle(clocks);
  }
  // Status seen by the next scan of the current instruction (control 0 loads nothing).
  std::uint64_t Status() { return FromBits(tap_.ShiftDr(Config(0, Word(0), 0)), 0, 2); }
  // The same for ISADDRESS (FBULK, FERASE): control 1, address 0xffff.
  std::uint64_t EraseStatus() { return tap_.ShiftDr(0x3fffd, 18) & 3u; }
  std::vector<std::uint8_t> Verify(int row, int column) {
    tap_.ShiftIr(kFvfy);
    tap_.ShiftDr(Config(3, Word(0), Address(row, column)));
    tap_.Idle(1);
    const Bits captured = tap_.ShiftDr(Config(1, Word(0), 0));
    EXPECT_EQ(FromBits(captured, 0, 2), 1u);
    EXPECT_EQ(FromBits(captured, width() + 2, 16), Address(row, column));
    std::vector<std::uint8_t> word;
    for (int m = 0; m < device_.blockCount; ++m)
      word.push_back(static_cast<std::uint8_t>(FromBits(captured, 2 + 8 * m, 8)));
    return word;
  }

  const SimDevice& device_;
  std::unique_ptr<VirtualCpld> cpld_;
  TapDriver tap_;
};

TEST_F(XlTest, IspenSetsIspBitInIrCaptureAndIspexLeavesAfter100us) {
  EnterIsp();
  EXPECT_TRUE(cpld_->isp_mode());
  EXPECT_EQ(tap_.ShiftIr(kBypass), 0x11u);
  LeaveIsp(99);  // 99 clocks in Run-Test/Idle; the next scan's first clock is the 100th
  EXPECT_TRUE(cpld_->isp_mode());
  EXPECT_EQ(tap_.ShiftIr(kBypass), 0x01u);
  EXPECT_FALSE(cpld_->isp_mode());
  EXPECT_TRUE(cpld_->errors().empty());

  EnterIsp();
  tap_.ShiftIr(kIspex);
  tap_.Idle(50);
  tap_.ShiftIr(kBypass);  // 51 us: too early
  EXPECT_TRUE(cpld_->isp_mode());
  ASSERT_EQ(cpld_->errors().count(), 1u);
  EXPECT_NE(cpld_->errors().descriptions()[0].find("ISPEX left Run-Test/Idle after 51.0 us"), std::string::npos);
}

TEST_F(XlTest, ProgramVerifyEraseAndTheOneWayRule) {
  EnterIsp();
  BulkErase();
  EXPECT_EQ(EraseStatus(), 1u);
  ProgramRow(2, 0xff);
  tap_.ShiftIr(kFpgm);
  EXPECT_EQ(Status(), 1u);
  // Fuses 448-463 are row 2, column 1: all set; column 9 has only 6 bits.
  const std::vector<std::uint8_t> jed = cpld_->JedFuses();
  EXPECT_EQ(jed[447], 1);
  EXPECT_EQ(jed[448], 1);
  EXPECT_EQ(Verify(2, 1), Word(0xff));
  EXPECT_EQ(Verify(2, 9), Word(0x3f));
  EXPECT_EQ(Verify(3, 0), Word(0x00));
  // Programming zeros over ones changes nothing: only an erase clears.
  ProgramRow(2, 0x00);
  EXPECT_EQ(Verify(2, 1), Word(0xff));
  BulkErase();
  EXPECT_EQ(Verify(2, 1), Word(0x00));
  EXPECT_EQ(cpld_->counters().erases, 2u);
  EXPECT_EQ(cpld_->counters().programs, 2u);
  EXPECT_TRUE(cpld_->errors().empty());
  EXPECT_TRUE(cpld_->warnings().empty());
}

TEST_F(XlTest, OperationsCountTimeAtTheTckInForce) {
  EnterIsp();
  cpld_->SetTckPeriod(2 * kTicksAt1MHz);  // 500 kHz: 20 ms is 10000 clocks
  ProgramRow(4, 0x0f, 9999);              // one clock short; the next scan's first clock in RTI completes it
  tap_.ShiftIr(kFpgm);
  EXPECT_EQ(Status(), 1u);
  EXPECT_TRUE(cpld_->errors().empty());

  ProgramRow(5, 0x0f, 9000);  // left Run-Test/Idle after 18 ms
  tap_.ShiftIr(kFpgm);
  EXPECT_EQ(Status(), 3u);  // program interrupted
  ASSERT_EQ(cpld_->errors().count(), 1u);
  EXPECT_NE(cpld_->errors().descriptions()[0].find("row program at address 0x000b4 cut short"), std::string::npos);
  EXPECT_EQ(Verify(5, 0), Word(0x00));  // fuses unchanged
}

TEST_F(XlTest, InterruptedEraseOfBlankDeviceIsNoErrorButOfProgrammedOneIs) {
  EnterIsp();
  tap_.ShiftIr(kFbulk);
  tap_.ShiftDr(0x3ffff, 18);
  tap_.Idle(1000);
  EXPECT_EQ(EraseStatus(), 2u);
  EXPECT_TRUE(cpld_->errors().empty());  // nothing to erase: the cut changes nothing
  ProgramRow(0, 0x01);
  tap_.ShiftIr(kFerase);
  tap_.ShiftDr((1u << 14) | 3u, 18);  // block 1 (address bit 12) with the trigger
  tap_.Idle(1000);
  EXPECT_EQ(EraseStatus(), 2u);
  EXPECT_EQ(cpld_->errors().count(), 1u);
  tap_.ShiftDr((1u << 14) | 3u, 18);
  tap_.Idle(200000);
  EXPECT_EQ(EraseStatus(), 1u);
  EXPECT_EQ(Verify(0, 0), (std::vector<std::uint8_t>{0x01, 0x00}));  // only block 1 erased
}

TEST_F(XlTest, ReadProtectionHidesAllButRowsZeroToElevenBitsSixAndSeven) {
  EnterIsp();
  ProgramRow(5, 0xff);
  ProgramRow(20, 0xff);
  // Row 11 with bit 6 of column 3 set in block 0 only: READ_PROT.
  tap_.ShiftIr(kFpgm);
  for (int column = 0; column < 15; ++column) {
    std::vector<std::uint8_t> word = Word(0);
    if (column == 3) word[0] = 0x40;
    tap_.ShiftDr(Config(column == 14 ? 3 : 1, word, Address(11, column)));
  }
  tap_.Idle(20000);
  EXPECT_EQ(Verify(20, 0), Word(0xff));  // latched only at ISPEX
  LeaveIsp();
  EXPECT_TRUE(cpld_->read_protect_latched());
  EXPECT_EQ(tap_.ShiftIr(kBypass), 0x09u);
  EnterIsp();
  EXPECT_EQ(Verify(20, 0), Word(0x00));
  EXPECT_EQ(Verify(5, 0), Word(0xc0));
  EXPECT_EQ(Verify(11, 3), (std::vector<std::uint8_t>{0x40, 0x00}));
  // Erase, then ISPEX and ISPEN clear the latch again.
  BulkErase();
  LeaveIsp();
  EXPECT_FALSE(cpld_->read_protect_latched());
}

TEST_F(XlTest, WriteProtectionRefusesUntilTheOverride) {
  EnterIsp();
  tap_.ShiftIr(kFpgm);
  for (int column = 0; column < 15; ++column) {
    tap_.ShiftDr(Config(column == 14 ? 3 : 1, column == 0 ? Word(0x40) : Word(0), Address(11, column)));
  }
  tap_.Idle(20000);
  LeaveIsp();
  EnterIsp();
  EXPECT_EQ(tap_.ShiftIr(kFbulk), 0x15u);  // WP and ISP bits
  tap_.ShiftDr(0x3ffff, 18);
  tap_.Idle(200000);
  EXPECT_EQ(EraseStatus(), 0u);  // refused
  tap_.ShiftDr((0xaa55u << 2) | 3u, 18);
  EXPECT_EQ(tap_.ShiftIr(kFbulk), 0x11u);  // the override clears WP at once
  BulkErase();
  EXPECT_EQ(EraseStatus(), 1u);
  EXPECT_TRUE(cpld_->fuses().IsBlank());
}

TEST_F(XlTest, UsercodeAndRowBufferWarning) {
  std::vector<std::uint8_t> jed(cpld_->fuses().jed_fuse_count(), 0);
  // USERCODE bit 31 is row 6, column 0, bit 7 of block 0; bit 0 row 7, column 7, bit 6;
  // bit 14 row 7, column 0, bit 6.
  jed[cpld_->fuses().JedFuse(cpld_->fuses().XlCell(6, 0, 0), 7)] = 1;
  jed[cpld_->fuses().JedFuse(cpld_->fuses().XlCell(7, 7, 0), 6)] = 1;
  jed[cpld_->fuses().JedFuse(cpld_->fuses().XlCell(7, 0, 0), 6)] = 1;
  cpld_->LoadJedFuses(jed);
  tap_.ShiftIr(kUsercode);
  EXPECT_EQ(tap_.ShiftDr(0, 32), 0x80004001u);

  EnterIsp();
  tap_.ShiftIr(kFpgm);
  tap_.ShiftDr(Config(3, Word(0x01), Address(9, 14)));
  tap_.Idle(20000);
  EXPECT_EQ(cpld_->warnings().count(), 1u);
  EXPECT_TRUE(cpld_->errors().empty());
}

class XlFaultyFusesTest : public XlTest {
 protected:
  static CpldSettings Faults() {
    CpldSettings settings;
    settings.decayFuses = {448};    // row 2, column 1, block 0, bit 0
    settings.misreadFuses = {459};  // row 2, column 1, block 1, bit 3
    return settings;
  }
  XlFaultyFusesTest() : XlTest("XC9536XL", Faults()) {}
};

TEST_F(XlFaultyFusesTest, ADecayingFuseFallsBackAtIspexAndAMisreadOneReadsInverted) {
  EnterIsp();
  ProgramRow(2, 0xff);
  tap_.ShiftIr(kFpgm);
  EXPECT_EQ(Status(), 1u);
  EXPECT_EQ(Verify(2, 1), (std::vector<std::uint8_t>{0xff, 0xf7}));
  EXPECT_EQ(cpld_->JedFuses()[448], 1);  // the row program set it
  EXPECT_EQ(cpld_->JedFuses()[459], 1);  // the array is right; only the read is wrong
  LeaveIsp();
  EXPECT_EQ(cpld_->JedFuses()[448], 0);
  EnterIsp();
  EXPECT_EQ(Verify(2, 1), (std::vector<std::uint8_t>{0xfe, 0xf7}));
  EXPECT_TRUE(cpld_->errors().empty());
}

TEST(CpldXlStuckTest, StuckFuseReadsErasedAfterProgramming) {
  CpldSettings settings;
  settings.stuckFuses = {448};
  auto cpld = VirtualCpld::Create(*FindSimDevice("XC9536XL"), settings);
  std::vector<std::uint8_t> jed(cpld->fuses().jed_fuse_count(), 1);
  cpld->LoadJedFuses(jed);
  EXPECT_EQ(cpld->JedFuses()[448], 0);
  EXPECT_EQ(cpld->JedFuses()[449], 1);
}

TEST(CpldXlClockTest, TckAboveTenMegahertzIsADeviceError) {
  auto cpld = VirtualCpld::Create(*FindSimDevice("XC95144XL"));
  TapDriver tap(*cpld);
  cpld->SetTckPeriod(6);  // 10 MHz: allowed
  tap.Reset();
  EXPECT_TRUE(cpld->errors().empty());
  cpld->SetTckPeriod(4);  // 15 MHz
  tap.Reset();
  ASSERT_EQ(cpld->errors().count(), 1u);
  EXPECT_EQ(cpld->errors().descriptions()[0], "TCK at 15 MHz is faster than the 10 MHz the device allows");
}

}  // namespace
}  // namespace marvolt::sim
