#include "sim/sim_options.h"

#include <gtest/gtest.h>

namespace marvolt::sim {
namespace {

TEST(SimOptionsTest, AcceptedSpecs) {
  SimOptions options;
  std::string error;
  ASSERT_TRUE(ParseSimSpec("sim", options, error)) << error;
  EXPECT_EQ(options.device->name, "XC9572XL");
  ASSERT_TRUE(ParseSimSpec("sim,nodevice", options, error)) << error;
  EXPECT_TRUE(options.noDevice);
  EXPECT_EQ(options.device->name, "XC9572XL");
  ASSERT_TRUE(ParseSimSpec("sim:XC95288,rev=1,idcode=XC9536,stuck=0+290303,unplug=7,silent=3,nocable,nosync",
                           options, error))
      << error;
  EXPECT_EQ(options.device->name, "XC95288");
  EXPECT_EQ(options.revision, 1);
  EXPECT_EQ(options.answerAs->name, "XC9536");
  EXPECT_EQ(options.stuckFuses, (std::vector<std::uint32_t>{0, 290303}));
  EXPECT_EQ(options.unplugAtWrite, 7u);
  EXPECT_EQ(options.silentFromReadBack, 3u);
  EXPECT_TRUE(options.noCable && options.noSync && !options.noDevice);
}

TEST(SimOptionsTest, RefusedSpecsSayWhy) {
  struct Case {
    const char* spec;
    const char* error;
  };
  const Case cases[] = {
      {"simulator", "not a sim cable spec: \"simulator\""},
      {"sim:xc9572xl", "unknown sim device \"xc9572xl\""},
      {"sim:", "unknown sim device \"\""},
      {"sim:nodevice", "unknown sim device \"nodevice\""},
      {"sim,unplug", "unknown sim option \"unplug\""},
      {"sim,fast", "unknown sim option \"fast\""},
      {"sim,rev=16", "rev=: \"16\" is not a revision from 0 to 15"},
      {"sim,rev=-1", "rev=: \"-1\" is not a revision from 0 to 15"},
      {"sim,unplug=0", "unplug=: \"0\" is not a count from 1 up"},
      {"sim,silent=3x", "silent=: \"3x\" is not a count from 1 up"},
      {"sim:XC9536XL,stuck=23328", "stuck=: fuse 23328 is beyond the XC9536XL's 23328 fuses"},
      {"sim,stuck=1++2", "stuck=: \"\" is not a fuse number"},
      {"sim,idcode=XC9999", "idcode=: unknown device \"XC9999\""},
      {"sim,nosync,nosync", "sim option \"nosync\" given twice"},
  };
  for (const Case& c : cases) {
    SimOptions options;
    std::string error;
    EXPECT_FALSE(ParseSimSpec(c.spec, options, error)) << c.spec;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.spec;
  }
  EXPECT_TRUE(IsSimSpec("sim:XC9536"));
  EXPECT_FALSE(IsSimSpec("ftdi:index=1"));
}

}  // namespace
}  // namespace marvolt::sim
