#include "util/diag.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt {
namespace {

TEST(DiagTest, PrintfFormatsShortAndLongText) {
  StringSink sink;
  Printf(sink, DiagKind::Info, "flush()");
  Printf(sink, DiagKind::Info, "%d FTDI devices found\n", 2);
  const std::string longWord(2000, 'x');
  Printf(sink, DiagKind::Error, "Unknown command in line: %s\n", longWord.c_str());
  EXPECT_EQ(sink.text(), "flush()2 FTDI devices found\nUnknown command in line: " + longWord + "\n");
}

}  // namespace
}  // namespace marvolt
