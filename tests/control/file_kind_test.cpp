#include "control/file_kind.h"

#include <gtest/gtest.h>

namespace marvolt {
namespace {

TEST(FileKindTest, KindIsDecidedByTheLastFourBytesCaseSensitive) {
  struct Case {
    const char* path;
    FileKind kind;
  } cases[] = {
      {"/home/u/cpld/top.jed", FileKind::Jed},
      {"/home/u/cpld/top.svf", FileKind::Svf},
      {"/home/u/cpld/TOP.JED", FileKind::Other},
      {"/home/u/cpld/top.Svf", FileKind::Other},
      {"/home/u/cpld/top.jed.bak", FileKind::Other},
      {".jed", FileKind::Jed},
      {"jed", FileKind::Other},
      {"", FileKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfPath(c.path), c.kind) << c.path;
}

TEST(FileKindTest, TitleDropsEverythingFromTheLastDotOfTheFinalComponent) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"/home/u/cpld/top.jed", "top"},
      {"/home/u/cpld/top.svf", "top"},
      {"/home/u/cpld.v2/top", "top"},
      {"/home/u/a.b.jed", "a.b"},
      {"/home/u/.svf", ""},
      {"/home/u/my design 烧写.jed", "my design 烧写"},
      {"top.JED", "top"},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleOfPath(c.path), c.title) << c.path;
}

}  // namespace
}  // namespace marvolt
