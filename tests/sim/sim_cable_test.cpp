#include "sim/sim_cable.h"

#include <gtest/gtest.h>

#include <csignal>

namespace marvolt::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

SimOptions Parse(const char* spec) {
  SimOptions options;
  std::string error;
  EXPECT_TRUE(ParseSimSpec(spec, options, error)) << error;
  return options;
}

FtStatus Send(FtdiPort& port, const Bytes& bytes) {
  std::uint32_t written = 0;
  return port.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
}

Bytes ReadAll(FtdiPort& port) {
  std::uint32_t waiting = 0;
  port.GetQueueStatus(waiting);
  Bytes bytes(waiting);
  std::uint32_t read = 0;
  if (waiting > 0) port.Read(bytes.data(), waiting, read);
  return bytes;
}

void OpenAndSetUp(FtdiPort& port) {
  ASSERT_EQ(port.Open(0), kFtOk);
  port.SetLatencyTimer(16);
  port.SetBitMode(0, 2);
  Send(port, {0xaa});
  ASSERT_EQ(ReadAll(port), (Bytes{0xfa, 0xaa}));
  Send(port, {0x8a, 0x97, 0x8d, 0x80, 0xe0, 0xeb, 0x82, 0x00, 0x00, 0x86, 0x1d, 0x00, 0x85});
}

TEST(SimCableTest, FiguresAndTheEstimateOfRealTime) {
  SimCable cable(Parse("sim:XC9536XL"));
  OpenAndSetUp(cable.port());
  // Reset, IDCODE: 4B 02 07, 4B 00 00, then shift 32 bits with TDO.
  Send(cable.port(),
       {0x4b, 0x05, 0x1f, 0x4b, 0x02, 0x01, 0x39, 0x02, 0x00, 0,    0,    0,    0x3b, 0x06,
        0x00, 0x6b, 0x00, 0x03, 0x4b, 0x01, 0x01, 0x86, 0x3b, 0x00, 0x8f, 0x9f, 0x0f});  // then 32000 clocks at 500 kHz
  EXPECT_EQ(ReadAll(cable.port()), (Bytes{0x93, 0x20, 0x60, 0x12, 0x00}));  // 09602093: 3 bytes, 7 bits on top, bit 31
  cable.clock().SleepFor(std::chrono::milliseconds(50));

  const SimFigures figures = cable.Figures();
  EXPECT_EQ(figures.cable.writeCalls, 3u);
  EXPECT_EQ(figures.cable.readBacks, 2u);
  EXPECT_EQ(figures.cable.tckCycles, 6u + 3 + 32 + 2 + 32000);
  const auto tck = std::chrono::nanoseconds(43'000 + 64'000'000);  // 43 cycles at 1 MHz, 32000 at 500 kHz
  EXPECT_EQ(figures.tckTime, tck);
  EXPECT_EQ(figures.estimated, tck + 3 * kUsbPacketCost + std::chrono::milliseconds(2 * 16 + 50));

  StringSink sink;
  cable.PrintFigures(sink);
  EXPECT_NE(sink.text().find("  TCK cycles: 32043 (43 at 1 MHz, 32000 at 500 kHz), 0.064 s\n"), std::string::npos)
      << sink.text();
  EXPECT_NE(sink.text().find("  Device-side errors: 0\n"), std::string::npos);
  EXPECT_NE(sink.text().find("Estimated time on real hardware: 0.15 s"), std::string::npos) << sink.text();
  EXPECT_EQ(cable.Verdict(PlayResult::Success, sink), PlayResult::Success);
}

// Hand-worked: packets of 512 bytes out, 510 answer bytes in, 125 us each;
// the latency timer for answers no send-immediate pushed out.
TEST(SimCableTest, TheCostModelChargesPacketsAndTheLatencyTimer) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  SimCable cable(Parse("sim:XC9536XL"));
  OpenAndSetUp(cable.port());  // two one-packet writes; the synchronisation answer waits for the timer
  Bytes out = {0x19, 0xfd, 0x01};
  out.resize(513, 0);  // 510 bytes out: 513 bytes, two packets
  Send(cable.port(), out);
  Bytes in = {0x39, 0xfe, 0x01};
  in.resize(3 + 511, 0);
  in.push_back(0x87);  // 511 answers, then send-immediate: 515 bytes, two packets
  Send(cable.port(), in);
  EXPECT_EQ(ReadAll(cable.port()).size(), 511u);  // sent at once: two packets
  Send(cable.port(), {0x39, 0x00, 0x00, 0x00, 0x87, 0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(ReadAll(cable.port()).size(), 2u);  // its last answer came after the 0x87: the timer
  Send(cable.port(), {0x3b, 0x00, 0x00});
  EXPECT_EQ(ReadAll(cable.port()).size(), 1u);  // no 0x87 at all: the timer

  const SimFigures f = cable.Figures();
  EXPECT_EQ(f.cable.writeCalls, 6u);
  EXPECT_EQ(f.cable.writePackets, 8u);
  EXPECT_EQ(f.writeTime, microseconds(8 * 125));
  EXPECT_EQ(f.cable.readBacks, 4u);
  EXPECT_EQ(f.cable.readBacksWaited, 3u);
  EXPECT_EQ(f.cable.readBacksSentAtOnce, 1u);
  EXPECT_EQ(f.readBackTime, milliseconds(3 * 16) + microseconds(2 * 125));
  EXPECT_EQ(f.tckTime, microseconds(4080 + 4088 + 16 + 1));  // at 1 MHz
  EXPECT_EQ(f.estimated, f.tckTime + f.writeTime + f.readBackTime);
  StringSink sink;
  cable.PrintFigures(sink);
  EXPECT_NE(sink.text().find("  USB reads: 4 calls, 4 read-backs (3 waited for the latency timer, 1 sent at once), "
                             "516 bytes\n"),
            std::string::npos)
      << sink.text();
}

TEST(SimCableTest, VerdictFailsASuccessfulRunWithRecordedErrors) {
  SimCable cable(Parse("sim"));
  OpenAndSetUp(cable.port());
  Send(cable.port(), {0x4b, 0x04, 0x06, 0x1b, 0x05, 0x2a, 0x4b, 0x02, 0x03});  // a 7-bit IR scan
  StringSink sink;
  EXPECT_EQ(cable.Verdict(PlayResult::NoCable, sink), PlayResult::NoCable);
  EXPECT_EQ(cable.Verdict(PlayResult::Failure, sink), PlayResult::Failure);
  EXPECT_EQ(sink.text(), "");
  EXPECT_EQ(cable.Verdict(PlayResult::Success, sink), PlayResult::Failure);
  EXPECT_EQ(sink.text(), "virtual cable: 1 device-side and 0 host-side errors; the run counts as failed\n");
  sink.clear();
  cable.PrintFigures(sink);
  EXPECT_NE(sink.text().find("  device error: IR scan of 7 bits; the instruction register has 8\n"), std::string::npos)
      << sink.text();
}

TEST(SimCableTest, TheInterruptHookGetsItsSignalOnceAtTheNthWriteWhichGoesThrough) {
  SimCable cable(Parse("sim:XC9536XL,interrupt=3:TERM,chip=ft232h"));
  EXPECT_EQ(cable.options().interruptSignal, SIGTERM);
  std::vector<int> signals;
  cable.SetInterruptHook([&signals](int signal) { signals.push_back(signal); });
  OpenAndSetUp(cable.port());  // the set-up is write 1
  EXPECT_EQ(Send(cable.port(), {0x8e, 0x00}), kFtOk);
  EXPECT_TRUE(signals.empty());
  EXPECT_EQ(Send(cable.port(), {0x39, 0x00, 0x00, 0x00}), kFtOk);
  EXPECT_EQ(signals, std::vector<int>{SIGTERM});
  EXPECT_EQ(ReadAll(cable.port()).size(), 1u);
  Send(cable.port(), {0x8e, 0x00});
  EXPECT_EQ(signals.size(), 1u);

  std::uint32_t type = 0, id = 0;
  char serial[kFtSerialSize];
  char description[kFtDescriptionSize];
  ASSERT_EQ(cable.port().GetDeviceInfo(type, id, serial, description), kFtOk);
  EXPECT_EQ(type, kFtDevice232H);
  StringSink sink;
  cable.PrintFigures(sink);
  EXPECT_EQ(sink.text().rfind("Virtual cable (FT232H), XC9536XL:\n", 0), 0u) << sink.text();
}

TEST(SimCableTest, NoDeviceReadsOnesAndDumpDescribesTheDevice) {
  SimCable cable(Parse("sim:XC95108,nodevice"));
  OpenAndSetUp(cable.port());
  Send(cable.port(), {0x4b, 0x05, 0x1f, 0x4b, 0x02, 0x01, 0x39, 0x03, 0x00, 0, 0, 0, 0});
  EXPECT_EQ(ReadAll(cable.port()), (Bytes{0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(cable.cpld().counters().tckEdges, 0u);
  EXPECT_EQ(cable.DumpDeviceNote(), "XC95108-SIM");
  EXPECT_EQ(cable.DumpFuses().size(), 69984u);
  EXPECT_EQ(cable.DumpFuses()[0], 1);  // erased XC9500 fuses are 1
}

// Opens the port after `pause` of the cable's clock with the port closed,
// reads 32 bits of the chain after a reset (the first device's IDCODE),
// optionally makes a device-side error, and closes the port again.
Bytes LookIntoTheSocket(SimCable& cable, std::chrono::milliseconds pause, bool badScan = false) {
  cable.clock().SleepFor(pause);
  OpenAndSetUp(cable.port());
  Send(cable.port(), {0x4b, 0x05, 0x1f, 0x4b, 0x02, 0x01, 0x39, 0x03, 0x00, 0, 0, 0, 0});
  Bytes answer = ReadAll(cable.port());
  if (badScan)
    Send(cable.port(), {0x4b, 0x05, 0x1f, 0x4b, 0x04, 0x06, 0x1b, 0x05, 0x2a, 0x4b, 0x02, 0x03});  // a 7-bit IR scan
  cable.port().Close();
  return answer;
}

Bytes IdcodeBytes(std::uint32_t idcode) {
  return {static_cast<std::uint8_t>(idcode), static_cast<std::uint8_t>(idcode >> 8),
          static_cast<std::uint8_t>(idcode >> 16), static_cast<std::uint8_t>(idcode >> 24)};
}

// Whether the look found the board now in the socket answering, or nothing.
enum class Answers { Board, Nothing, Other };
Answers BoardAnswer(SimCable& cable, std::chrono::milliseconds pause, bool badScan = false) {
  const Bytes answer = LookIntoTheSocket(cable, pause, badScan);
  if (answer == Bytes{0xff, 0xff, 0xff, 0xff}) return Answers::Nothing;
  return answer == IdcodeBytes(*cable.Idcode(1)) ? Answers::Board : Answers::Other;
}

TEST(SimCableTest, AScheduleOfBoardsPassesThroughTheSocketOneAfterAnother) {
  using std::chrono::milliseconds;
  SimCable cable(Parse("sim:XC9572XL,boards=3,board2=XC9536XL"));
  std::vector<int> signals;
  cable.SetInterruptHook([&signals](int signal) { signals.push_back(signal); });
  EXPECT_FALSE(cable.boardInSocket());
  // Board 1 goes in at the first opening and stays while the port is
  // opened again at once, as a run does after the poll that found it.
  EXPECT_EQ(BoardAnswer(cable, milliseconds(0)), Answers::Board);
  EXPECT_EQ(cable.PositionName(1), "XC9572XL");
  EXPECT_EQ(BoardAnswer(cable, milliseconds(249), true), Answers::Board);
  EXPECT_EQ(cable.boardsInserted(), 1u);
  // Left closed for 250 ms: taken out; the next opening puts board 2 in.
  EXPECT_EQ(BoardAnswer(cable, milliseconds(250)), Answers::Nothing);
  EXPECT_FALSE(cable.boardInSocket());
  EXPECT_EQ(BoardAnswer(cable, milliseconds(500)), Answers::Board);
  EXPECT_EQ(cable.PositionName(1), "XC9536XL");
  EXPECT_EQ(cable.boardsInserted(), 2u);
  EXPECT_EQ(BoardAnswer(cable, milliseconds(500)), Answers::Nothing);
  EXPECT_EQ(BoardAnswer(cable, milliseconds(500)), Answers::Board);
  EXPECT_EQ(cable.PositionName(1), "XC9572XL");
  EXPECT_EQ(BoardAnswer(cable, milliseconds(500)), Answers::Nothing);
  EXPECT_FALSE(cable.scheduleEnded());
  // The schedule is used up: the socket stays empty, and the opening that
  // finds no board left marks the schedule ended, telling no one else.
  EXPECT_EQ(BoardAnswer(cable, milliseconds(500)), Answers::Nothing);
  EXPECT_TRUE(cable.scheduleEnded());
  EXPECT_EQ(BoardAnswer(cable, milliseconds(500)), Answers::Nothing);
  EXPECT_TRUE(signals.empty());
  EXPECT_EQ(cable.boardsInserted(), 3u);

  // Board 1's error still counts after it left, and the pauses between the
  // openings are no engine pauses.
  const SimFigures figures = cable.Figures();
  EXPECT_EQ(figures.deviceErrors, 1u);
  EXPECT_EQ(figures.enginePauses, std::chrono::nanoseconds(0));
  StringSink sink;
  EXPECT_EQ(cable.Verdict(PlayResult::Success, sink), PlayResult::Failure);
  cable.PrintFigures(sink);
  EXPECT_NE(sink.text().find("  Boards: 3 of 3 put in the socket\n"), std::string::npos) << sink.text();
  EXPECT_NE(sink.text().find("  device error: board 1, device 1: IR scan of 7 bits"), std::string::npos) << sink.text();
}

}  // namespace
}  // namespace marvolt::sim
