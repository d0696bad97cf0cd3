#include "util/bit_vector.h"

#include <gtest/gtest.h>

namespace marvolt {
namespace {

TEST(BitVector, HexIsAlignedOnItsLastDigitAndBitZeroGoesFirst) {
  struct Case {
    std::size_t size;
    const char* hex;
    const char* back;  // to_hex of the result
    std::uint8_t byte0;
  } cases[] = {
      {32, "f9604093", "f9604093", 0x93},
      {34, "3ffffffff", "3ffffffff", 0xff},
      {6, "ff", "3f", 0x3f},    // digits beyond the size are dropped
      {16, "1", "0001", 0x01},  // missing ones read 0
      {1, "01", "1", 0x01},
      {0, "", "", 0x00},
  };
  for (const Case& c : cases) {
    BitVector bits;
    ASSERT_TRUE(bits.assign_hex(c.size, c.hex)) << c.hex;
    EXPECT_EQ(bits.size(), c.size);
    EXPECT_EQ(bits.to_hex(), c.back) << c.hex;
    EXPECT_EQ(bits.byte(0), c.byte0) << c.hex;
  }
  BitVector bits;
  EXPECT_FALSE(bits.assign_hex(8, "0g"));
}

TEST(BitVector, FieldsAppendAndCopyAcrossWords) {
  BitVector a(70, false);
  a.set_field(60, 8, 0xA5);
  EXPECT_EQ(a.field(60, 8), 0xA5U);
  EXPECT_EQ(a.byte(7), 0x50);  // bits 56-63
  EXPECT_EQ(a.byte(8), 0x0A);  // bits 64-69, the rest beyond the end
  BitVector b(3, true);
  a.append(b);
  EXPECT_EQ(a.size(), 73U);
  EXPECT_EQ(a.field(70, 3), 7U);
  BitVector c(200, false);
  c.copy_from(a, 60, 13, 130);
  EXPECT_EQ(c.field(130, 13), a.field(60, 13));
  EXPECT_TRUE(BitVector(65, true).all(true));
  EXPECT_FALSE(a.all(false));
  std::vector<std::uint8_t> bytes;
  BitVector(12, true).to_bytes(bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xff, 0x0f}));
}

}  // namespace
}  // namespace marvolt
