// Every engine call that can fail answers true for done and false for not,
// and keeps why where the caller can ask. One row per call and outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "jtag/fake_port.h"
#include "jtag/jtag_cable.h"
#include "jtag/play_result.h"
#include "jtag/scan_builder.h"

namespace marvolt::testing {
namespace {

template <typename Result>
constexpr bool kIsBool = std::is_same_v<Result, bool>;
static_assert(kIsBool<decltype(std::declval<JtagCable&>().open_cable())>);
static_assert(kIsBool<decltype(std::declval<JtagCable&>().flush())>);
static_assert(kIsBool<decltype(std::declval<JtagCable&>().read_back_and_compare(true))>);
static_assert(kIsBool<decltype(std::declval<JtagCable&>().execute_sir(8, 0))>);
static_assert(kIsBool<decltype(std::declval<JtagCable&>().execute_ir(std::declval<const Scan&>()))>);
static_assert(kIsBool<decltype(std::declval<JtagCable&>().execute_sdr(std::declval<const Scan&>()))>);

// The numbers reach exit codes and traces; they stay as they are.
static_assert(static_cast<int>(PlayResult::Success) == 0 && static_cast<int>(PlayResult::NoCable) == 1 &&
              static_cast<int>(PlayResult::Failure) == 2 && static_cast<int>(PlayResult::Interrupted) == 3 &&
              static_cast<int>(PlayResult::Refused) == 4);

// Why a call failed, as the engine keeps it beside its diagnostics. Missing
// answers and refused scans keep nothing but their lines.
enum class Why { Nothing, NoPort, NoSync, WriteFailed, Mismatch };

Why WhyOf(const JtagCable& cable) {
  switch (cable.open_failure()) {
    case JtagCable::OpenFailure::NoPort:
      return Why::NoPort;
    case JtagCable::OpenFailure::NoSync:
      return Why::NoSync;
    default:
      break;
  }
  if (cable.write_failed()) return Why::WriteFailed;
  return cable.last_failure() ? Why::Mismatch : Why::Nothing;
}

struct Row {
  const char* name;
  std::function<void(FakePort&)> arrange;  // before the open
  bool open;                               // open first (and that must succeed)
  std::function<bool(JtagCable&, FakePort&)> call;
  bool result;
  Why why;
};

// An 8-bit compared scan whose answers the port gives as 0x00.
Scan Compared(const char* tdo) { return MakeScan(8, "00", tdo); }

const Row kRows[] = {
    {"open_cable", [](FakePort&) {}, false, [](JtagCable& c, FakePort&) { return c.open_cable(); }, true, Why::Nothing},
    {"open_cable without a port", [](FakePort& p) { p.device_count = 0; }, false,
     [](JtagCable& c, FakePort&) { return c.open_cable(); }, false, Why::NoPort},
    {"open_cable without an answer", [](FakePort& p) { p.sync_reply = Bytes{}; }, false,
     [](JtagCable& c, FakePort&) { return c.open_cable(); }, false, Why::NoSync},
    {"flush", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort&) {
       c.reset_tap();
       return c.flush();
     },
     true, Why::Nothing},
    {"flush with a failed write", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort& p) {
       p.fail_write_at = static_cast<int>(p.writes.size());
       c.reset_tap();
       return c.flush();
     },
     false, Why::WriteFailed},
    {"read_back_and_compare with nothing pending", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort&) { return c.read_back_and_compare(true); }, true, Why::Nothing},
    {"read_back_and_compare that matches", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort&) { return c.execute_sdr(Compared("00")) && c.read_back_and_compare(true); }, true,
     Why::Nothing},
    {"read_back_and_compare with a mismatch", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort&) { return c.execute_sdr(Compared("5a")) && c.read_back_and_compare(true); }, false,
     Why::Mismatch},
    {"read_back_and_compare without answers", [](FakePort& p) { p.swallow_answers = true; }, true,
     [](JtagCable& c, FakePort&) { return c.execute_sdr(Compared("00")) && c.read_back_and_compare(true); }, false,
     Why::Nothing},
    {"execute_sir", [](FakePort&) {}, true, [](JtagCable& c, FakePort&) { return c.execute_sir(8, 0xFF); }, true,
     Why::Nothing},
    {"execute_sir too short", [](FakePort&) {}, true, [](JtagCable& c, FakePort&) { return c.execute_sir(7, 0x7F); },
     false, Why::Nothing},
    {"execute_ir", [](FakePort&) {}, true, [](JtagCable& c, FakePort&) { return c.execute_ir(MakeScan(8, "ff")); },
     true, Why::Nothing},
    {"execute_ir too long", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort&) {
       const std::uint32_t bits = JtagCable::kMaxIrScanBits + 1;
       return c.execute_ir(MakeScan(bits, std::string((bits + 3) / 4, 'f')));
     },
     false, Why::Nothing},
    {"execute_sdr", [](FakePort&) {}, true, [](JtagCable& c, FakePort&) { return c.execute_sdr(MakeScan(8, "00")); },
     true, Why::Nothing},
    {"execute_sdr whose own read-back fails", [](FakePort& p) { p.tdo_source = [] { return std::uint8_t{0xFF}; }; },
     true,
     [](JtagCable& c, FakePort&) {
       return c.execute_sdr(MakeScan(1025, std::string(258, '0'), std::string(258, '0')));
     },
     false, Why::Mismatch},
    {"execute_sdr with a failed write", [](FakePort&) {}, true,
     [](JtagCable& c, FakePort& p) {
       p.fail_write_at = static_cast<int>(p.writes.size());
       return c.execute_sdr(MakeScan(2048, std::string(512, '0')));
     },
     false, Why::WriteFailed},
};

TEST(ResultConventionTest, EachCallIsTrueWhenDoneAndFalseWithItsReasonWhenNot) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    FakePort port;
    ManualClock clock;
    StringSink sink;
    JtagCable cable(port, clock, sink);
    row.arrange(port);
    if (row.open) {
      ASSERT_TRUE(cable.open_cable()) << sink.text();
    }
    EXPECT_EQ(row.call(cable, port), row.result) << sink.text();
    EXPECT_EQ(WhyOf(cable), row.why);
  }
}

}  // namespace
}  // namespace marvolt::testing
