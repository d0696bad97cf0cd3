#include "jed/jed_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "device/device_catalogue.h"
#include "jed/jed_checksum.h"
#include "support/real_data.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;

// A file with STX and ETX, each on its own line, around the given fields.
std::string Framed(const std::string& fields) {
  return "Header line\n\x02\n" + fields +
         "\x03"
         "0000\n";
}

struct Read {
  bool ok;
  std::unique_ptr<FuseMap> map;
  std::string diagnostics;
};

Read ReadText(const std::string& text) {
  Read r{false, std::make_unique<FuseMap>(), {}};
  StringSink sink;
  r.ok = ReadJedText(text, *r.map, sink);
  r.diagnostics = sink.text();
  return r;
}

std::string Ones(std::size_t count) { return std::string(count, '1'); }

TEST(JedReader, FieldsAsFittersWriteThem) {
  const Read r = ReadText(Framed("QF216*\nN DEVICE XC9572XL-10-VQ64*\nL0000000 " + Ones(216) + "*\n"));
  ASSERT_TRUE(r.ok) << r.diagnostics;
  EXPECT_EQ(r.diagnostics, "");
  EXPECT_EQ(r.map->declaredFuseCount, 216);
  EXPECT_EQ(r.map->deviceName, "XC9572XL");
  // n = 2: the first two bytes of every row, nothing after them.
  for (std::size_t row = 0; row < kRowCount; ++row) {
    EXPECT_EQ(r.map->rows[row * kRowSize], 1);
    EXPECT_EQ(r.map->rows[row * kRowSize + 1], 1);
    EXPECT_EQ(r.map->rows[row * kRowSize + 2], 0);
  }
  EXPECT_EQ(r.map->fuses[215], 1);
  EXPECT_EQ(r.map->fuses[216], 0);
}

TEST(JedReader, RowsCutByTheDeclaredCount) {
  // 219 gives n = 2 as well; fuses 216-218 appear in no row.
  std::string data = Ones(219);
  data[2] = '0';  // row 1, byte 0
  const Read r = ReadText(Framed("QF219*\nL0000000 " + data + "*\n"));
  ASSERT_TRUE(r.ok) << r.diagnostics;
  EXPECT_EQ(r.map->rows[kRowSize], 0);
  EXPECT_EQ(r.map->rows[kRowSize + 1], 1);
  EXPECT_EQ(r.map->rows[107 * kRowSize + 1], 1);
  EXPECT_EQ(r.map->rows[107 * kRowSize + 2], 0);
  EXPECT_EQ(r.map->fuses[218], 1);
}

struct LineCase {
  const char* name;
  std::string text;
  std::int64_t count;
  std::string device;
};

TEST(JedReader, CountAndDeviceLines) {
  const LineCase cases[] = {
      {"STX QF on the opening line", "\x02QF216*\n\x03", 216, ""},
      {"blank before STX QF", " \x02QF216*\n\x03", 0, ""},
      {"QF on a line of its own", Framed("QF216*\n"), 216, ""},
      {"blank before QF", Framed(" QF216*\n"), 0, ""},
      {"QF without digits", Framed("QF*\n"), 0, ""},
      {"QF without a star", Framed("QF77\n"), 77, ""},
      {"non-digits count by the digit rule", Framed("QF1:*\n"), 20, ""},
      {"lower case name", Framed("N DEVICE xc95108-7-PC84*\n"), 0, "XC95108"},
      // A fitter writes the bare name when it was given no package.
      {"name without a dash ends at the star", Framed("N DEVICE XC9536*\n"), 0, "XC9536"},
      {"star before the dash", Framed("N DEVICE XC9572XL*-10\n"), 0, "XC9572XL"},
      {"any separator after DEVICE", Framed("N DEVICE_XC9536XL-5*\n"), 0, "XC9536XL"},
      {"CR LF line ends", Framed("QF23328*\r\nN DEVICE XC9536XL-10-VQ44*\r\n"), 23328, "XC9536XL"},
      {"other notes ignored", Framed("N VERSION P.20131013*\nQP44*\nF0*\nJ0 0*\n"), 0, ""},
  };
  for (const auto& c : cases) {
    const Read r = ReadText(c.text);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.diagnostics;
    EXPECT_EQ(r.map->declaredFuseCount, c.count) << c.name;
    EXPECT_EQ(r.map->deviceName, c.device) << c.name;
  }
}

TEST(JedReader, FuseListFields) {
  struct Case {
    const char* name;
    std::string fields;
    std::string expected;  // fuses 0..expected.size()-1 as digits
  };
  const Case cases[] = {
      {"blanks skipped", "QF20*\nL0000010 1 0 1*\n", "00000000001010000000"},
      {"no data", "QF20*\nL0000005 *\nL0000006*\n", "00000000000000000000"},
      {"continued over lines", "QF20*\nL0000002 11\n 0 1\t1\r\n\n1*\n", "00110111000000000000"},
      {"address alone on its line", "QF20*\nL0000004\n11*\n", "00001100000000000000"},
      {"text after the star ignored", "QF20*\nL0000000 1* 1111\nL0000001 01*\n", "10100000000000000000"},
  };
  for (const auto& c : cases) {
    const Read r = ReadText(Framed(c.fields));
    ASSERT_TRUE(r.ok) << c.name << ": " << r.diagnostics;
    std::string got;
    for (std::size_t i = 0; i < c.expected.size(); ++i) got.push_back(static_cast<char>('0' + r.map->fuses[i]));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(JedReader, LinesOfAnyLengthAreReadWhole) {
  const Read r = ReadText(Framed("QF5000*\nL0000000 " + Ones(5000) + "*\nN DEVICE XC9536XL-5*\n"));
  ASSERT_TRUE(r.ok) << r.diagnostics;
  EXPECT_EQ(r.map->fuses[4999], 1);
  EXPECT_EQ(r.map->deviceName, "XC9536XL");
}

struct RefusalCase {
  const char* name;
  std::string text;
  std::string reason;  // start of the text after "bad JED file: "
};

TEST(JedReader, RefusesDamagedFiles) {
  const std::string qf = "QF290304*\n";
  const RefusalCase cases[] = {
      {"empty file", "", "file ends before its ETX character"},
      {"truncated before ETX", "\x02QF216*\nN DEVICE XC9536*\nL0000000 0101*\n", "file ends before its ETX character"},
      {"L field open at the end", "\x02QF216*\nL0000000 0101", "L field not closed by '*'"},
      {"L field open over ETX", Framed("QF216*\nL0000000 0101\n"), "invalid character 0x03"},
      {"letter in L data", Framed("QF216*\nL0000000 01x1*\n"), "invalid character 0x78 in an L field (line 4)"},
      {"count above the fuse area", Framed("QF290305*\n"), "fuse count out of range"},
      {"count with forty digits", Framed("QF" + std::string(40, '9') + "*\n"), "fuse count out of range"},
      {"count falling below zero", Framed("QF" + std::string(40, '!') + "*\n"), "fuse count out of range"},
      {"address above the fuse area", Framed(qf + "L0290304 1*\n"), "fuse address out of range"},
      {"address with forty digits", Framed(qf + "L" + std::string(40, '9') + " 1*\n"), "fuse address out of range"},
      {"fuses running off the area", Framed(qf + "L0290303 11*\n"),
       "L field at line 4 runs past the declared fuse count 290304"},
      {"fuses running off the area, no count", Framed("L0290303 11*\n"), "fuse address 290304 out of range"},
      {"address beyond the count", Framed("QF216*\nL0000215 11*\n"),
       "L field at line 4 runs past the declared fuse count 216"},
      {"field over lines past the count", Framed("QF20*\nL0000010 1111111111\n1*\n"),
       "L field at line 4 runs past the declared fuse count 20"},
      {"count after the field", Framed("L0000215 11*\nQF216*\n"),
       "fuse address 216 beyond the declared fuse count 216"},
      {"CR line ends only",
       "\x02QF216*\rN DEVICE XC9536-10*\rL0000000 0101*\r\x03"
       "0000\r",
       "the line ends are CR only; convert them to LF or CR LF"},
      {"fuses without any count", Framed("L0000000 1*\n"), "fuse address 0 beyond the declared fuse count 0"},
      {"two QF fields", Framed("QF216*\nQF216*\n"), "more than one QF field (line 4)"},
      {"STX QF and QF", Framed("QF216*\n\x02QF216*\n"), "more than one QF field"},
      {"two DEVICE notes", Framed("N DEVICE XC9536-10*\nN DEVICE XC9536XL-10*\n"), "more than one DEVICE note"},
      {"checksum mismatch", Framed("QF16*\nL0000000 1000000000000001*\nC0082*\n"),
       "fuse checksum 0082 does not match the fuses (0081)"},
      {"malformed checksum", Framed("QF16*\nC00G1*\n"), "malformed C field"},
      {"checksum without star", Framed("QF16*\nC0000\n"), "malformed C field"},
  };
  for (const auto& c : cases) {
    const Read r = ReadText(c.text);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.diagnostics.rfind("bad JED file: " + c.reason, 0), 0U) << c.name << ": " << r.diagnostics;
    EXPECT_EQ(r.diagnostics.find('\n'), r.diagnostics.size() - 1) << c.name << ": one line";
    EXPECT_EQ(r.map->deviceName, "") << c.name;
    EXPECT_EQ(r.map->declaredFuseCount, 0) << c.name;
  }
}

TEST(JedReader, ChecksumMatchesAndMayBeAbsent) {
  // Fuses 0 and 15: bytes 0x01 and 0x80.
  const std::string fields = "QF16*\nL0000000 1000000000000001*\n";
  EXPECT_TRUE(ReadText(Framed(fields + "C0081*\n")).ok);
  EXPECT_TRUE(ReadText(Framed("QF8*\nL0000000 01111111*\nC00fe*\n")).ok);
  EXPECT_TRUE(ReadText(Framed(fields)).ok);
}

TEST(JedReader, FileThatCannotBeOpenedLeavesTheMapAlone) {
  auto map = std::make_unique<FuseMap>();
  map->declaredFuseCount = 42;
  map->deviceName = "KEEP";
  map->fuses[7] = 1;
  StringSink sink;
  EXPECT_FALSE(ReadJedFile("/nonexistent/dir/file.jed", *map, sink));
  EXPECT_EQ(sink.text(), "文件打开失败: No such file or directory\n");
  sink.clear();
  EXPECT_FALSE(ReadJedFile(fs::temp_directory_path().string(), *map, sink));  // a directory
  EXPECT_EQ(sink.text(), "文件打开失败: Is a directory\n");
  EXPECT_EQ(map->declaredFuseCount, 42);
  EXPECT_EQ(map->deviceName, "KEEP");
  EXPECT_EQ(map->fuses[7], 1);
}

// Every real fitter file reads whole: one QF equal to the device's fuse
// count, its checksum matched, a device the catalogue knows.
TEST(JedReader, RealFitterFiles) {
  const fs::path root = MARVOLT_REAL_TESTDATA;
  MARVOLT_NEEDS_REAL_DATA(fs::is_directory(root), root);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".jed") continue;
    ++files;
    auto map = std::make_unique<FuseMap>();
    StringSink sink;
    ASSERT_TRUE(ReadJedFile(entry.path().string(), *map, sink)) << entry.path() << ": " << sink.text();
    std::string device = entry.path().parent_path().filename().string();
    for (char& c : device) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(map->deviceName, device) << entry.path();
    std::string reason;
    EXPECT_TRUE(IsProgrammable(*map, &reason)) << entry.path() << ": " << reason;
  }
  EXPECT_GE(files, 25);
}

TEST(JedReader, RealFileDamaged) {
  const fs::path file = fs::path(MARVOLT_REAL_TESTDATA) / "xc9536" / "cpc-ram512k-rc7.jed";
  MARVOLT_NEEDS_REAL_DATA(fs::exists(file), file);
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  const std::size_t etx = text.find('\x03');
  EXPECT_FALSE(ReadText(text.substr(0, etx)).ok) << "cut before ETX";
  // Cut at the end of an L line: the fields read so far are whole.
  const std::size_t cut = text.rfind("\nL", etx / 2);
  const Read truncated = ReadText(text.substr(0, cut + 1));
  EXPECT_FALSE(truncated.ok);
  EXPECT_NE(truncated.diagnostics.find("ETX"), std::string::npos);

  std::string flipped = text;
  const std::size_t lastL = flipped.rfind("\nL");
  const std::size_t digit = flipped.find_first_of("01", flipped.find(' ', lastL));
  flipped[digit] = flipped[digit] == '0' ? '1' : '0';
  const Read bad = ReadText(flipped);
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.diagnostics.find("fuse checksum"), std::string::npos) << bad.diagnostics;
}

TEST(JedChecksum, PacksEightFusesLowFirst) {
  const std::uint8_t fuses[] = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(FuseChecksum(fuses), 0x81 + 0x03);
  EXPECT_EQ(TransmissionChecksum("\x02\x03"), 5);
}

}  // namespace
}  // namespace marvolt
