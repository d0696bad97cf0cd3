#include "jtag/tracing_port.h"

#include <gtest/gtest.h>

#include <sstream>

#include "jtag/fake_port.h"
#include "jtag/jtag_cable.h"
#include "jtag/scan_builder.h"

namespace marvolt::testing {
namespace {

TEST(TracingPort, RecordsOnlyTheOperationsThatMoveBytes) {
  FakePort inner;
  std::ostringstream trace;
  TracingPort port(inner, trace);
  ManualClock clock;
  NullSink sink;
  JtagCable cable(port, clock, sink);
  inner.tdo = {0x93, 0x40, 0x60, 0xF2, 0x80};
  ASSERT_TRUE(cable.open_cable());
  EXPECT_TRUE(cable.execute_sdr(MakeScan(32, "00000000", "f9604093", "0fffffff")));
  EXPECT_TRUE(cable.read_back_and_compare(true));
  inner.fail_write_at = static_cast<int>(inner.writes.size());
  EXPECT_TRUE(cable.execute_sir(8, 0xFF));
  EXPECT_FALSE(cable.flush());
  cable.close_cable();
  EXPECT_EQ(trace.str(),
            "open\nwrite aa\nread faaa\nwrite 8a978d\nwrite 80e0eb\nwrite 820000\nwrite 861d00\nwrite 85\n"
            "write 4b02013902000000003b06006b00034b0101\nread 934060f280\nwrite-error\nclose\n");
}

}  // namespace
}  // namespace marvolt::testing
