// The fitter layout against the real fitter files, and read-back JED files
// that the reader takes back to the same fuses.
#include "device/fitter_jed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "fuse_fixtures.h"
#include "support/real_data.h"
#include "support/real_usercodes.h"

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

// Every real file reads as its design's name; and each bit's fuse is where
// the device notes put it (bit 31: row 6, column 0, bit 7; bit 0: row 7,
// column 7, bit 6).
TEST(FitterJed, UsercodeOfEveryRealFitterFileIsItsDesignsName) {
  MARVOLT_NEEDS_REAL_DATA(std::filesystem::is_directory(testing::RealData()), testing::RealData());
  std::size_t files = 0;
  for (const testing::RealUsercode& real : testing::kRealUsercodes) {
    SCOPED_TRACE(real.file);
    const auto map = testing::ReadRealJed(real.file);
    MARVOLT_NEEDS_REAL_DATA(map != nullptr, real.file);
    ++files;
    const DeviceEntry& device = *FindDevice(map->deviceName);
    EXPECT_EQ(device.name, std::string_view(real.device));
    const std::uint32_t value = UsercodeOfFuses(device, map->fuses);
    EXPECT_EQ(value, real.usercode) << std::hex << value;
    const char text[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
    EXPECT_EQ(std::string(text, 4), real.text);
  }
  // The table holds every fitter file there is.
  std::size_t jeds = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::RealData())) {
    jeds += entry.path().extension() == ".jed" ? 1 : 0;
  }
  EXPECT_EQ(files, jeds);

  for (const DeviceEntry& d : DeviceCatalogue) {
    SCOPED_TRACE(std::string(d.name));
    // XL rows are 108n fuses, each column 8n; XC9500 block 0 rows 108, columns 8.
    const bool xl = d.family == DeviceFamily::XC9500XL;
    const std::size_t row = xl ? 108 * std::size_t{d.blockCount} : 108;
    const std::size_t column = xl ? 8 * std::size_t{d.blockCount} : 8;
    EXPECT_EQ(UsercodeFuse(d, 31), 6 * row + 0 * column + 7);
    EXPECT_EQ(UsercodeFuse(d, 16), 6 * row + 7 * column + 6);
    EXPECT_EQ(UsercodeFuse(d, 15), 7 * row + 0 * column + 7);
    EXPECT_EQ(UsercodeFuse(d, 0), 7 * row + 7 * column + 6);
  }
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
