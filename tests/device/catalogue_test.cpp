#include "device/device_catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace marvolt {
namespace {

// The XC9500XL tails as literal text, to hold the generated ones to.
struct XlTails {
  const char* name;
  const char* scanPrefix;
  const char* firstScanTail;
  const char* fullMaskTail;
  const char* protectRowMaskTail;
  const char* statusCheckTail;
  const char* statusUncheckedTail;
  const char* statusTail;
};

const XlTails kXlTails[] = {
    {"XC9536XL", "SDR 34 TDI (", ") SMASK (03ffffffff) ", ") MASK (03ffffffff) ;", ") MASK (03fffcfcff) ;",
     ") TDO (0000000001) MASK (0000000003) ;", "TDO (0000000001) MASK (0000000000) ;", ") TDO (0000000001) ;"},
    {"XC9572XL", "SDR 50 TDI (", ") SMASK (03ffffffffffff) ", ") MASK (03ffffffffffff) ;", ") MASK (03fffcfcfcfcff) ;",
     ") TDO (00000000000001) MASK (00000000000003) ;", "TDO (00000000000001) MASK (00000000000000) ;",
     ") TDO (00000000000001) ;"},
    {"XC95144XL", "SDR 82 TDI (", ") SMASK (03ffffffffffffffffffff) ", ") MASK (03ffffffffffffffffffff) ;",
     ") MASK (03fffcfcfcfcfcfcfcfcff) ;", ") TDO (0000000000000000000001) MASK (0000000000000000000003) ;",
     "TDO (0000000000000000000001) MASK (0000000000000000000000) ;", ") TDO (0000000000000000000001) ;"},
    {"XC95288XL", "SDR 146 TDI (", ") SMASK (03ffffffffffffffffffffffffffffffffffff) ",
     ") MASK (03ffffffffffffffffffffffffffffffffffff) ;", ") MASK (03fffcfcfcfcfcfcfcfcfcfcfcfcfcfcfcfcff) ;",
     ") TDO (00000000000000000000000000000000000001) MASK (00000000000000000000000000000000000003) ;",
     "TDO (00000000000000000000000000000000000001) MASK (00000000000000000000000000000000000000) ;",
     ") TDO (00000000000000000000000000000000000001) ;"},
};

TEST(DeviceCatalogue, XlTailsFollowTheLiteralTable) {
  for (const auto& t : kXlTails) {
    const DeviceEntry* d = FindDevice(t.name);
    ASSERT_NE(d, nullptr) << t.name;
    EXPECT_EQ(d->scanPrefix, t.scanPrefix) << t.name;
    EXPECT_EQ(d->firstScanTail, t.firstScanTail) << t.name;
    EXPECT_EQ(d->fullMaskTail, t.fullMaskTail) << t.name;
    EXPECT_EQ(d->protectRowMaskTail, t.protectRowMaskTail) << t.name;
    EXPECT_EQ(d->statusCheckTail, t.statusCheckTail) << t.name;
    EXPECT_EQ(d->statusUncheckedTail, t.statusUncheckedTail) << t.name;
    EXPECT_EQ(d->statusTail, t.statusTail) << t.name;
  }
}

// Each hex value inside the tails has exactly hexDigits digits.
TEST(DeviceCatalogue, EveryEntryIsConsistent) {
  const char* const names[] = {"XC9536XL", "XC9572XL", "XC95144XL", "XC95288XL", "XC9536",
                               "XC9572",   "XC95108",  "XC95144",   "XC95216",   "XC95288"};
  const unsigned blocks[] = {2, 4, 8, 16, 2, 4, 6, 8, 12, 16};
  const char* const idcodes[] = {"f9602093", "f9604093", "f9608093", "f9616093", "29502093",
                                 "29504093", "29506093", "29508093", "29512093", "29516093"};
  ASSERT_EQ(DeviceCatalogue.size(), 10U);
  for (std::size_t i = 0; i < DeviceCatalogue.size(); ++i) {
    const DeviceEntry& d = DeviceCatalogue[i];
    EXPECT_EQ(d.name, names[i]);
    EXPECT_EQ(d.blockCount, blocks[i]) << d.name;
    std::string lower(d.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(d.positionLine, "//Position 1: " + lower);
    EXPECT_NE(d.idcodeLine.find(std::string("TDO (") + idcodes[i] + ")"), std::string_view::npos) << d.name;
    if (d.family == DeviceFamily::XC9500XL) {
      const unsigned w = d.segmentWidth;
      EXPECT_EQ(w, 8 * d.blockCount) << d.name;
      EXPECT_EQ(d.scanLength, w + 18) << d.name;
      EXPECT_EQ(d.hexDigits, (w + 24) / 4) << d.name;
      EXPECT_EQ(d.fuseCount, 108 * (9 * w + 6 * (3 * w / 4))) << d.name;
      EXPECT_EQ(d.idcodeLine.substr(d.idcodeLine.size() - 17), "MASK (0fffffff) ;");
      for (const std::string_view tail : {d.firstScanTail, d.fullMaskTail, d.protectRowMaskTail, d.statusCheckTail,
                                          d.statusUncheckedTail, d.statusTail}) {
        for (std::size_t open = tail.find('('); open != std::string_view::npos; open = tail.find('(', open + 1)) {
          EXPECT_EQ(tail.find(')', open) - open - 1, d.hexDigits) << d.name << ": " << tail;
        }
      }
    } else {
      const std::size_t n = d.blockCount;
      EXPECT_EQ(d.fuseCount, n * (72 * 108 + n * (4 * 144 + 72))) << d.name;
      EXPECT_EQ(d.lastProgramAddress, 256 * (n - 1) + 128 + 8 * (n - 1) + 4) << d.name;
      EXPECT_EQ(d.idcodeLine.substr(d.idcodeLine.size() - 17), "MASK (ffffffff) ;");
    }
  }
  EXPECT_EQ(FindDevice("XC95288")->fuseCount, kFuseAreaSize);
  EXPECT_EQ(FindDevice("XC9572")->programRunTest, "RUNTEST 320 TCK;");
}

TEST(DeviceCatalogue, NamesMatchWholeAndExactly) {
  EXPECT_EQ(FindDevice("XC9536")->family, DeviceFamily::XC9500);
  EXPECT_EQ(FindDevice("XC9536XL")->family, DeviceFamily::XC9500XL);
  EXPECT_EQ(FindDevice("XC95144")->name, "XC95144");
  for (const char* name : {"xc9536xl", "XC9536XL ", "XC9536XL-5", "", "XC9536X", "XC95288XLX", "XC9536*"}) {
    EXPECT_EQ(FindDevice(name), nullptr) << name;
    EXPECT_FALSE(IsSupportedDevice(name)) << name;
  }
  for (const DeviceEntry& d : DeviceCatalogue) EXPECT_TRUE(IsSupportedDevice(d.name));
}

TEST(DeviceCatalogue, ProgrammableOnlyWithTheDevicesOwnCount) {
  auto map = std::make_unique<FuseMap>();
  std::string reason;
  map->deviceName = "XC9572XL";
  map->declaredFuseCount = 46656;
  EXPECT_TRUE(IsProgrammable(*map, &reason));
  EXPECT_EQ(reason, "");

  map->declaredFuseCount = 46655;
  EXPECT_FALSE(IsProgrammable(*map, &reason));
  EXPECT_EQ(reason, "declared fuse count 46655 is not the XC9572XL's 46656");
  map->declaredFuseCount = 93312;  // an XC95144XL count under an XC9572XL name
  EXPECT_FALSE(IsProgrammable(*map));

  map->deviceName = "XC9536*";
  EXPECT_FALSE(IsProgrammable(*map, &reason));
  EXPECT_EQ(reason,
            "unsupported device \"XC9536*\" (supported: XC9536XL, XC9572XL, XC95144XL, XC95288XL, XC9536, XC9572, "
            "XC95108, XC95144, XC95216, XC95288)");
  map->deviceName.clear();
  EXPECT_FALSE(IsProgrammable(*map, &reason));
  EXPECT_EQ(reason, "no device named in the file");
}

}  // namespace
}  // namespace marvolt
