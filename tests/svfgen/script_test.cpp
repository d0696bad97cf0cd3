// Whole scripts: line counts, the shape of the XC9500XL passes, the chip
// maker's own scripts, and every real fitter file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "device/segment_encoding.h"
#include "script_fixtures.h"
#include "support/real_data.h"

namespace marvolt {
namespace {

using testing::AnyLines;
using testing::BitsValue;
using testing::CrLfLines;
using testing::IndexOf;
using testing::RandomFuseMap;
using testing::ScriptOf;
using testing::TdiBits;

std::size_t ExpectedLines(const DeviceEntry& d) {
  if (d.family == DeviceFamily::XC9500XL) return 5198;
  const std::size_t n = d.blockCount;
  return n * (2160 + 180 * n) + 4 * n + 83;
}

TEST(ProgrammingScript, LineCountsOfAllTenDevices) {
  const std::pair<const char*, std::size_t> expected[] = {
      {"XC9536XL", 5198}, {"XC9572XL", 5198}, {"XC95144XL", 5198}, {"XC95288XL", 5198}, {"XC9536", 5131},
      {"XC9572", 11619},  {"XC95108", 19547}, {"XC95144", 28915},  {"XC95216", 51971},  {"XC95288", 80787},
  };
  for (const auto& [name, count] : expected) {
    const auto map = RandomFuseMap(*FindDevice(name), 1);
    const std::string script = ScriptOf(*map);
    bool wellFormed = false;
    const auto lines = CrLfLines(script, &wellFormed);
    EXPECT_TRUE(wellFormed) << name << ": every line ends in CR LF";
    EXPECT_EQ(lines.size(), count) << name;
    EXPECT_EQ(lines.front(), "// Created using Xilinx Cse Software [Lab Tools - 13.1]");
    EXPECT_EQ(lines.back(), "SDR 1 TDI (00) SMASK (01) ;");
    for (const auto& line : lines) {
      ASSERT_FALSE(line.starts_with("!")) << name;
      ASSERT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; })) << line;
    }
  }
}

TEST(ProgrammingScript, AreaTooSmallWritesNothing) {
  const std::vector<std::uint8_t> small(100, 0);
  EXPECT_EQ(ProgrammingScriptText(*FindDevice("XC9536XL"), small, small), "");
  EXPECT_EQ(ProgrammingScriptText(*FindDevice("XC9536"), small, small), "");
}

class XlScript : public ::testing::TestWithParam<const char*> {};

TEST_P(XlScript, ProgramAndVerifyPasses) {
  const DeviceEntry& d = *FindDevice(GetParam());
  const auto map = RandomFuseMap(d, 2);
  const auto lines = CrLfLines(ScriptOf(*map));
  const std::string prefix(d.scanPrefix);
  auto enc = [&](unsigned row, unsigned segment, unsigned control) {
    return EncodeXlSegment(d, std::span(map->rows).subspan(row * kRowSize, kRowSize), row, segment, control);
  };

  const std::size_t program = IndexOf(lines, "// Loading device with 'fpgm' instruction.") + 2;
  ASSERT_EQ(lines[program - 1], "SIR 8 TDI (ea) ;");
  const std::vector<std::string> pass(lines.begin() + static_cast<std::ptrdiff_t>(program),
                                      lines.begin() + static_cast<std::ptrdiff_t>(program + 1836));
  EXPECT_EQ(lines[program + 1836], "// Loading devices with 'conld' or 'bypass' instruction.");
  EXPECT_EQ(std::count_if(pass.begin(), pass.end(), [&](const auto& l) { return l.starts_with(prefix); }), 1728);
  EXPECT_EQ(std::count_if(pass.begin(), pass.end(), [](const auto& l) { return l.find("SMASK") != std::string::npos; }),
            1);
  EXPECT_EQ(pass[0], prefix + enc(0, 0, 1) + std::string(d.firstScanTail) + ";");
  // Row 1 starts with the status check of row 0 (control 0), then its load.
  EXPECT_EQ(pass[14], prefix + enc(0, 14, 3) + ") ;");
  EXPECT_EQ(pass[15], "RUNTEST 20000 TCK;");
  EXPECT_EQ(pass[16], prefix + enc(1, 0, 0) + std::string(d.statusCheckTail));
  EXPECT_EQ(pass[17], prefix + enc(1, 0, 1) + ") ;");
  EXPECT_EQ(pass[1834], "RUNTEST 20000 TCK;");
  EXPECT_EQ(pass[1835], prefix + enc(107, 14, 0) + std::string(d.statusCheckTail));

  const std::size_t verify = IndexOf(lines, "SIR 8 TDI (ee) ;") + 1;
  ASSERT_LT(verify, lines.size());
  const std::vector<std::string> reads(lines.begin() + static_cast<std::ptrdiff_t>(verify),
                                       lines.begin() + static_cast<std::ptrdiff_t>(verify + 3241));
  EXPECT_EQ(lines[verify + 3241], "//Loading device with 'ispen' instruction.");
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [&](const auto& l) { return l.starts_with(prefix); }), 1621);
  EXPECT_EQ(reads[0], prefix + enc(0, 0, 3) + std::string(d.firstScanTail) + ";");
  for (unsigned v = 1; v < 1620; ++v) {
    std::string closing = ") ;";
    if (v == 1 || v == 167) closing = d.fullMaskTail;
    if (v == 166) closing = d.protectRowMaskTail;
    ASSERT_EQ(reads[2 * v], prefix + enc(v / 15, v % 15, 3) + ") TDO (" + enc((v - 1) / 15, (v - 1) % 15, 1) + closing)
        << v;
    ASSERT_EQ(reads[2 * v + 1], "RUNTEST 10 TCK;");
  }
  EXPECT_EQ(reads[3240], prefix + enc(107, 14, 3) + ") TDO (" + enc(107, 14, 1) + ") ;");
}

// The read-protect pass sets data bit 8m + 6 (and clears 8m + 7) of the
// segment-3 word for every function block m, whatever the device; the other
// bits are row 11's own. Decoded here straight from the JED numbering.
TEST_P(XlScript, ReadProtectPassCoversEveryBlock) {
  const DeviceEntry& d = *FindDevice(GetParam());
  const auto map = RandomFuseMap(d, 3);
  const auto lines = CrLfLines(ScriptOf(*map));
  const std::size_t start = IndexOf(lines, "//Set the Read Protect bits. ");
  ASSERT_LT(start + 33, lines.size());
  EXPECT_EQ(lines[start + 33], "//Loading device with 'bypass' instruction.");
  const std::string& segment3 = lines[start + 7];
  EXPECT_EQ(lines[start + 8], "//");

  const std::vector<int> bits = TdiBits(segment3);
  ASSERT_EQ(bits.size(), d.segmentWidth + 24U);
  const std::size_t n = d.blockCount;
  for (std::size_t m = 0; m < n; ++m) {
    for (std::size_t b = 0; b < 8; ++b) {
      const std::size_t fuse = 108 * n * 11 + 8 * n * 3 + 8 * m + b;
      const int expected = b == 6 ? 1 : b == 7 ? 0 : map->fuses[fuse];
      EXPECT_EQ(bits[2 + 8 * m + b], expected) << "block " << m << " bit " << b;
    }
  }
  EXPECT_EQ(BitsValue(bits, 0, 2), 1U);                    // control 1
  EXPECT_EQ(BitsValue(bits, d.segmentWidth + 2, 5), 3U);   // segment 3
  EXPECT_EQ(BitsValue(bits, d.segmentWidth + 7, 8), 11U);  // row 11
  EXPECT_TRUE(segment3.ends_with(d.statusTail));
  EXPECT_EQ(lines[start + 1], std::string(d.scanPrefix) +
                                  EncodeXlSegment(d, std::span(map->rows).subspan(11 * kRowSize), 11, 0, 1) +
                                  std::string(d.firstScanTail) + std::string(d.statusUncheckedTail));
  EXPECT_EQ(lines[start + 30], "RUNTEST 20000 TCK;");
  EXPECT_TRUE(lines[start + 31].ends_with(d.statusCheckTail));
}

INSTANTIATE_TEST_SUITE_P(AllXl, XlScript, ::testing::Values("XC9536XL", "XC9572XL", "XC95144XL", "XC95288XL"));

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ScanLines(const std::vector<std::string>& lines) {
  std::vector<std::string> scans;
  for (const auto& line : lines) {
    if (line.starts_with("SIR") || line.starts_with("SDR")) scans.push_back(line);
  }
  return scans;
}

// The chip maker's tool wrote these scripts from the same fuse maps, without
// the read-protect pass: with that pass taken out of ours, every scan line
// is the same, byte for byte (a truncated maker file is a prefix of ours).
TEST(ProgrammingScript, MatchesTheChipMakersScripts) {
  struct Pair {
    const char* jed;
    const char* svf;
    bool truncated;
  };
  const Pair pairs[] = {
      {"xc9536xl/myelin-spi-sd-card.jed", "xc9536xl/myelin-spi-sd-card.svf", false},
      {"xc9536xl/myelin-mgc-mk2.jed", "xc9536xl/myelin-mgc-mk2.svf", false},
      {"xc9572xl/myelin-cpu-socket-expansion.jed", "xc9572xl/myelin-cpu-socket-expansion.svf", false},
      {"xc9572xl/myelin-econet.jed", "xc9572xl/myelin-econet.svf", false},
      {"xc9572xl/myelin-master-megarom-vq64.jed", "xc9572xl/myelin-master-megarom-vq64.svf", false},
      {"xc9572xl/myelin-spi-sd-card.jed", "xc9572xl/myelin-spi-sd-card.svf", false},
      {"xc95144xl/myelin-a3000-rom-emulator-cs144.jed", "xc95144xl/myelin-a3000-rom-emulator-cs144.svf", false},
      {"xc95144xl/warpse-2024-09-06-crlf.jed", "xc95144xl/warpse-2024-09-06-crlf.svf", false},
      {"xc95144xl/warpse-0.7a-fff.jed", "xc95144xl/warpse-0.7a-fff-truncated.svf", true},
  };
  MARVOLT_NEEDS_REAL_DATA(std::filesystem::is_directory(testing::RealData()), testing::RealData());
  for (const auto& pair : pairs) {
    const auto map = testing::ReadRealJed(pair.jed);
    ASSERT_NE(map, nullptr) << pair.jed;
    auto ours = CrLfLines(ScriptOf(*map));
    const std::size_t bypass = IndexOf(ours, "//Loading device with 'bypass' instruction.");
    const auto fpgm = std::find(std::make_reverse_iterator(ours.begin() + static_cast<std::ptrdiff_t>(bypass)),
                                ours.rend(), "// Loading device with a 'fpgm' instruction. ");
    ASSERT_NE(fpgm, ours.rend()) << pair.jed;
    ours.erase(fpgm.base() - 1, ours.begin() + static_cast<std::ptrdiff_t>(bypass));

    const auto ourScans = ScanLines(ours);
    const auto theirScans = ScanLines(AnyLines(Slurp(testing::RealData() / pair.svf)));
    ASSERT_GT(theirScans.size(), 3300U) << pair.svf;
    if (pair.truncated) {
      ASSERT_LT(theirScans.size(), ourScans.size()) << pair.svf;
      EXPECT_TRUE(std::equal(theirScans.begin(), theirScans.end(), ourScans.begin())) << pair.svf;
    } else {
      ASSERT_EQ(ourScans.size(), theirScans.size()) << pair.svf;
      for (std::size_t i = 0; i < ourScans.size(); ++i)
        ASSERT_EQ(ourScans[i], theirScans[i]) << pair.svf << " scan " << i;
    }
  }
}

// The maker's scripts set no read protection and run at 1 MHz, as ours do
// with noProtect and fast: every SIR and SDR line is the same, for every
// fitter file that has a maker script beside it.
TEST(ProgrammingScript, UnprotectedFastScriptsMatchEveryMakersScript) {
  MARVOLT_NEEDS_REAL_DATA(std::filesystem::is_directory(testing::RealData()), testing::RealData());
  constexpr std::string_view kTruncated = "-truncated";
  int pairs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::RealData())) {
    if (entry.path().extension() != ".svf") continue;
    std::string stem = entry.path().stem().string();
    const bool truncated = stem.ends_with(kTruncated);
    if (truncated) stem.resize(stem.size() - kTruncated.size());
    const auto jed = entry.path().parent_path() / (stem + ".jed");
    if (!std::filesystem::exists(jed)) continue;
    ++pairs;
    const auto map = testing::ReadRealJed(std::filesystem::relative(jed, testing::RealData()));
    ASSERT_NE(map, nullptr) << jed;
    const auto ourLines = CrLfLines(ScriptOf(*map, {.fast = true, .noProtect = true}));
    const auto theirLines = AnyLines(Slurp(entry.path()));
    const auto frequency = [](const std::vector<std::string>& lines) {
      return *std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("FREQUENCY"); });
    };
    EXPECT_EQ(frequency(ourLines), frequency(theirLines)) << entry.path();

    const auto ours = ScanLines(ourLines);
    const auto theirs = ScanLines(theirLines);
    ASSERT_GT(theirs.size(), 3300U) << entry.path();
    ASSERT_EQ(theirs.size() < ours.size(), truncated) << entry.path();
    ASSERT_EQ(theirs.size() == ours.size(), !truncated) << entry.path();
    for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << entry.path() << " scan " << i;
  }
  EXPECT_GE(pairs, 9);
}

TEST(ProgrammingScript, EveryRealFitterFileConverts) {
  MARVOLT_NEEDS_REAL_DATA(std::filesystem::is_directory(testing::RealData()), testing::RealData());
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::RealData())) {
    if (entry.path().extension() != ".jed") continue;
    ++files;
    const auto map = testing::ReadRealJed(std::filesystem::relative(entry.path(), testing::RealData()));
    ASSERT_NE(map, nullptr) << entry.path();
    ASSERT_TRUE(IsProgrammable(*map)) << entry.path();
    EXPECT_EQ(CrLfLines(ScriptOf(*map)).size(), ExpectedLines(*FindDevice(map->deviceName))) << entry.path();
  }
  EXPECT_GE(files, 25);
}

}  // namespace
}  // namespace marvolt
