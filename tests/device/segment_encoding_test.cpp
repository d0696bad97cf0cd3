#include "device/segment_encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace marvolt {
namespace {

std::vector<std::uint8_t> Row(std::initializer_list<std::size_t> ones, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> row(kRowSize, fill);
  for (const std::size_t i : ones) row[i] = 1;
  return row;
}

TEST(EncodeXlSegment, WorkedExamples) {
  const DeviceEntry& xc9536xl = *FindDevice("XC9536XL");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> row;
    unsigned rowIndex, segment, control;
    const char* text;
  };
  const Case cases[] = {
      {"fuses 0 and 15", Row({0, 15}), 0, 0, 1, "0000020005"},
      {"row 2 segment 1 all ones", Row({}, 1), 2, 1, 1, "000107fffd"},
      {"row 2 segment 1 takes offsets 16-31", Row({16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}), 2,
       1, 1, "000107fffd"},
      {"short segment keeps bits 6 and 7 at 0", Row({}, 1), 2, 10, 3, "000140fcff"},
      {"short segment takes offsets 156-167", Row({156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167}), 2, 10,
       3, "000140fcff"},
      {"last segment, control 0", Row({}), 107, 14, 0, "0035d00000"},
      {"segment 5 has address 8", Row({}), 0, 5, 0, "0000200000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeXlSegment(xc9536xl, c.row, c.rowIndex, c.segment, c.control), c.text) << c.name;
  }
}

TEST(EncodeXlSegment, EmptyFirstSegmentIsTheStatusValue) {
  const auto row = Row({});
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500XL) continue;
    EXPECT_EQ(EncodeXlSegment(d, row, 0, 0, 1), std::string(d.hexDigits - 1, '0') + "1") << d.name;
  }
  // The widest value: the top six bits stay 0, and all digits are lower case.
  const DeviceEntry& widest = *FindDevice("XC95288XL");
  const std::string text = EncodeXlSegment(widest, Row({}, 1), 107, 8, 3);
  EXPECT_EQ(text.size(), 38U);
  EXPECT_EQ(text, "0035afffffffffffffffffffffffffffffffff");
  EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos);
}

TEST(EncodeXc9500Segment, WorkedExamples) {
  struct Case {
    unsigned rowAddress, segment;
    std::uint8_t data;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0x00, "00000002"},     {0, 0, 0xff, "000003fe"},  {396, 9, 0x4d, "00c63136"},  // d0..d7 = 1 0 1 1 0 0 1 0
      {4092, 19, 0x00, "07fe7002"}, {0, 10, 0x00, "00004002"}, {0, 15, 0x00, "00006002"},  {4095, 19, 0xff, "07fff3fe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeXc9500Segment(c.rowAddress, c.segment, c.data), c.text) << c.rowAddress << "/" << c.segment;
  }
}

TEST(Xc9500SegmentFuses, SwitchRowSegments) {
  const DeviceEntry& d = *FindDevice("XC9536");
  // Block 0, group 0, switch row 0 starts at fuse 7776.
  const auto five = Xc9500SegmentFuses(d, 128, 5);
  ASSERT_TRUE(five.has_value());
  for (unsigned k = 0; k < 8; ++k) EXPECT_EQ((*five)[k], 7776 + 36 + k);
  const auto six = Xc9500SegmentFuses(d, 128, 6);
  ASSERT_TRUE(six.has_value());
  for (unsigned k = 0; k < 7; ++k) EXPECT_EQ((*six)[k], 7776 + 44 + k);
  EXPECT_FALSE((*six)[7].has_value());
  const auto shortSegment = Xc9500SegmentFuses(d, 256 + 10, 9);  // block 1, array row 10
  ASSERT_TRUE(shortSegment.has_value());
  EXPECT_EQ((*shortSegment)[0], 9072 + 1080 + 72);
  EXPECT_FALSE((*shortSegment)[6].has_value());

  struct Missing {
    unsigned rowAddress, segment;
  };
  for (const auto [rowAddress, segment] : {Missing{0, 15}, Missing{72, 0}, Missing{127, 0}, Missing{128 + 5, 0},
                                           Missing{128 + 4, 10}, Missing{128 + 16, 0}, Missing{512, 0}}) {
    EXPECT_FALSE(Xc9500SegmentFuses(d, rowAddress, segment).has_value()) << rowAddress << "/" << segment;
  }
  EXPECT_FALSE(Xc9500SegmentFuses(*FindDevice("XC9536XL"), 0, 0).has_value());
}

// Walking every segment of every row in address order takes each fuse once,
// in order, from 0 to fuseCount - 1.
TEST(Xc9500SegmentFuses, CoverTheFuseListInOrder) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500) continue;
    std::size_t next = 0;
    bool inOrder = true;
    for (unsigned rowAddress = 0; rowAddress < 4096; ++rowAddress) {
      for (unsigned segment = 0; segment < 20; ++segment) {
        const auto fuses = Xc9500SegmentFuses(d, rowAddress, segment);
        if (!fuses) continue;
        for (const auto& fuse : *fuses) {
          if (!fuse) continue;
          inOrder = inOrder && *fuse == next;
          ++next;
        }
      }
    }
    EXPECT_TRUE(inOrder) << d.name;
    EXPECT_EQ(next, d.fuseCount) << d.name;
  }
}

}  // namespace
}  // namespace marvolt
