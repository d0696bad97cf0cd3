// The 5 V XC9500 virtual CPLD at its TAP: area erases, byte programs with
// their self-verify, reads, protection and the revision without FBULK.
#include <gtest/gtest.h>

#include "sim/tap_driver.h"
#include "sim/virtual_cpld.h"

namespace marvolt::sim {
namespace {

using testing::TapDriver;

constexpr std::uint8_t kIspen = 0xe8, kFpgm = 0xea, kFbulk = 0xed, kFvfy = 0xee, kIspex = 0xf0, kBypass = 0xff;
constexpr std::uint64_t kEraseClocks = 1300000;  // 1.3 s at 1 MHz

std::uint64_t Config(int control, std::uint8_t data, std::uint32_t address) {
  return static_cast<std::uint64_t>(control) | (static_cast<std::uint64_t>(data) << 2) |
         (static_cast<std::uint64_t>(address) << 10);
}
std::uint32_t MainAddress(int block, int row, int column) {
  return static_cast<std::uint32_t>(8192 * block + 32 * row + 8 * (column / 5) + column % 5);
}
std::uint32_t UimAddress(int block, int subarea, int row, int column) {
  return static_cast<std::uint32_t>(8192 * block + 4096 + 256 * subarea + 8 * row + column);
}

class Xc9500Test : public ::testing::Test {
 protected:
  explicit Xc9500Test(CpldSettings settings = {})
      : cpld_(VirtualCpld::Create(*FindSimDevice("XC9536"), settings)), tap_(*cpld_) {
    tap_.Reset();
  }

  void EnterIsp() { tap_.ShiftIr(kIspen); }  // no DR scan: ISPENABLE's reset value enables all
  void LeaveIsp() {
    tap_.ShiftIr(kIspex);
    tap_.Idle(100);
  }
  // Starts an operation with the trigger (2); returns the status the scan captured.
  std::uint64_t Scan(int control, std::uint8_t data, std::uint32_t address) {
    return tap_.ShiftDr(Config(control, data, address), 27) & 3u;
  }
  std::uint64_t Program(std::uint32_t address, std::uint8_t data, std::uint64_t clocks = 640) {
    tap_.ShiftIr(kFpgm);
    Scan(2, data, address);
    tap_.Idle(clocks);
    return Scan(3, 0, 0);  // neutral control: the status of the byte
  }
  std::uint64_t Read(std::uint32_t address) {
    tap_.ShiftIr(kFvfy);
    Scan(2, 0, address);
    tap_.Idle(1);
    const std::uint64_t captured = tap_.ShiftDr(Config(3, 0, 0), 27);
    EXPECT_EQ(captured & 3u, 3u);
    EXPECT_EQ(captured >> 10, address);
    return (captured >> 2) & 0xffu;
  }
  void LoadAll(std::uint8_t value) {
    cpld_->LoadJedFuses(std::vector<std::uint8_t>(cpld_->fuses().jed_fuse_count(), value));
  }

  std::unique_ptr<VirtualCpld> cpld_;
  TapDriver tap_;
};

TEST_F(Xc9500Test, TwoStepBulkEraseAcceptsTheRepeatedTriggerAndItsAbort) {
  LoadAll(0);
  EnterIsp();
  tap_.ShiftIr(kFbulk);
  Scan(2, 0xff, 0x0fff);  // main areas
  tap_.Idle(kEraseClocks);
  EXPECT_EQ(Scan(2, 0xff, 0x0fff), 3u);  // starts the same erase again ...
  EXPECT_EQ(Scan(2, 0xff, 0x1fff), 0u);  // ... which this scan cuts short; now the interconnect areas
  tap_.Idle(kEraseClocks);
  EXPECT_EQ(Scan(2, 0xff, 0x1fff), 3u);
  LeaveIsp();  // cuts the repeated interconnect erase
  EXPECT_TRUE(cpld_->errors().empty());
  EXPECT_TRUE(cpld_->fuses().IsBlank());
  EXPECT_EQ(cpld_->counters().erases, 2u);
}

TEST_F(Xc9500Test, ByteProgramAndsWithSelfVerifyAndReadsBack) {
  EnterIsp();
  EXPECT_EQ(Program(MainAddress(0, 4, 2), 0x0f), 3u);
  EXPECT_EQ(Read(MainAddress(0, 4, 2)), 0x0fu);
  // A 1 over a programmed 0 cannot come back: the self-verify fails.
  EXPECT_EQ(Program(MainAddress(0, 4, 2), 0xf0), 1u);
  EXPECT_EQ(Read(MainAddress(0, 4, 2)), 0x00u);
  // Columns 9-14 have 6 bits and interconnect columns 1-4 have 7; the
  // missing bits read 0 and are ignored when programming.
  EXPECT_EQ(Read(MainAddress(1, 71, 14)), 0x3fu);
  EXPECT_EQ(Program(UimAddress(1, 1, 17, 4), 0x05), 3u);
  EXPECT_EQ(Read(UimAddress(1, 1, 17, 4)), 0x05u);
  const std::vector<std::uint8_t> jed = cpld_->JedFuses();
  const std::uint32_t uimRowStart = 9072 + 7776 + 648 + 36 * 17 + 29;  // block 1, subarea 1, row 17, column 4
  EXPECT_EQ(jed[uimRowStart + 0], 1);
  EXPECT_EQ(jed[uimRowStart + 1], 0);
  EXPECT_EQ(jed[uimRowStart + 2], 1);
  EXPECT_TRUE(cpld_->errors().empty());
}

TEST_F(Xc9500Test, InterruptedProgramIsAnErrorOnlyWhenItWouldChangeFuses) {
  EnterIsp();
  EXPECT_EQ(Program(MainAddress(0, 0, 0), 0x55, 100), 1u);  // cut after 100 us of 640
  EXPECT_EQ(cpld_->errors().count(), 1u);
  EXPECT_EQ(Read(MainAddress(0, 0, 0)), 0xffu);
  EXPECT_EQ(Program(MainAddress(0, 0, 0), 0x55), 3u);
  EXPECT_EQ(Program(MainAddress(0, 0, 0), 0x55, 0), 1u);  // the same byte again, cut at once: harmless
  EXPECT_EQ(cpld_->errors().count(), 1u);
}

TEST_F(Xc9500Test, ReadProtectionReadsOnesExceptRowsZeroToSevenBitsSixAndSeven) {
  EnterIsp();
  EXPECT_EQ(Program(MainAddress(0, 5, 0), 0x00), 3u);
  EXPECT_EQ(Program(MainAddress(1, 20, 1), 0x00), 3u);
  EXPECT_EQ(Program(MainAddress(1, 68, 3), 0xbf), 3u);  // READ_PROT_B of block 1
  LeaveIsp();
  EXPECT_TRUE(cpld_->read_protect_latched());
  EXPECT_EQ(tap_.ShiftIr(kBypass), 0x09u);
  EnterIsp();
  EXPECT_EQ(Read(MainAddress(1, 20, 1)), 0xffu);
  EXPECT_EQ(Read(MainAddress(0, 5, 0)), 0x3fu);
  EXPECT_EQ(Read(UimAddress(0, 0, 0, 1)), 0x7fu);
}

TEST_F(Xc9500Test, WriteProtectionRefusesEraseAndProgramUntilTheOverride) {
  EnterIsp();
  EXPECT_EQ(Program(MainAddress(0, 68, 0), 0xbf), 3u);  // WRITE_PROT of block 0
  LeaveIsp();
  EnterIsp();
  EXPECT_EQ(tap_.ShiftIr(kFbulk), 0x15u);
  Scan(2, 0xff, 0x0fff);
  tap_.Idle(kEraseClocks);
  EXPECT_EQ(Scan(3, 0, 0), 2u);
  EXPECT_EQ(Program(MainAddress(0, 1, 1), 0x00), 2u);
  tap_.ShiftIr(kFbulk);
  Scan(2, 0x00, 0x1aa55 >> 0);  // the override address
  EXPECT_EQ(tap_.ShiftIr(kFbulk), 0x11u);
  Scan(2, 0xff, 0x0fff);
  tap_.Idle(kEraseClocks);
  EXPECT_EQ(Scan(3, 0, 0), 3u);
  EXPECT_EQ(Read(MainAddress(0, 68, 0)), 0xffu);
}

TEST_F(Xc9500Test, IspEnableReadsItsResetValue) {
  tap_.ShiftIr(kIspen);
  EXPECT_EQ(tap_.ShiftDr(0, 6), 0b000111u);  // bits 0 .. n set, n = 2
  EXPECT_TRUE(cpld_->errors().empty());
}

class Xc9500RevisionOneTest : public Xc9500Test {
 protected:
  static CpldSettings RevisionOne() {
    CpldSettings settings;
    settings.revision = 1;
    return settings;
  }
  Xc9500RevisionOneTest() : Xc9500Test(RevisionOne()) {}
};

TEST_F(Xc9500RevisionOneTest, LacksBulkEraseAndSaysSoInItsIdcode) {
  EXPECT_EQ(tap_.ShiftDr(0, 32), 0x19502093u);
  EnterIsp();
  tap_.ShiftIr(kFbulk);
  EXPECT_EQ(tap_.ShiftDr(1, 1), 0u);  // unknown opcode: BYPASS
  EXPECT_TRUE(cpld_->errors().empty());
}

class Xc9500StuckTest : public Xc9500Test {
 protected:
  static CpldSettings Stuck() {
    CpldSettings settings;
    settings.stuckFuses = {9072 + 108 * 3 + 8 + 2};  // block 1, row 3, column 1, bit 2
    return settings;
  }
  Xc9500StuckTest() : Xc9500Test(Stuck()) {}
};

TEST_F(Xc9500StuckTest, StuckFuseFailsTheSelfVerify) {
  EnterIsp();
  EXPECT_EQ(Program(MainAddress(1, 3, 1), 0xfb), 1u);
  EXPECT_EQ(Program(MainAddress(1, 3, 1), 0xff), 3u);
  EXPECT_EQ(Read(MainAddress(1, 3, 1)), 0xffu);
}

class Xc9500FaultyFusesTest : public Xc9500Test {
 protected:
  static CpldSettings Faults() {
    CpldSettings settings;
    settings.decayFuses = {108 * 4 + 8 * 2 + 1};    // block 0, row 4, column 2, bit 1
    settings.misreadFuses = {108 * 4 + 8 * 2 + 5};  // same byte, bit 5
    return settings;
  }
  Xc9500FaultyFusesTest() : Xc9500Test(Faults()) {}
};

TEST_F(Xc9500FaultyFusesTest, ADecayingFusePassesTheSelfVerifyThenFallsBackAndAMisreadOneReadsInverted) {
  EnterIsp();
  EXPECT_EQ(Program(MainAddress(0, 4, 2), 0x00), 3u);
  EXPECT_EQ(Read(MainAddress(0, 4, 2)), 0x20u);
  EXPECT_EQ(cpld_->JedFuses()[108 * 4 + 8 * 2 + 1], 0);
  EXPECT_EQ(cpld_->JedFuses()[108 * 4 + 8 * 2 + 5], 0);
  LeaveIsp();
  EnterIsp();
  EXPECT_EQ(cpld_->JedFuses()[108 * 4 + 8 * 2 + 1], 1);
  EXPECT_EQ(Read(MainAddress(0, 4, 2)), 0x22u);
  EXPECT_TRUE(cpld_->errors().empty());
}

}  // namespace
}  // namespace marvolt::sim
