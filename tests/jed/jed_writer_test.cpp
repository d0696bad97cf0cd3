#include "jed/jed_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "jed/jed_reader.h"

namespace marvolt {
namespace {

std::vector<std::uint8_t> RandomFuses(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> fuses(count);
  for (auto& fuse : fuses) fuse = static_cast<std::uint8_t>(random() & 1U);
  return fuses;
}

// Whatever the writer writes, the reader takes back unchanged: count, name,
// every fuse, and the rows cut from them.
TEST(JedWriter, RoundTripThroughTheReader) {
  struct Case {
    std::size_t count;
    std::size_t fieldLength;
    JedLineEnd lineEnd;
  };
  const Case cases[] = {{46656, 32, JedLineEnd::Lf}, {69984, 108, JedLineEnd::CrLf}, {290304, 2688, JedLineEnd::Lf}};
  std::uint32_t seed = 7;
  for (const auto& c : cases) {
    const auto fuses = RandomFuses(c.count, ++seed);
    const std::vector<std::size_t> lengths(c.count / c.fieldLength, c.fieldLength);
    const auto text = FormatJed(fuses, c.count, "XC9572XL-SIM", lengths, c.lineEnd);
    ASSERT_TRUE(text.has_value());
    auto map = std::make_unique<FuseMap>();
    StringSink sink;
    ASSERT_TRUE(ReadJedText(*text, *map, sink)) << sink.text();
    EXPECT_EQ(map->declaredFuseCount, static_cast<std::int64_t>(c.count));
    EXPECT_EQ(map->deviceName, "XC9572XL");
    EXPECT_TRUE(std::equal(fuses.begin(), fuses.end(), map->fuses.begin()));
    const std::size_t n = c.count / kRowCount;
    EXPECT_EQ(map->rows[107 * kRowSize + n - 1], fuses[108 * n - 1]);
  }
}

TEST(JedWriter, FitterLayout) {
  const std::vector<std::uint8_t> fuses = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
  JedDocument doc;
  doc.headerLines = {"Head", ""};
  doc.fuseCount = 12;
  doc.fieldsBeforeDevice = {"QP44", "F0"};
  doc.deviceNote = "XC9536XL-10-VQ44";
  doc.fieldsAfterDevice = {"N PPMAP 1 2"};
  doc.fuseFields = {{4, 4}, {2}};
  const auto text = FormatJed(doc, fuses);
  ASSERT_TRUE(text.has_value());
  // Fuses 10 and 11 are named by no field and count as 0 in the checksum:
  // bytes 0x0d and 0x03.
  const std::string body =
      "\x02QF12*\nQP44*\nF0*\nN DEVICE XC9536XL-10-VQ44*\nN PPMAP 1 2*\n"
      "L0000000 1011 0000*\nL0000008 11*\nC0010*\n\x03";
  std::uint32_t sum = 0;
  for (const char c : body) sum += static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%04X\n", sum & 0xffffU);
  EXPECT_EQ(*text, "Head\n\n" + body + tail);
}

TEST(JedWriter, RefusesFieldsPastTheFuses) {
  const std::vector<std::uint8_t> fuses(16, 0);
  const std::vector<std::size_t> tooMany = {8, 8, 8};
  EXPECT_FALSE(FormatJed(fuses, 24, "X", tooMany).has_value());
  EXPECT_FALSE(FormatJed(fuses, 16, "X", tooMany).has_value());
}

}  // namespace
}  // namespace marvolt
