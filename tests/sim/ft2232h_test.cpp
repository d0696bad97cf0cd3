// The virtual FT2232H driven with raw MPSSE bytes: answers, pins, clocks,
// split writes, host-side errors and the cable faults.
#include "sim/virtual_ft2232h.h"

#include <gtest/gtest.h>

#include <deque>

namespace marvolt::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every edge and answers TDO from a script (1 once it runs out).
class RecordingTarget final : public JtagTarget {
 public:
  struct EdgeRecord {
    bool tms;
    bool tdi;
    bool operator==(const EdgeRecord&) const = default;
  };
  bool ClockEdge(bool tms, bool tdi) override {
    edges.push_back({tms, tdi});
    if (tdo.empty()) return true;
    const bool level = tdo.front();
    tdo.pop_front();
    return level;
  }
  void ClockEdges(std::uint64_t n, bool tms, bool) override {
    bulkClocks += n;
    lastBulkTms = tms;
  }
  void SetTckPeriod(std::uint64_t ticks) override { period = ticks; }

  std::vector<EdgeRecord> edges;
  std::deque<bool> tdo;
  std::uint64_t bulkClocks = 0;
  bool lastBulkTms = false;
  std::uint64_t period = 0;
};

const Bytes kSetup = {0x8a, 0x97, 0x8d, 0x80, 0xe0, 0xeb, 0x82, 0x00, 0x00, 0x86, 0x1d, 0x00, 0x85};

class Ft2232hTest : public ::testing::Test {
 protected:
  explicit Ft2232hTest(CableFaults faults = {}) : chip_(&target_, faults) {}

  void OpenMpsse() {
    ASSERT_EQ(chip_.Open(0), kFtOk);
    ASSERT_EQ(chip_.SetBitMode(0, 0), kFtOk);
    ASSERT_EQ(chip_.SetBitMode(0, 2), kFtOk);
  }
  FtStatus Send(const Bytes& bytes) {
    std::uint32_t written = 0;
    return chip_.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
  }
  Bytes ReadAll() {
    std::uint32_t waiting = 0;
    EXPECT_EQ(chip_.GetQueueStatus(waiting), kFtOk);
    Bytes bytes(waiting);
    std::uint32_t read = 0;
    if (waiting > 0) {
      EXPECT_EQ(chip_.Read(bytes.data(), waiting, read), kFtOk);
    }
    bytes.resize(read);
    return bytes;
  }
  // The engine's open: synchronisation probe, then the set-up commands.
  void Synchronise() {
    OpenMpsse();
    Send({0xaa});
    EXPECT_EQ(ReadAll(), (Bytes{0xfa, 0xaa}));
    Send(kSetup);
  }

  RecordingTarget target_;
  VirtualFt2232h chip_;
};

TEST_F(Ft2232hTest, OpenSynchroniseAndSetUpAsTheEngineDoes) {
  std::uint32_t count = 0;
  ASSERT_EQ(chip_.CreateDeviceInfoList(count), kFtOk);
  EXPECT_EQ(count, 2u);
  Synchronise();
  std::uint32_t type = 0, id = 0;
  char serial[kFtSerialSize];
  char description[kFtDescriptionSize];
  ASSERT_EQ(chip_.GetDeviceInfo(type, id, serial, description), kFtOk);
  EXPECT_EQ(type, kFtDevice2232H);
  EXPECT_EQ(chip_.tck_period_ticks(), 60u);  // 1 MHz
  EXPECT_EQ(target_.period, 60u);
  EXPECT_TRUE(chip_.host_errors().empty());
  EXPECT_EQ(chip_.Close(), kFtOk);
}

TEST_F(Ft2232hTest, ShiftCommandsAnswerLikeTheChip) {
  Synchronise();
  // 39: two bytes in and out, LSB first.
  target_.tdo = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  Send({0x39, 0x01, 0x00, 0x03, 0x80});
  EXPECT_EQ(ReadAll(), (Bytes{0x81, 0x02}));
  ASSERT_EQ(target_.edges.size(), 16u);
  EXPECT_EQ(target_.edges[0], (RecordingTarget::EdgeRecord{false, true}));
  EXPECT_EQ(target_.edges[15], (RecordingTarget::EdgeRecord{false, true}));
  // 3B with three bits: the bits read stand in bits 5-7, the last in bit 7.
  target_.tdo = {1, 0, 1};
  Send({0x3b, 0x02, 0x05});
  EXPECT_EQ(ReadAll(), (Bytes{0xa0}));
  // 6B with one clock: the bit in bit 7; TDI held at the data's bit 7, TMS from bit 0.
  target_.edges.clear();
  target_.tdo = {1};
  Send({0x6b, 0x00, 0x83});
  EXPECT_EQ(ReadAll(), (Bytes{0x80}));
  EXPECT_EQ(target_.edges, (std::vector<RecordingTarget::EdgeRecord>{{true, true}}));
  // 4B: TMS levels from bit 0, no answer.
  target_.edges.clear();
  Send({0x4b, 0x02, 0x03, 0x1b, 0x00, 0x01});
  EXPECT_EQ(ReadAll(), Bytes{});
  EXPECT_EQ(target_.edges, (std::vector<RecordingTarget::EdgeRecord>{
                               {true, false}, {true, false}, {false, false}, {false, true}}));
  EXPECT_TRUE(chip_.host_errors().empty());
  EXPECT_EQ(chip_.figures().tckCycles, 16u + 3 + 1 + 3 + 1);
}

TEST_F(Ft2232hTest, ClockOnlyCommandsAndDivisor) {
  Synchronise();
  Send({0x86, 0x3b, 0x00, 0x8f, 0xa7, 0x61, 0x8e, 0x01});  // 500 kHz; 200000 + 2 clocks
  EXPECT_EQ(target_.bulkClocks, 200002u);
  EXPECT_FALSE(target_.lastBulkTms);
  EXPECT_EQ(target_.period, 120u);
  const CableFigures& figures = chip_.figures();
  EXPECT_EQ(figures.tckCycles, 200002u);
  ASSERT_EQ(figures.cyclesByPeriod.size(), 1u);
  EXPECT_EQ(figures.cyclesByPeriod[0], (std::pair<std::uint64_t, std::uint64_t>{120, 200002}));
  EXPECT_EQ(figures.tckTicks, 200002u * 120);
}

// The same stream, written whole or cut at every possible place, does the same.
TEST_F(Ft2232hTest, CommandsSplitAcrossWritesGiveTheSameResult) {
  const Bytes stream = {0x4b, 0x02, 0x01, 0x39, 0x02, 0x00, 0x12, 0x34, 0x56, 0x3b, 0x06, 0x7f,
                        0x6b, 0x00, 0x03, 0x8e, 0x03, 0x8f, 0x00, 0x00, 0x86, 0x1d, 0x00, 0x87};
  Synchronise();
  Send(stream);
  const auto wholeEdges = target_.edges;
  const Bytes wholeAnswer = ReadAll();
  ASSERT_EQ(wholeAnswer.size(), 5u);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    target_.edges.clear();
    Send(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    Send(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
    EXPECT_EQ(target_.edges, wholeEdges) << "cut at " << cut;
    EXPECT_EQ(ReadAll(), wholeAnswer) << "cut at " << cut;
  }
  EXPECT_TRUE(chip_.host_errors().empty());
}

TEST_F(Ft2232hTest, StreamsThatWouldNotWorkOnAChipAreHostErrors) {
  ASSERT_EQ(chip_.Open(0), kFtOk);
  Send({0x8a});  // MPSSE not switched on yet
  EXPECT_EQ(chip_.host_errors().count(), 1u);
  ASSERT_EQ(chip_.SetBitMode(0, 2), kFtOk);
  Send({0x8e, 0x00});  // pins still inputs: nothing reaches the device
  EXPECT_EQ(chip_.host_errors().count(), 2u);
  EXPECT_TRUE(target_.edges.empty());
  EXPECT_EQ(target_.bulkClocks, 0u);
  Send({0x80, 0xe0, 0xef});  // TDO as an output
  EXPECT_EQ(chip_.host_errors().count(), 3u);
  Send({0x80, 0xe0, 0xeb, 0x4b, 0x07, 0x00, 0xab, 0x39, 0x00});  // TMS length 8, a bad opcode, a cut command
  EXPECT_EQ(ReadAll(), (Bytes{0xfa, 0xab}));
  EXPECT_EQ(chip_.host_errors().count(), 5u);
  EXPECT_EQ(chip_.figures().badCommands, 1u);
  EXPECT_EQ(chip_.Close(), kFtOk);  // closed inside the 0x39 command
  EXPECT_EQ(chip_.host_errors().count(), 6u);
  EXPECT_NE(chip_.host_errors().descriptions()[5].find("inside a command"), std::string::npos);
}

TEST_F(Ft2232hTest, ReceiveBufferOverflowIsAHostError) {
  Synchronise();
  Bytes command = {0x39, 0xff, 0x0f};
  command.resize(3 + 4096, 0);
  Send(command);
  EXPECT_TRUE(chip_.host_errors().empty());
  Send({0x3b, 0x00, 0x00});
  EXPECT_EQ(chip_.host_errors().count(), 1u);
}

class Ft2232hNoCableTest : public Ft2232hTest {
 protected:
  Ft2232hNoCableTest() : Ft2232hTest(CableFaults{.noCable = true}) {}
};

TEST_F(Ft2232hNoCableTest, ListsNoPort) {
  std::uint32_t count = 7;
  EXPECT_EQ(chip_.CreateDeviceInfoList(count), kFtOk);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(chip_.Open(0), kFtOk);
}

class Ft2232hNoSyncTest : public Ft2232hTest {
 protected:
  Ft2232hNoSyncTest() : Ft2232hTest(CableFaults{.noSync = true}) {}
};

TEST_F(Ft2232hNoSyncTest, NeverAnswers) {
  OpenMpsse();
  Send({0xaa});
  Send(kSetup);
  Send({0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(ReadAll(), Bytes{});
}

class Ft2232hUnplugTest : public Ft2232hTest {
 protected:
  Ft2232hUnplugTest() : Ft2232hTest(CableFaults{.unplugAtWrite = 2}) {}
};

TEST_F(Ft2232hUnplugTest, WritesFailFromTheNthAfterTheProbeAndTheCableStaysGone) {
  OpenMpsse();
  EXPECT_EQ(Send({0x80, 0xe0, 0xeb}), kFtOk);  // before the probe: not counted
  EXPECT_EQ(Send({0xaa}), kFtOk);
  EXPECT_EQ(Send(kSetup), kFtOk);  // write 1
  std::uint32_t written = 99;
  const Bytes bytes = {0x8e, 0x00};
  EXPECT_EQ(chip_.Write(bytes.data(), 2, written), kFtIoError);  // write 2
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Send(bytes), kFtIoError);
  EXPECT_EQ(chip_.Close(), kFtOk);
  std::uint32_t count = 0;
  chip_.CreateDeviceInfoList(count);
  EXPECT_EQ(count, 0u);
}

class Ft2232hSilentTest : public Ft2232hTest {
 protected:
  Ft2232hSilentTest() : Ft2232hTest(CableFaults{.silentFromReadBack = 2}) {}
};

TEST_F(Ft2232hSilentTest, AnswersStopFromTheNthReadBack) {
  Synchronise();  // the synchronisation answer is no read-back
  Send({0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(ReadAll().size(), 1u);  // read-back 1
  Send({0x39, 0x00, 0x00, 0x00, 0x3b, 0x00, 0x00});
  EXPECT_EQ(ReadAll(), Bytes{});  // read-back 2 never comes
  Send({0xab});
  EXPECT_EQ(ReadAll(), (Bytes{0xfa, 0xab}));  // the MPSSE itself still answers
}

class Ft2232hBudgetTest : public Ft2232hTest {
 protected:
  Ft2232hBudgetTest() : Ft2232hTest(CableFaults{.tckBudget = 100}) {}
};

TEST_F(Ft2232hBudgetTest, ClocksBeyondTheBudgetNeverReachTheDevice) {
  Synchronise();
  Send({0x8e, 0x07, 0x8f, 0xff, 0xff, 0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(target_.bulkClocks, 100u);
  EXPECT_TRUE(target_.edges.empty());
  EXPECT_EQ(ReadAll(), Bytes{0xff});
  EXPECT_EQ(chip_.host_errors().count(), 1u);
}

}  // namespace
}  // namespace marvolt::sim
