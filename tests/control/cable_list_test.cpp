// The cables of a command: ftdi:all, the same port named twice, a missing
// cable, on a bus the test lists itself (never the real USB bus).
#include "control/cable_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt {
namespace {

FtdiPortInfo Port(std::uint32_t index, std::uint16_t product, const char* chip, char channel, const char* serial,
                  const char* description) {
  FtdiPortInfo port;
  port.index = index;
  port.vendor_id = 0x0403;
  port.product_id = product;
  port.chip = chip;
  port.channel = channel;
  port.serial = serial;
  port.description = description;
  port.mpsse = true;
  return port;
}

// A bare FT2232H (both ports carry JTAG) and a Tigard (JTAG on B only).
PortLister Bus(bool readable = true) {
  return [readable](std::string_view spec, std::string& error, bool* busUnreadable) {
    if (spec.starts_with("sim")) return ListCablePorts(spec, error, busUnreadable);
    if (!readable) {
      if (busUnreadable != nullptr) *busUnreadable = true;
      return std::vector<FtdiPortInfo>{};
    }
    return std::vector<FtdiPortInfo>{Port(0, 0x6010, "FT2232H", 'A', "FT01", "Dual RS232-HS A"),
                                     Port(1, 0x6010, "FT2232H", 'B', "FT01", "Dual RS232-HS B"),
                                     Port(2, 0x6010, "FT2232H", 'A', "TG02", "Tigard V1.1 A"),
                                     Port(3, 0x6010, "FT2232H", 'B', "TG02", "Tigard V1.1 B")};
  };
}

TEST(CableListTest, NamesEachCableInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> specs;
  } cases[] = {
      {"none is ftdi", {}, {"ftdi"}},
      {"one as given, not looked for", {"ftdi:serial=NONE"}, {"ftdi:serial=NONE"}},
      {"ftdi:all: every port that carries JTAG",
       {"ftdi:all"},
       {"ftdi:serial=FT01", "ftdi:serial=FT01,channel=B", "ftdi:serial=TG02"}},
      {"equal sim specs are several cables",
       {"sim:XC9572XL", "sim:XC9572XL", "sim"},
       {"sim:XC9572XL", "sim:XC9572XL", "sim"}},
      {"mixed, in order", {"sim", "ftdi:index=3"}, {"sim", "ftdi:index=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<std::string>> listed = ListCables(c.given, Bus());
    ASSERT_TRUE(listed) << listed.refusal().text;
    EXPECT_EQ(*listed, c.specs);
  }
}

TEST(CableListTest, RefusesTheSamePortTwiceAndMissingCables) {
  struct Case {
    const char* name;
    std::vector<std::string> given;
    bool readable;
    RefusalKind kind;
    const char* text;
  } cases[] = {
      {"the same text",
       {"ftdi:index=0", "ftdi:index=0"},
       false,
       RefusalKind::Usage,
       "--cable ftdi:index=0 and --cable ftdi:index=0 name the same port"},
      {"a serial and an index of one port",
       {"ftdi:serial=TG02", "ftdi:index=3"},
       true,
       RefusalKind::Usage,
       "--cable ftdi:serial=TG02 and --cable ftdi:index=3 name the same port"},
      {"ftdi and the first port",
       {"ftdi", "ftdi:index=0"},
       true,
       RefusalKind::Usage,
       "--cable ftdi and --cable ftdi:index=0 name the same port"},
      {"ftdi:all and one of its ports",
       {"ftdi:all", "ftdi:serial=TG02"},
       true,
       RefusalKind::Usage,
       "--cable ftdi:serial=TG02 and --cable ftdi:serial=TG02 name the same port"},
      {"a serial not there",
       {"ftdi:index=0", "ftdi:serial=GONE"},
       true,
       RefusalKind::NoCable,
       "--cable ftdi:serial=GONE: no such cable is connected"},
      {"a virtual cable without a port",
       {"sim", "sim,nocable"},
       true,
       RefusalKind::NoCable,
       "--cable sim,nocable: no such cable is connected"},
      {"ftdi:all on a bus without cables", {"ftdi:all"}, false, RefusalKind::NoCable, "ftdi:all: No FTDI cable found"},
      {"a spec that names no cable", {"sim", "usb"}, true, RefusalKind::Usage, "unknown cable \"usb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::vector<std::string>> listed = ListCables(c.given, Bus(c.readable));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.refusal().kind, c.kind);
    EXPECT_TRUE(listed.refusal().text.starts_with(c.text)) << listed.refusal().text;
  }
  // An unreadable bus leaves different ftdi specs to their runs.
  EXPECT_TRUE(ListCables({"ftdi:index=0", "ftdi:serial=FT01"}, Bus(false)));
}

TEST(CableListTest, NumbersFilesBeforeTheirExtension) {
  EXPECT_EQ(NumberedPath("d.jed", 3), "d-3.jed");
  EXPECT_EQ(NumberedPath("out/trace", 1), "out/trace-1");
  EXPECT_EQ(NumberedPath("a.b/c.d.jed", 12), "a.b/c.d-12.jed");
  EXPECT_TRUE(SeveralCables({"ftdi:all"}));
  EXPECT_TRUE(SeveralCables({"sim", "sim"}));
  EXPECT_FALSE(SeveralCables({"sim"}));
  EXPECT_FALSE(SeveralCables({}));
}

}  // namespace
}  // namespace marvolt
