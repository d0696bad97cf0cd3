// Fuse places: the protect bits where the device documentation puts them,
// hand-worked fuses as text, and every fuse of every device against the
// forward numbering (XL) or the segment layout the scripts use (XC9500).
#include "device/fuse_place.h"

#include <gtest/gtest.h>

#include "device/segment_encoding.h"

namespace marvolt {
namespace {

std::string Describe(const char* device, std::size_t fuse) {
  const auto place = PlaceOfFuse(*FindDevice(device), fuse);
  return place ? FormatFusePlace(fuse, *place) : "none";
}

TEST(FusePlace, ProtectBitsOfEveryDevice) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    const std::size_t n = d.blockCount;
    for (unsigned m = 0; m < n; ++m) {
      const auto at = [&](std::size_t fuse) {
        return PlaceOfFuse(d, fuse).value_or(FusePlace{99, true, 99, 99, 99, 99});
      };
      if (d.family == DeviceFamily::XC9500XL) {
        EXPECT_EQ(at(1212 * n + 8 * m + 6), (FusePlace{m, false, 0, 11, 3, 6})) << d.name << " READ_PROT " << m;
        EXPECT_EQ(at(1188 * n + 8 * m + 6), (FusePlace{m, false, 0, 11, 0, 6})) << d.name << " WRITE_PROT " << m;
      } else {
        const std::size_t s = 7776 + 648 * n;
        EXPECT_EQ(at(m * s + 1218), (FusePlace{m, false, 0, 11, 3, 6})) << d.name << " READ_PROT_A " << m;
        EXPECT_EQ(at(m * s + 7374), (FusePlace{m, false, 0, 68, 3, 6})) << d.name << " READ_PROT_B " << m;
        EXPECT_EQ(at(m * s + 7350), (FusePlace{m, false, 0, 68, 0, 6})) << d.name << " WRITE_PROT " << m;
      }
    }
    EXPECT_FALSE(PlaceOfFuse(d, d.fuseCount).has_value()) << d.name;
  }
}

TEST(FusePlace, HandWorkedFuses) {
  const struct {
    const char* device;
    std::size_t fuse;
    const char* text;
  } cases[] = {
      {"XC9536XL", 448, "fuse 448 (FB 0, row 2, column 1, bit 0)"},
      {"XC9536XL", 463, "fuse 463 (FB 1, row 2, column 1, bit 7)"},
      {"XC9536XL", 594, "fuse 594 (FB 1, row 2, column 10, bit 0)"},
      {"XC9536XL", 23327, "fuse 23327 (FB 1, row 107, column 14, bit 5)"},
      {"XC95288XL", 19398 + 8 * 15, "fuse 19518 (FB 15, row 11, column 3, bit 6)"},
      {"XC9536", 7775, "fuse 7775 (FB 0, row 71, column 14, bit 5)"},
      {"XC9536", 7776, "fuse 7776 (FB 0, UIM subarea 0, row 0, column 0, bit 0)"},
      {"XC9536", 7784, "fuse 7784 (FB 0, UIM subarea 0, row 0, column 1, bit 0)"},
      {"XC9536", 9071, "fuse 9071 (FB 0, UIM subarea 1, row 17, column 4, bit 6)"},
      {"XC9536", 9072, "fuse 9072 (FB 1, row 0, column 0, bit 0)"},
      {"XC95288", 290303, "fuse 290303 (FB 15, UIM subarea 15, row 17, column 4, bit 6)"},
      {"XC9536XL", 23328, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.device, c.fuse), c.text) << c.device;
}

// XL: f = 108n r + 8n c + 8m + b for c <= 8, 108n r + 72n + 6n (c - 9) + 6m + b above.
TEST(FusePlace, EveryXlFuseByTheForwardNumbering) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500XL) continue;
    const std::size_t n = d.blockCount;
    std::size_t visited = 0;
    for (unsigned r = 0; r < 108; ++r) {
      for (unsigned c = 0; c < 15; ++c) {
        for (unsigned m = 0; m < n; ++m) {
          for (unsigned b = 0; b < (c <= 8 ? 8U : 6U); ++b, ++visited) {
            const std::size_t f =
                c <= 8 ? 108 * n * r + 8 * n * c + 8 * m + b : 108 * n * r + 72 * n + 6 * n * (c - 9) + 6 * m + b;
            ASSERT_EQ(PlaceOfFuse(d, f), (FusePlace{m, false, 0, r, c, b})) << d.name << " fuse " << f;
          }
        }
      }
    }
    EXPECT_EQ(visited, d.fuseCount) << d.name;
  }
}

// XC9500: a row address names block A div 256 and, below 72, the main row;
// switch row q of group g holds UIM rows 4q to 4q + 3, five segments each.
TEST(FusePlace, EveryXc9500FuseByTheSegmentLayout) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500) continue;
    for (unsigned address = 0; address < 256 * d.blockCount; ++address) {
      for (unsigned segment = 0; segment < 20; ++segment) {
        const auto fuses = Xc9500SegmentFuses(d, address, segment);
        if (!fuses) continue;
        const unsigned r = address % 256;
        const bool uim = r >= 128;
        FusePlace expected{address / 256, uim, 0, r, segment, 0};
        if (uim) expected = {address / 256, true, (r - 128) / 8, 4 * ((r - 128) % 8) + segment / 5, segment % 5, 0};
        for (unsigned k = 0; k < 8; ++k) {
          if (!(*fuses)[k]) continue;
          expected.bit = k;
          ASSERT_EQ(PlaceOfFuse(d, *(*fuses)[k]), expected)
              << d.name << " address " << address << " segment " << segment;
        }
      }
    }
  }
}

}  // namespace
}  // namespace marvolt
