// The fitter layout against the real fitter files, and read-back JED files
// that the reader takes back to the same fuses.
#include "device/fitter_jed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "fuse_fixtures.h"
#include "support/real_data.h"

namespace marvolt {
namespace {

// The digit-group sizes of every L field of a JED text, in order.
std::vector<std::vector<std::size_t>> FieldsOf(const std::string& text) {
  std::vector<std::vector<std::size_t>> fields;
  for (const std::string& line : testing::AnyLines(text)) {
    if (!line.starts_with("L")) continue;
    std::istringstream in(line.substr(0, line.find('*')));
    std::string word;
    in >> word;  // the address
    std::vector<std::size_t> groups;
    while (in >> word) groups.push_back(word.size());
    fields.push_back(groups);
  }
  return fields;
}

TEST(FitterJed, LayoutOfEveryRealFitterFile) {
  MARVOLT_NEEDS_REAL_DATA(std::filesystem::is_directory(testing::RealData()), testing::RealData());
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::RealData())) {
    if (entry.path().extension() != ".jed") continue;
    ++files;
    const auto map = testing::ReadRealJed(std::filesystem::relative(entry.path(), testing::RealData()));
    ASSERT_NE(map, nullptr) << entry.path();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(FieldsOf(text), FitterJedFields(*FindDevice(map->deviceName))) << entry.path();
  }
  EXPECT_GE(files, 25);
}

TEST(FitterJed, ReadBackFilesReadAsTheSameFuses) {
  std::uint32_t seed = 500;
  for (const DeviceEntry& d : DeviceCatalogue) {
    SCOPED_TRACE(std::string(d.name));
    const auto map = testing::RandomFuseMap(d, ++seed);
    const auto text = FormatReadBackJed(d, std::span(map->fuses).first(d.fuseCount));
    ASSERT_TRUE(text.has_value());
    const std::string head =
        "\x02QF" + std::to_string(d.fuseCount) + "*\nN DEVICE " + std::string(d.name) + "-READ*\nF0*\nL0000000 ";
    EXPECT_EQ(text->substr(0, head.size()), head);
    EXPECT_EQ(text->find('\r'), std::string::npos);
    ASSERT_GT(text->size(), 6U);
    EXPECT_EQ(text->at(text->size() - 6), '\x03');
    EXPECT_EQ(FieldsOf(*text), FitterJedFields(d));

    auto back = std::make_unique<FuseMap>();
    StringSink sink;
    ASSERT_TRUE(ReadJedText(*text, *back, sink)) << sink.text();
    std::string reason;
    EXPECT_TRUE(IsProgrammable(*back, &reason)) << reason;
    EXPECT_EQ(back->deviceName, d.name);
    EXPECT_TRUE(back->fuses == map->fuses);
    EXPECT_TRUE(back->rows == map->rows);
  }
  const std::vector<std::uint8_t> tooFew(100);
  EXPECT_FALSE(FormatReadBackJed(*FindDevice("XC9536XL"), tooFew).has_value());
}

}  // namespace
}  // namespace marvolt
