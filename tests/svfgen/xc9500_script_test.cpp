// The XC9500 script has no maker script to compare with: its program pass is
// decoded back to (function block, area, row, column, data) with the
// device's own address formula, written here without the encoder, and held
// to the JED fuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "script_fixtures.h"
#include "support/real_data.h"

namespace marvolt {
namespace {

using testing::CrLfLines;
using testing::RandomFuseMap;
using testing::ScriptOf;

struct Scan {
  unsigned control;
  unsigned data;
  unsigned address;  // 17 bits: function block 13-16, area 12, row and column below
  std::string tail;
};

Scan Decode(const std::string& line) {
  const std::string head = "SDR 27 TDI (";
  EXPECT_TRUE(line.starts_with(head)) << line;
  const unsigned long value = std::strtoul(line.substr(head.size(), 8).c_str(), nullptr, 16);
  return {static_cast<unsigned>(value & 3), static_cast<unsigned>((value >> 2) & 0xff),
          static_cast<unsigned>((value >> 10) & 0x1ffff), line.substr(head.size() + 8)};
}

// First fuse and width of the byte at a device address: main area
// 8192k + 32r + 8(c div 5) + c mod 5, switch (UIM) area
// 8192k + 4096 + 256g + 8u + c.
struct Place {
  std::size_t fuse;
  unsigned bits;
};

std::optional<Place> FuseOf(const DeviceEntry& d, unsigned address) {
  const std::size_t n = d.blockCount;
  const std::size_t s = 7776 + 648 * n;
  const unsigned block = address >> 13;
  if (block >= n) return std::nullopt;
  if ((address & 0x1000) == 0) {
    const unsigned row = (address >> 5) & 0x7f;
    const unsigned code = address & 0x1f;
    const unsigned column = 5 * (code >> 3) + (code & 7);
    if (row >= 72 || (code & 7) >= 5 || column >= 15) return std::nullopt;
    return Place{block * s + 108 * row + (column <= 8 ? 8 * column : 72 + 6 * (column - 9)), column <= 8 ? 8U : 6U};
  }
  const unsigned group = (address >> 8) & 0xf;
  const unsigned row = (address >> 3) & 0x1f;
  const unsigned column = address & 7;
  if (group >= n || row >= 18 || column >= 5) return std::nullopt;
  return Place{block * s + 7776 + 648 * group + 36 * row + (column == 0 ? 0 : 7 * column + 1), column == 0 ? 8U : 7U};
}

std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& after,
                                 const std::string& until) {
  auto begin = std::find(lines.begin(), lines.end(), after);
  EXPECT_NE(begin, lines.end()) << after;
  if (begin == lines.end()) return {};
  ++begin;
  return {begin, std::find(begin, lines.end(), until)};
}

void CheckProgramPass(const FuseMap& map, const std::string& label) {
  const DeviceEntry& d = *FindDevice(map.deviceName);
  const auto lines = CrLfLines(ScriptOf(map));
  const auto pass = Section(lines, "// Loading device with 'fpgm' instruction.",
                            "// Loading devices with 'conld' or 'bypass' instruction.");
  const std::size_t n = d.blockCount;
  ASSERT_EQ(pass.size(), n * (2160 + 180 * n) + 2) << label;  // SIR ea, the pass
  ASSERT_EQ(pass[0], "SIR 8 TDI (ea) ;");

  std::vector<int> seen(d.fuseCount, 0);
  unsigned previous = 0;
  for (std::size_t i = 1; i + 1 < pass.size(); i += 2) {
    const Scan scan = Decode(pass[i]);
    ASSERT_EQ(pass[i + 1], d.programRunTest) << label << " line " << i;
    ASSERT_EQ(scan.control, 2U) << label;
    ASSERT_TRUE(i == 1 || scan.address > previous) << label << ": addresses ascend";
    previous = scan.address;
    const auto place = FuseOf(d, scan.address);
    ASSERT_TRUE(place.has_value()) << label << ": address " << scan.address;
    for (unsigned b = 0; b < 8; ++b) {
      const unsigned bit = (scan.data >> b) & 1;
      if (b < place->bits) {
        ASSERT_EQ(bit, map.fuses[place->fuse + b]) << label << " address " << scan.address << " bit " << b;
        ++seen[place->fuse + b];
      } else {
        ASSERT_EQ(bit, 0U) << label << ": missing bits are sent as 0";
      }
    }
    const std::string tail = i == 1 ? ") ;" : i == 3 ? ") TDO (00000003) MASK (00000003) ;" : ") TDO (00000003) ;";
    ASSERT_EQ(scan.tail, tail) << label << " line " << i;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int count) { return count == 1; }))
      << label << ": every fuse programmed exactly once";
  // The closing repeat: the last scan again, checked and not waited for.
  const std::string& repeat = pass.back();
  EXPECT_EQ(repeat, pass[pass.size() - 3]) << label;
  EXPECT_EQ(Decode(repeat).address >> 5, d.lastProgramAddress) << label;
}

TEST(Xc9500Script, ProgramPassDecodesToTheFuses) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500) continue;
    CheckProgramPass(*RandomFuseMap(d, 5), std::string(d.name));
  }
}

TEST(Xc9500Script, ProgramPassOfRealFiles) {
  int files = 0;
  for (const char* jed :
       {"xc9536/cpc-ram512k-rc7.jed", "xc9536/cpc-sixrom-l33.jed", "xc9572/cpc-ram512k-rc7.jed",
        "xc9572/cpc-sixrom-l33.jed", "xc9572/z80tube-v100-pc84.jed", "xc95108/z80tube-v101-pc84.jed"}) {
    const auto map = testing::ReadRealJed(jed);
    if (!map) continue;
    ++files;
    CheckProgramPass(*map, jed);
  }
  MARVOLT_NEEDS_REAL_DATA(files != 0, testing::RealData());
}

// The verify pass reads every byte back in program order: each scan sends
// the program pass's scan again and expects status 3 with the data and
// address of the byte before it, leaving out the data bits that byte lacks.
void CheckVerifyPass(const FuseMap& map, const ScriptOptions& options, const std::string& label) {
  const DeviceEntry& d = *FindDevice(map.deviceName);
  const auto lines = CrLfLines(ScriptOf(map, options));
  const auto program = Section(lines, "// Loading device with 'fpgm' instruction.",
                               "// Loading devices with 'conld' or 'bypass' instruction.");
  const std::size_t bytes = (program.size() - 2) / 2;
  const auto fvfy = testing::IndexOf(lines, "// Loading device with a 'fvfy' instruction. ");
  ASSERT_LT(fvfy + 2 * bytes + 4, lines.size()) << label;
  EXPECT_EQ(lines[fvfy - 2], "//Loading device with 'ispen' instruction.") << label;
  EXPECT_EQ(lines[fvfy - 1], "SIR 8 TDI (e8) ;") << label;
  EXPECT_EQ(lines[fvfy - 3], "TDR 0 ;") << label << ": after the program pass's ISP exit";
  EXPECT_EQ(lines[fvfy + 1], "SIR 8 TDI (ee) ;") << label;

  const std::size_t first = fvfy + 2;
  std::uint32_t before = 0;  // the TDI value of the scan before
  for (std::size_t i = 0; i <= bytes; ++i) {
    const std::string& line = lines[first + 2 * i];
    const std::string& sent = program[1 + 2 * std::min(i, bytes - 1)];
    ASSERT_EQ(line.substr(0, 20), sent.substr(0, 20)) << label << " read " << i << ": the program scan again";
    if (i < bytes) {
      ASSERT_EQ(lines[first + 2 * i + 1], "RUNTEST 10 TCK;") << label << " read " << i;
    }
    const Scan scan = Decode(line);
    if (i == 0) {
      ASSERT_EQ(scan.tail, ") ;") << label;
    } else {
      const auto place = FuseOf(d, (before >> 10) & 0x1ffff);
      ASSERT_TRUE(place.has_value()) << label;
      const std::uint32_t missing = (0xffU << place->bits) & 0xffU;
      char tail[64];
      std::snprintf(tail, sizeof tail, ") TDO (%08x) MASK (%08x) ;", (before & 0x07fffffcU) | 3U,
                    0x07ffffffU & ~(missing << 2));
      ASSERT_EQ(scan.tail, tail) << label << " read " << i;
    }
    before = static_cast<std::uint32_t>(std::strtoul(line.substr(12, 8).c_str(), nullptr, 16));
  }
  const std::size_t after = first + 2 * bytes + 1;
  EXPECT_EQ(lines[after], "//Loading device with 'ispen' instruction.") << label;
  EXPECT_EQ(lines[after + 1], "SIR 8 TDI (e8) ;") << label;
  EXPECT_EQ(lines[after + 2], options.noProtect ? "TIR 0 ;" : "//Set the Read Protect bits. ") << label;
}

TEST(Xc9500Script, VerifyPassReadsEveryByteBack) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500) continue;
    const auto map = RandomFuseMap(d, 8);
    CheckVerifyPass(*map, {.verify = true}, std::string(d.name));
    CheckVerifyPass(*map, {.noProtect = true, .verify = true}, std::string(d.name) + " unprotected");
    // Only the pass is added.
    const auto plain = CrLfLines(ScriptOf(*map));
    const auto verified = CrLfLines(ScriptOf(*map, {.verify = true}));
    const std::size_t bytes = d.blockCount * (1080 + 90 * d.blockCount);
    EXPECT_EQ(verified.size(), plain.size() + 2 * bytes + 5) << d.name;
  }
  if (const auto map = testing::ReadRealJed("xc95108/z80tube-v101-pc84.jed")) {
    CheckVerifyPass(*map, {.verify = true}, "z80tube-v101");
  }
}

// Each block's protect bytes (row 11 and row 68, column 3) are sent with the
// byte's own fuses and only the read-protect bit (bit 6) cleared, so no
// other fuse is programmed and the device's self-check can pass.
void CheckReadProtectPass(const FuseMap& map, const std::string& label) {
  const DeviceEntry& d = *FindDevice(map.deviceName);
  const auto lines = CrLfLines(ScriptOf(map));
  const auto pass = Section(lines, "//Loading device with 'ispen' instruction.",
                            "// Loading devices with 'conld' or 'bypass' instruction.");
  const std::size_t n = d.blockCount;
  ASSERT_EQ(pass.size(), 4 * n + 10) << label;  // SIR e8, then the pass
  EXPECT_EQ(pass[1], "//Set the Read Protect bits. ");
  EXPECT_EQ(pass[2], "// Loading device with a 'fpgm' instruction. ");
  EXPECT_EQ(pass[3], "SIR 8 TDI (ea) ;");
  for (std::size_t i = 0; i < 2 * n + 1; ++i) {
    const Scan scan = Decode(pass[4 + 2 * i]);
    EXPECT_EQ(pass[5 + 2 * i], "RUNTEST 640 TCK;") << label;
    const std::string tail = i == 0   ? ") TDO (00000003) MASK (00000000) ;"
                             : i == 1 ? ") TDO (00000003) MASK (00000003) ;"
                                      : ") TDO (00000003) ;";
    EXPECT_EQ(scan.tail, tail) << label << " scan " << i;
    const unsigned block = i < 2 * n ? static_cast<unsigned>(i / 2) : static_cast<unsigned>(n - 1);
    const unsigned row = i < 2 * n && i % 2 == 0 ? 11 : 68;
    EXPECT_EQ(scan.address, 8192 * block + 32 * row + 3) << label << " scan " << i;
    const auto place = FuseOf(d, scan.address);
    ASSERT_TRUE(place.has_value());
    unsigned own = 0;
    for (unsigned b = 0; b < 8; ++b) own |= static_cast<unsigned>(map.fuses[place->fuse + b]) << b;
    EXPECT_EQ(scan.data, own & ~0x40U) << label << " scan " << i;
  }
  EXPECT_EQ(pass[4 + 4 * n], pass[4 + 4 * n - 2]) << label << ": the last scan repeated";
  EXPECT_EQ(pass[pass.size() - 4], "TIR 0 ;");
}

TEST(Xc9500Script, ReadProtectPassProgramsEachBlocksOwnByte) {
  for (const DeviceEntry& d : DeviceCatalogue) {
    if (d.family != DeviceFamily::XC9500) continue;
    CheckReadProtectPass(*RandomFuseMap(d, 6), std::string(d.name));
  }
  // This design has 0s in the bytes the pass used to send to rows 11 and 68.
  if (const auto map = testing::ReadRealJed("xc9536/cpc-ram512k-rc7.jed")) {
    CheckReadProtectPass(*map, "cpc-ram512k-rc7");
  }
}

TEST(Xc9500Script, FixedSectionsAndRunTests) {
  const std::pair<const char*, const char*> runTests[] = {
      {"XC9536", "RUNTEST 640 TCK;"},  {"XC9572", "RUNTEST 320 TCK;"},  {"XC95108", "RUNTEST 160 TCK;"},
      {"XC95144", "RUNTEST 160 TCK;"}, {"XC95216", "RUNTEST 160 TCK;"}, {"XC95288", "RUNTEST 160 TCK;"}};
  for (const auto& [name, runTest] : runTests) {
    const DeviceEntry& d = *FindDevice(name);
    const auto lines = CrLfLines(ScriptOf(*RandomFuseMap(d, 7)));
    EXPECT_EQ(d.programRunTest, runTest);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SIR 8 TDI (ee) ;"), 0) << name << ": no verify";
    const std::vector<std::string> opening(lines.begin() + 33, lines.begin() + 51);
    const std::vector<std::string> expected = {
        "// Loading devices with 'ispen' or 'bypass'  instruction.",
        "SIR 8 TDI (e8) ;",
        "// Loading devices with 'fbulk' instruction.",
        "SIR 8 TDI (ed) ;",
        "SDR 27 TDI (003ffffe) SMASK (07ffffff) ;",
        "RUNTEST 1300000 TCK;",
        "SDR 27 TDI (003ffffe) TDO (00000003) MASK (00000003) ;",
        "//wait",
        "SDR 27 TDI (007ffffe) ;",
        "RUNTEST 1300000 TCK;",
        "SDR 27 TDI (007ffffe) TDO (00000003) MASK (00000003) ;",
        "// Loading devices with 'conld' or 'bypass' instruction.",
        "SIR 8 TDI (f0) ;",
        "RUNTEST 100 TCK;",
        "// Loading devices with 'ispen' or 'bypass'  instruction.",
        "SIR 8 TDI (e8) ;",
        "// Loading device with 'fpgm' instruction.",
        "SIR 8 TDI (ea) ;",
    };
    EXPECT_EQ(opening, expected) << name;
    EXPECT_EQ(lines[24], std::string(d.positionLine)) << name;
  }
}

}  // namespace
}  // namespace marvolt
