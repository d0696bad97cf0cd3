#include "svfgen/script_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "script_fixtures.h"

namespace marvolt {
namespace {

TEST(ScriptWriter, IntoAStreamWithOrWithoutOptions) {
  const auto map = testing::RandomFuseMap(*FindDevice("XC9536XL"), 11);
  std::ostringstream stream;
  ASSERT_TRUE(WriteProgrammingScript(stream, map->rows, map->fuses, "XC9536XL"));
  EXPECT_EQ(stream.str(), testing::ScriptOf(*map));
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(WriteProgrammingScript(broken, map->rows, map->fuses, "XC9536XL"));
  EXPECT_FALSE(WriteProgrammingScript(stream, map->rows, map->fuses, "XC9999"));

  const ScriptOptions options{.fast = true, .noProtect = true};
  std::ostringstream withOptions;
  ASSERT_TRUE(WriteProgrammingScript(withOptions, map->rows, map->fuses, "XC9536XL", options));
  EXPECT_EQ(withOptions.str(), testing::ScriptOf(*map, options));
  EXPECT_NE(withOptions.str(), stream.str());
}

}  // namespace
}  // namespace marvolt
