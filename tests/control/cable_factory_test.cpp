#include "control/cable_factory.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "control/exit_codes.h"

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

TEST(CableFactory, BoardAndChannelCombineWithTheOtherKeys) {
  struct Case {
    const char* spec;
    PortSelector::By by;
    const char* text;
    const char* board;
    std::optional<char> channel;
  } cases[] = {
      {"ftdi:serial=210249A8,board=digilent-hs2", PortSelector::By::Serial, "210249A8", "digilent-hs2", std::nullopt},
      {"ftdi:board=tigard", PortSelector::By::All, "", "tigard", std::nullopt},
      {"ftdi:desc=a,b,channel=B", PortSelector::By::Description, "a,b", "", 'B'},
      {"ftdi:channel=C,index=2", PortSelector::By::Index, "", "", 'C'},
  };
  for (const Case& c : cases) {
    const Result<CableSpec> spec = ParseCableSpec(c.spec);
    ASSERT_TRUE(spec) << c.spec << ": " << spec.refusal().text;
    EXPECT_EQ(spec->ftdi->by, c.by) << c.spec;
    EXPECT_EQ(spec->ftdi->text, c.text) << c.spec;
    EXPECT_EQ(spec->choice.board, c.board) << c.spec;
    EXPECT_EQ(spec->choice.channel, c.channel) << c.spec;
  }
  // Two ways to pick the ports, or a key twice, make no sense.
  for (const char* spec : {"ftdi:serial=A,index=1", "ftdi:board=tigard,board=tigard"}) {
    const Result<CableSpec> refused = ParseCableSpec(spec);
    ASSERT_FALSE(refused) << spec;
    EXPECT_EQ(ExitCodeOf(refused.refusal().kind), 64) << spec;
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
        Case{"ftdi:", "malformed cable spec \"ftdi:\""}, Case{"ftdi:index", "malformed cable spec \"ftdi:index\""},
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
