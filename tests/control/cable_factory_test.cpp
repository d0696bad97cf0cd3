#include "control/cable_factory.h"

#include <gtest/gtest.h>

#include <sstream>

namespace marvolt {
namespace {

TEST(CableFactory, FtdiSpecsSelectPorts) {
  struct Case {
    const char* spec;
    PortSelector::By by;
    std::uint32_t index;
    const char* text;
  };
  for (const Case& c :
       {Case{"ftdi", PortSelector::By::All, 0, ""}, Case{"ftdi:index=3", PortSelector::By::Index, 3, ""},
        Case{"ftdi:serial=FT5ABC", PortSelector::By::Serial, 0, "FT5ABC"},
        Case{"ftdi:desc=Dual RS232-HS", PortSelector::By::Description, 0, "Dual RS232-HS"},
        Case{"ftdi:desc=a=b,c", PortSelector::By::Description, 0, "a=b,c"}}) {
    std::string error;
    const std::optional<PortSelector> selector = ParseFtdiSpec(c.spec, error);
    ASSERT_TRUE(selector.has_value()) << c.spec << ": " << error;
    EXPECT_EQ(selector->by, c.by) << c.spec;
    EXPECT_EQ(selector->index, c.index) << c.spec;
    EXPECT_EQ(selector->text, c.text) << c.spec;
  }
}

TEST(CableFactory, MalformedSpecsAreRefusedWithAReason) {
  struct Case {
    const char* spec;
    const char* error;
  };
  for (const Case& c :
       {Case{"", "unknown cable \"\""}, Case{"usb", "unknown cable \"usb\""}, Case{"ftdix", "unknown cable \"ftdix\""},
        Case{"simx", "unknown cable \"simx\""},
        Case{"sim:XC9572XL,fast", "malformed cable spec \"sim:XC9572XL,fast\": unknown sim option \"fast\""},
        Case{"ftdi:", "malformed cable spec \"ftdi:\""},
        Case{"ftdi:index", "malformed cable spec \"ftdi:index\""},
        Case{"ftdi:index=", "malformed cable spec \"ftdi:index=\""},
        Case{"ftdi:index=-1", "malformed cable spec \"ftdi:index=-1\": the index must be a number"},
        Case{"ftdi:index=1x", "malformed cable spec \"ftdi:index=1x\": the index must be a number"},
        Case{"ftdi:index=99999999999", "malformed cable spec \"ftdi:index=99999999999\": the index"},
        Case{"ftdi:serial=", "malformed cable spec \"ftdi:serial=\""},
        Case{"ftdi:speed=5", "malformed cable spec \"ftdi:speed=5\": unknown option \"speed\""}}) {
    const CableOrError made = MakeCable(c.spec, nullptr);
    EXPECT_EQ(made.cable, nullptr) << c.spec;
    EXPECT_EQ(made.error.substr(0, std::string(c.error).size()), c.error) << c.spec;
  }
}

TEST(CableFactory, ARealCableRunsOnRealTimeAndCanBeTraced) {
  CableOrError made = MakeCable("ftdi:serial=X", nullptr);
  ASSERT_NE(made.cable, nullptr);
  EXPECT_NE(dynamic_cast<LibftdiPort*>(made.cable->device.get()), nullptr);
  EXPECT_NE(dynamic_cast<SteadyClock*>(made.cable->clock.get()), nullptr);
  EXPECT_EQ(&made.cable->port(), made.cable->device.get());

  std::ostringstream trace;
  made = MakeCable("ftdi", &trace);
  ASSERT_NE(made.cable, nullptr);
  EXPECT_EQ(&made.cable->port(), made.cable->trace.get());
}

TEST(CableFactory, TheVirtualCableRunsOnSimulatedTimeAndCanBeTraced) {
  CableOrError made = MakeCable("sim:XC9536,rev=1", nullptr);
  ASSERT_NE(made.cable, nullptr) << made.error;
  ASSERT_NE(made.cable->sim, nullptr);
  EXPECT_EQ(made.cable->device, nullptr);
  EXPECT_EQ(&made.cable->port(), &made.cable->sim->port());
  EXPECT_EQ(made.cable->clock.get(), &made.cable->sim->clock());
  EXPECT_EQ(made.cable->sim->cpld().device().name, "XC9536");
  EXPECT_EQ(made.cable->sim->cpld().revision(), 1);

  std::ostringstream trace;
  made = MakeCable("sim", &trace);
  ASSERT_NE(made.cable, nullptr);
  EXPECT_EQ(&made.cable->port(), made.cable->trace.get());
  EXPECT_EQ(made.cable->sim->cpld().device().name, "XC9572XL");
}

}  // namespace
}  // namespace marvolt
