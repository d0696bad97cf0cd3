// Read-back decoding against the encoders: every word of every device
// encoded, its data bits taken back out of the hex text and stored, gives
// the fuse map that was encoded.
#include "device/segment_decoding.h"

#include <gtest/gtest.h>

#include "device/segment_encoding.h"
#include "fuse_fixtures.h"

namespace marvolt {
namespace {

using testing::BitsValue;
using testing::TdiBits;

std::vector<int> ValueBits(const std::string& hex) { return TdiBits("TDI (" + hex + ")"); }

TEST(SegmentDecoding, RoundTripThroughTheEncodersForEveryDevice) {
  std::uint32_t seed = 300;
  for (const DeviceEntry& d : DeviceCatalogue) {
    SCOPED_TRACE(std::string(d.name));
    const auto map = testing::RandomFuseMap(d, ++seed);
    const bool xl = d.family == DeviceFamily::XC9500XL;
    const unsigned bytesPerWord = xl ? d.segmentWidth / 8 : 1;
    FuseMap back = EmptyMapFor(d);
    EXPECT_EQ(back.deviceName, map->deviceName);
    EXPECT_EQ(back.declaredFuseCount, map->declaredFuseCount);

    std::size_t fusesCovered = 0;
    for (const DeviceWord& word : ReadBackWords(d)) {
      fusesCovered += std::size_t{word.bitsPerByte} * bytesPerWord;
      std::vector<int> bits;
      if (xl) {
        bits = ValueBits(
            EncodeXlSegment(d, std::span(map->rows).subspan(word.row * kRowSize, kRowSize), word.row, word.segment, 1));
        ASSERT_EQ(BitsValue(bits, d.segmentWidth + 2, 16), word.address) << word.row << "/" << word.segment;
      } else {
        const auto fuses = Xc9500SegmentFuses(d, word.row, word.segment);
        ASSERT_TRUE(fuses.has_value()) << word.row << "/" << word.segment;
        unsigned data = 0;
        for (unsigned k = 0; k < 8; ++k) data |= (*fuses)[k] ? unsigned{map->fuses[*(*fuses)[k]]} << k : 0U;
        bits = ValueBits(EncodeXc9500Segment(word.row, word.segment, static_cast<std::uint8_t>(data)));
        ASSERT_EQ(BitsValue(bits, 10, 17), word.address) << word.row << "/" << word.segment;
      }
      std::vector<std::uint8_t> bytes(bytesPerWord);
      for (unsigned m = 0; m < bytesPerWord; ++m) bytes[m] = static_cast<std::uint8_t>(BitsValue(bits, 2 + 8 * m, 8));
      if (xl) {
        StoreXlWord(d, word.row, word.segment, bytes, back);
      } else {
        StoreXc9500Byte(d, word.row, word.segment, bytes[0], back);
      }
    }
    EXPECT_EQ(fusesCovered, d.fuseCount);
    EXPECT_TRUE(back.fuses == map->fuses);
    EXPECT_TRUE(back.rows == map->rows);
  }
}

TEST(SegmentDecoding, WordOrderAndAddresses) {
  const auto xl = ReadBackWords(*FindDevice("XC9572XL"));
  ASSERT_EQ(xl.size(), 1620U);
  EXPECT_EQ(xl[16].address, 0x21U);  // row 1, segment 1
  EXPECT_EQ(xl[25].address, 0x30U);  // row 1, segment 10
  EXPECT_EQ(xl.back().address, 107U * 32 + 20);
  EXPECT_EQ(xl[9].bitsPerByte, 6U);

  const auto xc = ReadBackWords(*FindDevice("XC9536"));
  ASSERT_EQ(xc.size(), 2U * (1080 + 180));
  // Block 0's switch rows follow its 72 array rows; block 1 starts at 8192.
  EXPECT_EQ(xc[1080].address, 0x1000U);
  EXPECT_EQ(xc[1081].bitsPerByte, 7U);
  EXPECT_EQ(xc[1260].address, 0x2000U);
  EXPECT_EQ(xc.back().address, 396U * 32 + 12);
}

TEST(SegmentDecoding, BitsThatAreNoFusesAndArgumentsOutOfRange) {
  const DeviceEntry& xl = *FindDevice("XC9536XL");
  const std::uint8_t ones[] = {0xff, 0xff};
  FuseMap map = EmptyMapFor(xl);
  StoreXlWord(xl, 2, 10, ones, map);  // fuses 588-599
  EXPECT_EQ(std::count(map.fuses.begin(), map.fuses.end(), 1), 12);
  EXPECT_EQ(std::count(map.fuses.begin() + 588, map.fuses.begin() + 600, 1), 12);
  EXPECT_EQ(std::count(map.rows.begin() + 2 * kRowSize + 156, map.rows.begin() + 2 * kRowSize + 168, 1), 12);

  const std::uint8_t three[] = {0xff, 0xff, 0xff};
  FuseMap untouched = EmptyMapFor(xl);
  StoreXlWord(xl, 108, 0, ones, untouched);
  StoreXlWord(xl, 0, 15, ones, untouched);
  StoreXlWord(xl, 0, 0, three, untouched);
  StoreXc9500Byte(xl, 0, 0, 0xff, untouched);
  StoreXc9500Byte(*FindDevice("XC9536"), 2 * 256, 0, 0xff, untouched);  // block 2 of a 2-block device
  StoreXc9500Byte(*FindDevice("XC9536"), 72, 0, 0xff, untouched);       // between array and switch rows
  EXPECT_EQ(std::count(untouched.fuses.begin(), untouched.fuses.end(), 1), 0);

  const DeviceEntry& xc = *FindDevice("XC9536");
  FuseMap switchRow = EmptyMapFor(xc);
  StoreXc9500Byte(xc, 128, 6, 0xff, switchRow);  // row offsets 44-50: seven fuses
  EXPECT_EQ(std::count(switchRow.fuses.begin(), switchRow.fuses.end(), 1), 7);
  EXPECT_EQ(std::count(switchRow.fuses.begin() + 7776 + 44, switchRow.fuses.begin() + 7776 + 51, 1), 7);
}

}  // namespace
}  // namespace marvolt
