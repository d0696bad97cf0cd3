// The ten CPLDs the scripts can program, with every per-device constant the
// script writer uses. The XC9500XL scan texts are generated from the segment
// width by one rule at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jed/fuse_map.h"

namespace marvolt {

enum class DeviceFamily : std::uint8_t { XC9500XL, XC9500 };

struct DeviceEntry {
  std::string_view name;  // matched whole and case-sensitively, e.g. "XC9572XL"
  DeviceFamily family;
  std::string_view idcodeLine;    // the SVF line that checks the IDCODE
  std::string_view positionLine;  // "//Position 1: " + the name in lower case
  std::size_t fuseCount;          // fuses of the fuse map the script reads
  unsigned blockCount;            // function blocks (n); W = 8n on XC9500XL

  // XC9500XL only.
  unsigned segmentWidth = 0;  // W: data bits of a full row segment
  unsigned scanLength = 0;    // W + 18: control, data, 16 address bits
  unsigned hexDigits = 0;     // (W + 24) / 4: the scan value padded to whole bytes
  std::string_view scanPrefix;
  std::string_view firstScanTail;
  std::string_view fullMaskTail;
  std::string_view protectRowMaskTail;
  std::string_view statusCheckTail;
  std::string_view statusUncheckedTail;
  std::string_view statusTail;

  // XC9500 only.
  std::string_view programRunTest;  // the RUNTEST line after every program scan
  unsigned lastProgramAddress = 0;  // 264 n - 132: segment 9 of the last switch row
};

namespace catalogue_detail {

template <std::size_t N>
struct FixedText {
  char chars[N] = {};
  std::size_t size = 0;

  constexpr void Append(std::string_view text) {
    for (const char c : text) chars[size++] = c;
  }
  constexpr void Repeat(std::string_view text, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) Append(text);
  }
  constexpr void AppendNumber(unsigned value) {
    char digits[10] = {};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) chars[size++] = digits[--count];
  }
  constexpr std::string_view View() const { return {chars, size}; }
};

// The scan texts of one XC9500XL segment width. Masks: all scan bits set,
// or all but data bits 8m + 6 and 8m + 7 (protect row); status: value 1,
// compared under 3 or not at all.
struct XlScanTexts {
  FixedText<16> scanPrefix;
  FixedText<64> firstScanTail;
  FixedText<64> fullMaskTail;
  FixedText<64> protectRowMaskTail;
  FixedText<112> statusCheckTail;
  FixedText<112> statusUncheckedTail;
  FixedText<64> statusTail;
};

constexpr XlScanTexts MakeXlScanTexts(unsigned segmentWidth) {
  const unsigned digits = (segmentWidth + 24) / 4;
  XlScanTexts t;
  t.scanPrefix.Append("SDR ");
  t.scanPrefix.AppendNumber(segmentWidth + 18);
  t.scanPrefix.Append(" TDI (");

  t.firstScanTail.Append(") SMASK (03");
  t.firstScanTail.Repeat("f", digits - 2);
  t.firstScanTail.Append(") ");

  t.fullMaskTail.Append(") MASK (03");
  t.fullMaskTail.Repeat("f", digits - 2);
  t.fullMaskTail.Append(") ;");

  t.protectRowMaskTail.Append(") MASK (03ff");
  t.protectRowMaskTail.Repeat("fc", segmentWidth / 8);
  t.protectRowMaskTail.Append("ff) ;");

  t.statusCheckTail.Append(") TDO (");
  t.statusCheckTail.Repeat("0", digits - 1);
  t.statusCheckTail.Append("1) MASK (");
  t.statusCheckTail.Repeat("0", digits - 1);
  t.statusCheckTail.Append("3) ;");

  // Follows firstScanTail, which already closed the value and left a blank.
  t.statusUncheckedTail.Append("TDO (");
  t.statusUncheckedTail.Repeat("0", digits - 1);
  t.statusUncheckedTail.Append("1) MASK (");
  t.statusUncheckedTail.Repeat("0", digits);
  t.statusUncheckedTail.Append(") ;");

  t.statusTail.Append(") TDO (");
  t.statusTail.Repeat("0", digits - 1);
  t.statusTail.Append("1) ;");
  return t;
}

inline constexpr XlScanTexts kXl16 = MakeXlScanTexts(16);
inline constexpr XlScanTexts kXl32 = MakeXlScanTexts(32);
inline constexpr XlScanTexts kXl64 = MakeXlScanTexts(64);
inline constexpr XlScanTexts kXl128 = MakeXlScanTexts(128);

constexpr DeviceEntry XlEntry(std::string_view name, std::string_view idcodeLine, std::string_view positionLine,
                              unsigned segmentWidth, const XlScanTexts& t) {
  DeviceEntry e{};
  e.name = name;
  e.family = DeviceFamily::XC9500XL;
  e.idcodeLine = idcodeLine;
  e.positionLine = positionLine;
  e.fuseCount = 1458 * std::size_t{segmentWidth};  // 108 rows of 13.5 W
  e.blockCount = segmentWidth / 8;
  e.segmentWidth = segmentWidth;
  e.scanLength = segmentWidth + 18;
  e.hexDigits = (segmentWidth + 24) / 4;
  e.scanPrefix = t.scanPrefix.View();
  e.firstScanTail = t.firstScanTail.View();
  e.fullMaskTail = t.fullMaskTail.View();
  e.protectRowMaskTail = t.protectRowMaskTail.View();
  e.statusCheckTail = t.statusCheckTail.View();
  e.statusUncheckedTail = t.statusUncheckedTail.View();
  e.statusTail = t.statusTail.View();
  return e;
}

constexpr DeviceEntry Xc9500Entry(std::string_view name, std::string_view idcodeLine, std::string_view positionLine,
                                  unsigned blockCount, std::string_view programRunTest) {
  DeviceEntry e{};
  e.name = name;
  e.family = DeviceFamily::XC9500;
  e.idcodeLine = idcodeLine;
  e.positionLine = positionLine;
  e.fuseCount = blockCount * (7776 + 648 * std::size_t{blockCount});
  e.blockCount = blockCount;
  e.programRunTest = programRunTest;
  e.lastProgramAddress = 264 * blockCount - 132;
  return e;
}

}  // namespace catalogue_detail

inline constexpr std::array<DeviceEntry, 10> DeviceCatalogue = {
    catalogue_detail::XlEntry("XC9536XL", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (f9602093) MASK (0fffffff) ;",
                              "//Position 1: xc9536xl", 16, catalogue_detail::kXl16),
    catalogue_detail::XlEntry("XC9572XL", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (f9604093) MASK (0fffffff) ;",
                              "//Position 1: xc9572xl", 32, catalogue_detail::kXl32),
    catalogue_detail::XlEntry("XC95144XL", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (f9608093) MASK (0fffffff) ;",
                              "//Position 1: xc95144xl", 64, catalogue_detail::kXl64),
    catalogue_detail::XlEntry("XC95288XL", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (f9616093) MASK (0fffffff) ;",
                              "//Position 1: xc95288xl", 128, catalogue_detail::kXl128),
    catalogue_detail::Xc9500Entry("XC9536", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (29502093) MASK (ffffffff) ;",
                                  "//Position 1: xc9536", 2, "RUNTEST 640 TCK;"),
    catalogue_detail::Xc9500Entry("XC9572", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (29504093) MASK (ffffffff) ;",
                                  "//Position 1: xc9572", 4, "RUNTEST 320 TCK;"),
    catalogue_detail::Xc9500Entry("XC95108", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (29506093) MASK (ffffffff) ;",
                                  "//Position 1: xc95108", 6, "RUNTEST 160 TCK;"),
    catalogue_detail::Xc9500Entry("XC95144", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (29508093) MASK (ffffffff) ;",
                                  "//Position 1: xc95144", 8, "RUNTEST 160 TCK;"),
    catalogue_detail::Xc9500Entry("XC95216", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (29512093) MASK (ffffffff) ;",
                                  "//Position 1: xc95216", 12, "RUNTEST 160 TCK;"),
    catalogue_detail::Xc9500Entry("XC95288", "SDR 32 TDI (00000000) SMASK (ffffffff) TDO (29516093) MASK (ffffffff) ;",
                                  "//Position 1: xc95288", 16, "RUNTEST 160 TCK;"),
};

// The entry whose name equals name over its whole length, or nullptr.
const DeviceEntry* FindDevice(std::string_view name);

bool IsSupportedDevice(std::string_view name);

// The IDCODE the device's script expects (from its idcodeLine), revision
// included: XL parts compare it under kIdcodeDeviceMask, XC9500 parts whole.
std::uint32_t ExpectedIdcode(const DeviceEntry& device);
// The device of the ten whose IDCODE this is under kIdcodeDeviceMask.
const DeviceEntry* DeviceOfIdcode(std::uint32_t idcode);

// Whether a fuse map read from a JED file can be programmed: its device is
// in the catalogue and it declares exactly that device's fuse count (any
// other count would cut the rows wrongly). reason, when given, receives a
// one-line English explanation on false.
[[nodiscard]] bool IsProgrammable(const FuseMap& map, std::string* reason = nullptr);

}  // namespace marvolt
