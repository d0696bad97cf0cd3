// The virtual FTDI chip driven with raw MPSSE bytes: answers, pins, clocks,
// split writes, host-side errors, the stall of a full receive buffer and the
// cable faults.
#include "sim/virtual_ftdi_chip.h"

#include <gtest/gtest.h>

#include <bit>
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

class FtdiChipTest : public ::testing::Test {
 protected:
  explicit FtdiChipTest(CableFaults faults = {}, SimChip chip = SimChip::Ft2232h)
      : chip_(&target_, std::move(faults), chip) {}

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
  VirtualFtdiChip chip_;
};

TEST_F(FtdiChipTest, OpenSynchroniseAndSetUpAsTheEngineDoes) {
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

TEST_F(FtdiChipTest, ShiftCommandsAnswerLikeTheChip) {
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
  EXPECT_EQ(target_.edges,
            (std::vector<RecordingTarget::EdgeRecord>{{true, false}, {true, false}, {false, false}, {false, true}}));
  EXPECT_TRUE(chip_.host_errors().empty());
  EXPECT_EQ(chip_.figures().tckCycles, 16u + 3 + 1 + 3 + 1);
}

TEST_F(FtdiChipTest, ClockOnlyCommandsAndDivisor) {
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
TEST_F(FtdiChipTest, CommandsSplitAcrossWritesGiveTheSameResult) {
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

TEST_F(FtdiChipTest, StreamsThatWouldNotWorkOnAChipAreHostErrors) {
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

}  // namespace

// Names the chip in test listings instead of dumping its bytes.
void PrintTo(const FtdiChipInfo& info, std::ostream* out) { *out << info.name; }

namespace {

class FtdiChipModelTest : public FtdiChipTest, public ::testing::WithParamInterface<FtdiChipInfo> {
 protected:
  FtdiChipModelTest() : FtdiChipTest({}, GetParam().chip) {}
};

TEST_P(FtdiChipModelTest, ReportsItselfAndStallsWhenItsReceiveBufferWouldOverflow) {
  const FtdiChipInfo& info = GetParam();
  std::uint32_t count = 0;
  ASSERT_EQ(chip_.CreateDeviceInfoList(count), kFtOk);
  EXPECT_EQ(count, info.portCount);
  Synchronise();
  std::uint32_t type = 0, id = 0;
  char serial[kFtSerialSize];
  char description[kFtDescriptionSize];
  ASSERT_EQ(chip_.GetDeviceInfo(type, id, serial, description), kFtOk);
  EXPECT_EQ(type, info.d2xxType);
  EXPECT_NE(std::string(description).find(info.name), std::string::npos) << description;

  // Answers that exactly fill the buffer are fine.
  const std::size_t size = info.receiveBuffer;
  Bytes fill = {0x39, static_cast<std::uint8_t>((size - 1) & 0xff), static_cast<std::uint8_t>((size - 1) >> 8)};
  fill.resize(3 + size, 0);
  ASSERT_EQ(Send(fill), kFtOk);
  EXPECT_TRUE(chip_.host_errors().empty());
  // One answer more: the chip runs the clock command before it and stops.
  target_.edges.clear();
  std::uint32_t written = 99;
  const Bytes more = {0x8e, 0x00, 0x3b, 0x00, 0x00, 0x8e, 0x00};
  EXPECT_EQ(chip_.Write(more.data(), static_cast<std::uint32_t>(more.size()), written), kFtIoError);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(target_.bulkClocks, 1u);
  EXPECT_TRUE(target_.edges.empty());
  ASSERT_EQ(chip_.host_errors().count(), 1u);
  EXPECT_EQ(chip_.host_errors().descriptions()[0],
            "MPSSE stalled: " + std::to_string(size + 1) + " answers waiting, the " + std::string(info.name) +
                "'s receive buffer holds " + std::to_string(size) + "; the write timed out");
  // The answers already made can be read, but nothing more is taken until
  // the port is opened again.
  EXPECT_EQ(ReadAll().size(), size);
  EXPECT_EQ(Send({0x8e, 0x00}), kFtIoError);
  EXPECT_EQ(chip_.host_errors().count(), 1u);
  ASSERT_EQ(chip_.Close(), kFtOk);
  Synchronise();
  EXPECT_EQ(Send({0x39, 0x00, 0x00, 0x00}), kFtOk);
  EXPECT_EQ(ReadAll().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Chips, FtdiChipModelTest, ::testing::ValuesIn(kFtdiChips),
                         [](const ::testing::TestParamInfo<FtdiChipInfo>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FtdiChipTest, AStalledCommandCarriedOverFromAnEarlierWriteTakesNothingOfTheNext) {
  Synchronise();
  Bytes fill = {0x39, 0xff, 0x0f};
  fill.resize(3 + 4096, 0);
  Send(fill);
  ASSERT_EQ(Send({0x39, 0x00}), kFtOk);  // a command cut in two
  std::uint32_t written = 99;
  const Bytes rest = {0x00, 0x55};
  EXPECT_EQ(chip_.Write(rest.data(), 2, written), kFtIoError);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(chip_.stalled());
}

class FtdiChipNoCableTest : public FtdiChipTest {
 protected:
  FtdiChipNoCableTest() : FtdiChipTest(CableFaults{.noCable = true}) {}
};

TEST_F(FtdiChipNoCableTest, ListsNoPort) {
  std::uint32_t count = 7;
  EXPECT_EQ(chip_.CreateDeviceInfoList(count), kFtOk);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(chip_.Open(0), kFtOk);
}

class FtdiChipNoSyncTest : public FtdiChipTest {
 protected:
  FtdiChipNoSyncTest() : FtdiChipTest(CableFaults{.noSync = true}) {}
};

TEST_F(FtdiChipNoSyncTest, NeverAnswers) {
  OpenMpsse();
  Send({0xaa});
  Send(kSetup);
  Send({0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(ReadAll(), Bytes{});
}

class FtdiChipUnplugTest : public FtdiChipTest {
 protected:
  FtdiChipUnplugTest() : FtdiChipTest(CableFaults{.unplugAtWrite = 2}) {}
};

TEST_F(FtdiChipUnplugTest, WritesFailFromTheNthAfterTheProbeAndTheCableStaysGone) {
  OpenMpsse();
  EXPECT_EQ(Send({0x80, 0xe0, 0xeb}), kFtOk);  // before the probe: not counted
  EXPECT_EQ(Send({0xaa}), kFtOk);
  EXPECT_EQ(Send(kSetup), kFtOk);  // write 1
  std::uint32_t written = 99;
  const Bytes bytes = {0x8e, 0x00};
  EXPECT_EQ(chip_.Write(bytes.data(), 2, written), kFtDeviceGone);  // write 2
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Send(bytes), kFtDeviceGone);
  // Reads fail alike: the device is gone from the bus, not merely silent.
  std::uint32_t waiting = 0;
  EXPECT_EQ(chip_.GetQueueStatus(waiting), kFtDeviceGone);
  std::uint8_t answer = 0;
  std::uint32_t read = 0;
  EXPECT_EQ(chip_.Read(&answer, 1, read), kFtDeviceGone);
  EXPECT_EQ(chip_.Close(), kFtOk);
  std::uint32_t count = 0;
  chip_.CreateDeviceInfoList(count);
  EXPECT_EQ(count, 0u);
}

class FtdiChipSilentTest : public FtdiChipTest {
 protected:
  FtdiChipSilentTest() : FtdiChipTest(CableFaults{.silentFromReadBack = 2}) {}
};

TEST_F(FtdiChipSilentTest, AnswersStopFromTheNthReadBack) {
  Synchronise();  // the synchronisation answer is no read-back
  Send({0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(ReadAll().size(), 1u);  // read-back 1
  Send({0x39, 0x00, 0x00, 0x00, 0x3b, 0x00, 0x00});
  EXPECT_EQ(ReadAll(), Bytes{});  // read-back 2 never comes
  Send({0xab});
  EXPECT_EQ(ReadAll(), (Bytes{0xfa, 0xab}));  // the MPSSE itself still answers
}

class FtdiChipBudgetTest : public FtdiChipTest {
 protected:
  FtdiChipBudgetTest() : FtdiChipTest(CableFaults{.tckBudget = 100}) {}
};

TEST_F(FtdiChipBudgetTest, ClocksBeyondTheBudgetNeverReachTheDevice) {
  Synchronise();
  Send({0x8e, 0x07, 0x8f, 0xff, 0xff, 0x39, 0x00, 0x00, 0x00});
  EXPECT_EQ(target_.bulkClocks, 100u);
  EXPECT_TRUE(target_.edges.empty());
  EXPECT_EQ(ReadAll(), Bytes{0xff});
  EXPECT_EQ(chip_.host_errors().count(), 1u);
}

class FtdiChipNoiseTest : public FtdiChipTest {
 protected:
  explicit FtdiChipNoiseTest(double p = 1.0) : FtdiChipTest(CableFaults{.tdoNoise = p}) {}
};

// Certain noise shows what is touched: every TDO bit of every TDO-reading
// command, and nothing of the MPSSE's own answers.
TEST_F(FtdiChipNoiseTest, FlipsTdoBitsButNeverTheMpssesOwnAnswers) {
  Synchronise();
  target_.tdo = {true, false, true, true, false, false, false, true};
  Send({0x39, 0x00, 0x00, 0x00, 0xab, 0x6b, 0x00, 0x00});
  // TDO 0x8d inverted; the bad-command echo as it is; TMS-read answer: TDO 1 (no script left) inverted to 0.
  EXPECT_EQ(ReadAll(), (Bytes{0x72, 0xfa, 0xab, 0x7f}));
}

// What a fresh chip with noise `p` answers to 64 reads of 256 bytes, the
// target always driving TDO high.
Bytes NoisyAnswers(double p) {
  RecordingTarget target;
  VirtualFtdiChip chip(&target, CableFaults{.tdoNoise = p});
  const auto send = [&chip](const Bytes& bytes) {
    std::uint32_t written = 0;
    EXPECT_EQ(chip.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written), kFtOk);
  };
  Bytes answers;
  const auto read = [&chip, &answers] {
    std::uint32_t waiting = 0;
    EXPECT_EQ(chip.GetQueueStatus(waiting), kFtOk);
    const std::size_t before = answers.size();
    answers.resize(before + waiting);
    std::uint32_t got = 0;
    EXPECT_EQ(chip.Read(answers.data() + before, waiting, got), kFtOk);
    answers.resize(before + got);
  };
  EXPECT_EQ(chip.Open(0), kFtOk);
  EXPECT_EQ(chip.SetBitMode(0, 2), kFtOk);
  send({0xaa});
  read();
  EXPECT_EQ(answers, (Bytes{0xfa, 0xaa}));
  answers.clear();
  send(kSetup);
  Bytes shift(3 + 256, 0x00);  // 256 bytes out on TDI, 256 of TDO back
  shift[0] = 0x39;
  shift[1] = 0xff;
  for (int i = 0; i < 64; ++i) {
    send(shift);
    read();
  }
  return answers;
}

// Some noise flips about the share of bits asked, and the same bits on
// every run: the generator is the chip's own.
TEST(FtdiChipNoise, FlipsAboutTheShareAskedAndTheSameBitsEveryRun) {
  const Bytes first = NoisyAnswers(0.1);
  ASSERT_EQ(first.size(), 64u * 256u);
  std::size_t flipped = 0;
  for (const std::uint8_t byte : first) flipped += static_cast<std::size_t>(8 - std::popcount(byte));
  const double share = static_cast<double>(flipped) / (static_cast<double>(first.size()) * 8.0);
  EXPECT_GT(share, 0.09);
  EXPECT_LT(share, 0.11);
  EXPECT_EQ(NoisyAnswers(0.1), first);
  EXPECT_EQ(NoisyAnswers(0.0), Bytes(first.size(), 0xff));
}

}  // namespace
}  // namespace marvolt::sim
