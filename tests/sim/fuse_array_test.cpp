/*
 * Tests that each device's fuse array numbers its JED fuses one-to-one with the in-use bits of its
 * cells, and that the inverse lookup agrees. It also checks this numbering against known fuse
 * positions, including the read and write protect bits of both families. Further tests check that
 * a JED round trip keeps every fuse and that a stuck fuse keeps its erased value. The last test
 * covers BitRegister fields that cross word boundaries, and shifting.
 */
#include "sim/fuse_array.h"

#include "sim/bit_register.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace marvolt::sim {
namespace {

// Every device: the mapping covers each JED fuse exactly once, and the
// reverse mapping undoes it.
TEST(FuseArrayTest, JedNumberingIsABijectionForEveryDevice) {
  for (const SimDevice& device : kSimDevices) {
    SCOPED_TRACE(std::string(device.name));
    const FuseArray array(device);
    std::vector<std::uint8_t> hit(array.jed_fuse_count(), 0);
    for (std::size_t cell = 0; cell < array.cell_count(); ++cell) {
      for (int bit = 0; bit < 8; ++bit) {
        // Bits outside the cell's width mask have no JED fuse, so they are skipped.
        if (((array.width_mask(cell) >> bit) & 1) == 0) continue;
        const std::uint32_t fuse = array.JedFuse(cell, bit);
        ASSERT_LT(fuse, hit.size());
        ++hit[fuse];
        // The inverse lookup must return the exact cell and bit that produced this fuse number.
        const auto [backCell, backBit] = array.CellOfJedFuse(fuse);
        ASSERT_EQ(backCell, cell);
        ASSERT_EQ(backBit, bit);
      }
    }
    // A count of 1 in every slot means no fuse was missed and none was reached twice.
    EXPECT_EQ(std::count(hit.begin(), hit.end(), 1), static_cast<std::ptrdiff_t>(hit.size()));
    std::size_t total = 0;
    // The field groups have to add up to the whole fuse count, so the JED line layout covers every
    // fuse.
    for (const auto& groups : array.JedFields()) total += std::accumulate(groups.begin(), groups.end(), std::size_t{0});
    EXPECT_EQ(total, array.jed_fuse_count());
  }
}

TEST(FuseArrayTest, PublishedExamplesAndProtectBits) {
  const FuseArray xc9536xl(*FindSimDevice("XC9536XL"));
  // Row 2, column 1 of an XC9536XL is fuses 448-463.
  EXPECT_EQ(xc9536xl.JedFuse(xc9536xl.XlCell(2, 1, 0), 0), 448u);
  // Cells hold 8 bits, so cells 0 and 1 of row 2, column 1 give 16 fuses; bit 7 of the second cell
  // is 448 + 15 = 463.
  EXPECT_EQ(xc9536xl.JedFuse(xc9536xl.XlCell(2, 1, 1), 7), 463u);
  EXPECT_EQ(xc9536xl.JedFields().size(), 1620u);
  EXPECT_EQ(xc9536xl.JedFields()[9], (std::vector<std::size_t>{6, 6}));

  // XL protect bits: READ_PROT 1212n + 8m + 6, WRITE_PROT 1188n + 8m + 6.
  for (const char* name : {"XC9536XL", "XC9572XL", "XC95144XL", "XC95288XL"}) {
    const SimDevice& device = *FindSimDevice(name);
    const FuseArray array(device);
    const std::uint32_t n = static_cast<std::uint32_t>(device.blockCount);
    for (int m = 0; m < device.blockCount; ++m) {
      EXPECT_EQ(array.JedFuse(array.XlCell(11, 3, m), 6), 1212 * n + 8 * static_cast<std::uint32_t>(m) + 6) << name;
      EXPECT_EQ(array.JedFuse(array.XlCell(11, 0, m), 6), 1188 * n + 8 * static_cast<std::uint32_t>(m) + 6) << name;
    }
  }
  // XC9500: READ_PROT_A kS + 1218, READ_PROT_B kS + 7374, WRITE_PROT kS + 7350.
  for (const char* name : {"XC9536", "XC95288"}) {
    const SimDevice& device = *FindSimDevice(name);
    const FuseArray array(device);
    // s is the JED stride of one block, and k * s is where the last block starts; for a blockCount
    // of 2, s = 7776 + 1296 = 9072.
    const std::uint32_t s = 7776 + 648 * static_cast<std::uint32_t>(device.blockCount);
    const std::uint32_t k = static_cast<std::uint32_t>(device.blockCount) - 1;
    const int kb = device.blockCount - 1;
    EXPECT_EQ(array.JedFuse(array.MainCell(kb, 11, 3), 6), k * s + 1218) << name;
    EXPECT_EQ(array.JedFuse(array.MainCell(kb, 68, 3), 6), k * s + 7374) << name;
    EXPECT_EQ(array.JedFuse(array.MainCell(kb, 68, 0), 6), k * s + 7350) << name;
    // Interconnect subarea g row u starts at 7776 + 648g + 36u; column 2 at +15.
    EXPECT_EQ(array.JedFuse(array.UimCell(kb, 1, 3, 2), 0), k * s + 7776 + 648 + 108 + 15) << name;
  }
  const FuseArray xc9536(*FindSimDevice("XC9536"));
  EXPECT_EQ(xc9536.JedFields().size(), 2u * (72 * 3 + 2 * 18));  // 504 lines, as the fitter writes
}

TEST(FuseArrayTest, JedRoundTripKeepsEveryFuseAndErasedValuesDiffer) {
  std::mt19937 random(20240917);
  for (const SimDevice& device : kSimDevices) {
    SCOPED_TRACE(std::string(device.name));
    FuseArray array(device);
    const std::vector<std::uint8_t> blank = array.ToJed();
    // A fresh array holds only erased fuses, which read 0 on XL parts and 1 on XC9500 parts.
    const std::uint8_t erased = device.family == SimFamily::Xl ? 0 : 1;
    EXPECT_EQ(std::count(blank.begin(), blank.end(), erased), static_cast<std::ptrdiff_t>(blank.size()));
    std::vector<std::uint8_t> fuses(array.jed_fuse_count());
    // The generator has a fixed seed, so any failing map can be reproduced.
    for (auto& fuse : fuses) fuse = static_cast<std::uint8_t>(random() & 1);
    array.FromJed(fuses);
    EXPECT_EQ(array.ToJed(), fuses);
  }
}

TEST(FuseArrayTest, StuckFuseKeepsItsErasedValue) {
  FuseArray array(*FindSimDevice("XC9572"));
  const auto [cell, bit] = array.CellOfJedFuse(1000);
  array.SetStuck(cell, bit);
  array.set(cell, 0);
  // Writing 0 to the whole cell leaves the stuck fuse at its erased 1, and the test expects the
  // next fuse to take the 0.
  EXPECT_EQ(array.ToJed()[1000], 1);
  EXPECT_EQ(array.ToJed()[1001], 0);
}

// Fields straddle word boundaries; shifting a register keeps bit 0 leaving first.
TEST(BitRegisterTest, FieldsAcrossWordsAndShifting) {
  BitRegister reg;
  reg.Reset(146);
  // Bits 60 to 99 span the boundary between two 64-bit words.
  reg.SetField(60, 40, 0xab'cdef'0123u);
  EXPECT_EQ(reg.Field(60, 40), 0xab'cdef'0123u);
  // Bits 64 to 71 are bits 4 to 11 of 0x0123, which gives 0x12.
  EXPECT_EQ(reg.Field(64, 8), 0x12u);
  EXPECT_EQ(reg.Field(0, 60), 0u);
  reg.SetField(140, 64, ~std::uint64_t{0});  // cut at the register's end
  // Only bits 140 to 145 exist in a 146-bit register, so 6 ones remain and read as 0x3f.
  EXPECT_EQ(reg.Field(140, 64), 0x3fu);
  // The bit that leaves is bit 0, which is still zero.
  EXPECT_FALSE(reg.Shift(true));
  EXPECT_EQ(reg.Field(59, 40), 0xab'cdef'0123u);
  // The old ones at 140 to 145 move down to 139 to 144, and the shifted-in true lands at 145, so
  // there are 7 ones.
  EXPECT_EQ(reg.Field(139, 7), 0x7fu);
}

}  // namespace
}  // namespace marvolt::sim
