// Cable open, the command queue and the read-back, against the fake port.
#include "jtag/jtag_cable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jtag/fake_port.h"
#include "jtag/scan_builder.h"

namespace marvolt::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOpenLines =
    "Checking for FTDI devices...\n"
    "1 FTDI devices found - the count includes individual ports on a single chip\n"
    "Assume first device has the MPSSE and open it...\n"
    "Device: Dual RS232-HS\nSerial: FT5ABC\n"
    "Hi-speed device (ftx232H, FT2232H or FT4232H) detected\n"
    "Configuring port for MPSSE use...\n";

class CableTest : public ::testing::Test {
 protected:
  void Open() {
    ASSERT_TRUE(cable.open_cable()) << sink.text();
    sink.clear();
  }
  // Queues `n` single-byte commands.
  void QueueFiller(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t loopback_off = 0x85;
      cable.queue_command(&loopback_off, 1);
    }
  }

  FakePort port;
  ManualClock clock;
  StringSink sink;
  JtagCable cable{port, clock, sink};
};

TEST_F(CableTest, OpenConfiguresSynchronisesAndSetsUpThePins) {
  port.stale_input = {1, 2, 3};
  ASSERT_TRUE(cable.open_cable());
  EXPECT_EQ(sink.text(), kOpenLines);
  EXPECT_EQ(port.calls,
            (std::vector<std::string>{"CreateDeviceInfoList", "Open 0", "GetDeviceInfo", "ResetDevice", "Read 3",
                                      "SetUSBParameters 65536 65535", "SetChars 0000", "SetTimeouts 0 5000",
                                      "SetLatencyTimer 16", "SetBitMode 0 0", "SetBitMode 0 2", "Write 1", "Read 2",
                                      "Write 3", "Write 3", "Write 3", "Write 3", "Write 1"}));
  ASSERT_EQ(port.writes.size(), kOpenWrites);
  EXPECT_EQ(Hex(port.writes[0]), "AA");
  EXPECT_EQ(Hex(port.writes[1]), "8A 97 8D");
  EXPECT_EQ(Hex(port.writes[2]), "80 E0 EB");
  EXPECT_EQ(Hex(port.writes[3]), "82 00 00");
  EXPECT_EQ(Hex(port.writes[4]), "86 1D 00");
  EXPECT_EQ(Hex(port.writes[5]), "85");
  EXPECT_EQ(clock.slept(), 50ms);
  EXPECT_EQ(cable.tck_hz(), 1e6);
  EXPECT_TRUE(cable.is_open());
}

TEST_F(CableTest, OpenFindsTheSynchronisationAnswerAmongOtherBytes) {
  port.sync_reply = Bytes{0x12, 0x34, 0xFA, 0xAA};
  EXPECT_TRUE(cable.open_cable()) << sink.text();
}

struct OpenFailure {
  const char* name;
  std::function<void(FakePort&)> setup;
  const char* tail;  // printed after "Checking for FTDI devices...\n"
  bool closes_port;
  // What a front end is told: a port that does not answer is no missing cable.
  JtagCable::OpenFailure kind;
};

class OpenFailureTest : public CableTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, ReportsAndLeavesNothingOpen) {
  GetParam().setup(port);
  EXPECT_FALSE(cable.open_cable());
  EXPECT_EQ(sink.text(), std::string("Checking for FTDI devices...\n") + GetParam().tail);
  EXPECT_FALSE(cable.is_open());
  EXPECT_EQ(!port.calls.empty() && port.calls.back() == "Close", GetParam().closes_port);
  EXPECT_EQ(cable.open_failure(), GetParam().kind);
  // The next open that succeeds leaves no failure behind.
  port.list_status = port.open_status = port.info_status = port.config_status = kFtOk;
  port.device_count = 1;
  port.sync_reply.reset();
  ASSERT_TRUE(cable.open_cable());
  EXPECT_EQ(cable.open_failure(), JtagCable::OpenFailure::None);
}

constexpr const char* kFoundLines =
    "1 FTDI devices found - the count includes individual ports on a single chip\n"
    "Assume first device has the MPSSE and open it...\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"ListFails", [](FakePort& p) { p.list_status = kFtIoError; },
                    "Error in getting the number of devices\n", false, JtagCable::OpenFailure::NoPort},
        OpenFailure{"NoDevice", [](FakePort& p) { p.device_count = 0; }, "There are no FTDI devices installed\n", false,
                    JtagCable::OpenFailure::NoPort},
        OpenFailure{"OpenFails", [](FakePort& p) { p.open_status = kFtDeviceNotOpened; },
                    "1 FTDI devices found - the count includes individual ports on a single chip\n"
                    "Assume first device has the MPSSE and open it...\n"
                    "Open Failed with error 3\nIf runing on Linux then try <rmmod ftdi_sio> first\n",
                    false, JtagCable::OpenFailure::NoPort},
        // The configuration is still made; the statuses are OR-ed: 4 | 1.
        OpenFailure{"InfoAndConfigFail",
                    [](FakePort& p) {
                      p.info_status = kFtIoError;
                      p.config_status = kFtInvalidHandle;
                    },
                    "1 FTDI devices found - the count includes individual ports on a single chip\n"
                    "Assume first device has the MPSSE and open it...\n"
                    "FT_GetDeviceType FAILED!\nConfiguring port for MPSSE use...\nError in initializing the MPSSE 5\n",
                    true, JtagCable::OpenFailure::Configuration},
        OpenFailure{"NoSyncAnswer", [](FakePort& p) { p.sync_reply = Bytes{}; },
                    "1 FTDI devices found - the count includes individual ports on a single chip\n"
                    "Assume first device has the MPSSE and open it...\n"
                    "Device: Dual RS232-HS\nSerial: FT5ABC\n"
                    "Hi-speed device (ftx232H, FT2232H or FT4232H) detected\n"
                    "Configuring port for MPSSE use...\nError in synchronizing the MPSSE\n",
                    true, JtagCable::OpenFailure::NoSync},
        OpenFailure{"HalfSyncAnswer", [](FakePort& p) { p.sync_reply = Bytes{0xFA}; },
                    "1 FTDI devices found - the count includes individual ports on a single chip\n"
                    "Assume first device has the MPSSE and open it...\n"
                    "Device: Dual RS232-HS\nSerial: FT5ABC\n"
                    "Hi-speed device (ftx232H, FT2232H or FT4232H) detected\n"
                    "Configuring port for MPSSE use...\nError in synchronizing the MPSSE\n",
                    true, JtagCable::OpenFailure::NoSync}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CableTest, SynchronisationWaitEndsAfterOneSecond) {
  port.sync_reply = Bytes{};
  EXPECT_FALSE(cable.open_cable());
  EXPECT_GE(clock.Now(), 1050ms);
  EXPECT_LT(clock.Now(), 1100ms);
}

TEST_F(CableTest, FT232HAndDualPortOpenTheFirstPort) {
  port.device_type = kFtDevice232H;
  port.device_count = 2;
  ASSERT_TRUE(cable.open_cable());
  EXPECT_NE(sink.text().find("2 FTDI devices found"), std::string::npos);
  EXPECT_EQ(sink.text().find("Hi-speed"), std::string::npos);
  EXPECT_EQ(port.calls[1], "Open 0");
}

TEST_F(CableTest, ASecondOpenClosesTheFirst) {
  Open();
  port.calls.clear();
  Open();
  ASSERT_GE(port.calls.size(), 2U);
  EXPECT_EQ(port.calls[0], "Close");
  EXPECT_EQ(port.calls[1], "CreateDeviceInfoList");
}

TEST_F(CableTest, QueueWritesOnlyPast128Bytes) {
  Open();
  QueueFiller(128);
  EXPECT_TRUE(port.run_writes().empty());
  EXPECT_TRUE(cable.flush());
  ASSERT_EQ(port.run_writes().size(), 1U);

  QueueFiller(126);
  const std::uint8_t clocks[] = {0x8F, 0x00, 0x00};
  sink.clear();
  cable.queue_command(clocks, 3);
  ASSERT_EQ(port.run_writes().size(), 2U);
  EXPECT_EQ(port.run_writes()[1].size(), 129U);
  EXPECT_EQ(sink.text(), "flush()\n命令开始wr_ptr=0,wr_buf_ptr=129,written=129命令结束\n");
}

TEST_F(CableTest, FlushWritesTheRestOfAShortWrite) {
  Open();
  port.max_taken = 50;
  QueueFiller(120);
  EXPECT_TRUE(cable.flush());
  ASSERT_EQ(port.run_writes().size(), 3U);
  EXPECT_EQ(sink.text(),
            "flush()"
            "\n命令开始wr_ptr=0,wr_buf_ptr=120,written=50命令结束\n"
            "\n命令开始wr_ptr=50,wr_buf_ptr=120,written=50命令结束\n"
            "\n命令开始wr_ptr=100,wr_buf_ptr=120,written=20命令结束\n");
  sink.clear();
  EXPECT_TRUE(cable.flush());
  EXPECT_EQ(sink.text(), "flush()");
}

TEST_F(CableTest, WritesTakingNothingAreTriedAHundredTimes) {
  Open();
  port.empty_write_at = static_cast<int>(kOpenWrites);
  port.empty_write_calls = 99;
  QueueFiller(10);
  EXPECT_TRUE(cable.flush());
  EXPECT_EQ(port.run_bytes().size(), 10U);

  port.empty_write_at = static_cast<int>(port.writes.size());
  port.empty_write_calls = 100;
  QueueFiller(10);
  EXPECT_FALSE(cable.flush());
  EXPECT_TRUE(cable.write_failed());
  EXPECT_NE(sink.text().find("written=0命令结束\n\n命令开始wr_ptr=0,wr_buf_ptr=10,返回错误"), std::string::npos);
}

TEST_F(CableTest, AFailedWriteEmptiesTheQueueAndStopsAllLaterWrites) {
  Open();
  port.fail_write_at = static_cast<int>(kOpenWrites);
  QueueFiller(10);
  EXPECT_FALSE(cable.flush());
  EXPECT_EQ(sink.text(), "flush()\n命令开始wr_ptr=0,wr_buf_ptr=10,返回错误");
  const std::size_t writes = port.writes.size();
  QueueFiller(200);
  EXPECT_FALSE(cable.flush());
  EXPECT_EQ(port.writes.size(), writes);
  // The next open starts afresh.
  Open();
  QueueFiller(3);
  EXPECT_TRUE(cable.flush());
  EXPECT_FALSE(cable.write_failed());
}

// Pending answers from 127 to 129 bytes: a 1009-bit scan with TDO leaves
// 127 answers pending; each 1-bit scan with TDO adds one.
TEST_F(CableTest, ReadBackWaitsFor128PendingAnswers) {
  Open();
  EXPECT_TRUE(cable.read_back_and_compare(true));
  EXPECT_TRUE(port.run_writes().empty());

  const Scan long_scan = MakeScan(1009, std::string(254, '0'), std::string(254, '0'));
  EXPECT_TRUE(cable.execute_sdr(long_scan));
  EXPECT_EQ(cable.pending_read_count(), 127U);
  EXPECT_TRUE(cable.read_back_and_compare(false));
  EXPECT_EQ(cable.pending_read_count(), 127U);
  port.calls.clear();

  EXPECT_TRUE(cable.execute_sdr(MakeScan(1, "0", "0")));
  EXPECT_EQ(cable.pending_read_count(), 0U);
  // The queue (the long scan's last bit and exit, this scan's entry and
  // bit) goes out, then all 128 answers are read at once.
  EXPECT_EQ(port.calls, (std::vector<std::string>{"Write 12", "Read 128"}));
  EXPECT_EQ(port.waiting(), 0U);
}

TEST_F(CableTest, MismatchReportsTheFirstDifferingByteAndDumps) {
  Open();
  port.tdo = {0x11, 0x22, 0x34, 0x44, 0x80};
  const Scan scan = MakeScan(33, "0000000000", "0044332211", "00ffffffff", 17);
  EXPECT_TRUE(cable.execute_sdr(scan));
  sink.clear();
  EXPECT_FALSE(cable.read_back_and_compare(true));
  const std::string text = sink.text();
  EXPECT_NE(text.find("compare TDO failed at 2\n"
                      "Expect buffer:\n 11 22 33 44 00\n"
                      "Compare buffer:\n 11 22 34 44 80\n"
                      "Mask buffer:\n FF FF FF FF 00\n"),
            std::string::npos)
      << text;
  // The failure names its scan and the bits that differ.
  ASSERT_TRUE(cable.last_failure());
  const CheckFailure& failure = *cable.last_failure();
  EXPECT_EQ(failure.line, 17U);
  EXPECT_FALSE(failure.instruction);
  EXPECT_EQ(failure.scan_bits, 33U);
  EXPECT_EQ(failure.first_bit, 16U);
  EXPECT_EQ(failure.bit_count, 8U);
  EXPECT_EQ(failure.differing_bit, 16U);  // 0x33 against 0x34: bits 0 to 2 of the byte
  EXPECT_EQ(failure.expected, 0x33);
  EXPECT_EQ(failure.actual, 0x34);
  EXPECT_EQ(failure.mask, 0xFF);
  EXPECT_EQ(cable.pending_read_count(), 0U);
}

TEST_F(CableTest, DifferencesUnderAZeroMaskPass) {
  Open();
  port.tdo = {0xF0, 0x80};
  EXPECT_TRUE(cable.execute_sdr(MakeScan(9, "000", "00f", "00f")));
  EXPECT_FALSE(cable.read_back_and_compare(true));
  port.tdo = {0xFF, 0x80};  // low nibble right, the rest masked off
  EXPECT_TRUE(cable.execute_sdr(MakeScan(9, "000", "00f", "00f")));
  EXPECT_TRUE(cable.read_back_and_compare(true));
}

struct MissingAnswers {
  const char* name;
  std::function<void(FakePort&)> setup;
  const char* line;
  Clock::Duration at_least;
};

class MissingAnswersTest : public CableTest, public ::testing::WithParamInterface<MissingAnswers> {};

TEST_P(MissingAnswersTest, ReadBackGivesUpAndFails) {
  Open();
  EXPECT_TRUE(cable.execute_sdr(MakeScan(16, "0000", "0000")));
  GetParam().setup(port);
  const Clock::Duration start = clock.Now();
  EXPECT_FALSE(cable.read_back_and_compare(true));
  EXPECT_NE(sink.text().find(GetParam().line), std::string::npos) << sink.text();
  EXPECT_GE(clock.Now() - start, GetParam().at_least);
  EXPECT_EQ(cable.pending_read_count(), 0U);
  EXPECT_FALSE(cable.last_failure());
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingAnswersTest,
                         ::testing::Values(MissingAnswers{"NeverArrive", [](FakePort& p) { p.swallow_answers = true; },
                                                          "oops.. expect 3 bytes read but got 0\n", 5s},
                                           MissingAnswers{"StatusKeepsFailing",
                                                          [](FakePort& p) {
                                                            p.fail_status_at = p.status_polls;
                                                            p.fail_status_calls = 1000;
                                                          },
                                                          "oops.. expect 3 bytes read but got 0\n", 1280ms},
                                           MissingAnswers{"ShortRead", [](FakePort& p) { p.short_read = 1; },
                                                          "oops.. expect 3 bytes read but got 2\n", 0s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CableTest, AnswerWaitAllowsForTheClocksQueued) {
  Open();
  cable.clock_tck(10'000'000);  // 10 s at 1 MHz
  EXPECT_TRUE(cable.execute_sdr(MakeScan(8, "00", "00")));
  port.swallow_answers = true;
  EXPECT_TRUE(cable.execute_sdr(MakeScan(8, "00", "00")));
  const Clock::Duration start = clock.Now();
  EXPECT_FALSE(cable.read_back_and_compare(true));
  EXPECT_GE(clock.Now() - start, 15s);
  EXPECT_LT(clock.Now() - start, 16s);
}

struct ClockCase {
  std::uint64_t clocks;
  const char* bytes;
  bool pauses;
};

class ClockTest : public CableTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, ClocksWithFewestCommands) {
  Open();
  const Clock::Duration slept = clock.slept();
  cable.clock_tck(GetParam().clocks);
  EXPECT_TRUE(cable.flush());
  EXPECT_EQ(Hex(port.run_bytes()), GetParam().bytes);
  EXPECT_EQ(clock.slept() - slept, GetParam().pauses ? 100ms : 0ms);
  // A long wait is written at once, before anything else is queued.
  if (GetParam().pauses) {
    EXPECT_EQ(port.run_writes().size(), 1U);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockTest,
                         ::testing::Values(ClockCase{200000, "8F A7 61", false},
                                           ClockCase{1300000, "8F FF FF 8F FF FF 8F C3 7A", true},
                                           ClockCase{10, "8F 00 00 8E 01", false}, ClockCase{8, "8E 07", false},
                                           ClockCase{9, "8F 00 00 8E 00", false}, ClockCase{524288, "8F FF FF", false},
                                           ClockCase{1, "8E 00", false}, ClockCase{0, "", false}));

TEST_F(CableTest, DivisorIsQueuedAndTracked) {
  Open();
  cable.set_tck_divisor(0x3B);
  EXPECT_TRUE(cable.flush());
  EXPECT_EQ(Hex(port.run_bytes()), "86 3B 00");
  EXPECT_DOUBLE_EQ(cable.tck_hz(), 500000.0);
  Open();
  EXPECT_DOUBLE_EQ(cable.tck_hz(), 1e6);
}

}  // namespace
}  // namespace marvolt::testing
