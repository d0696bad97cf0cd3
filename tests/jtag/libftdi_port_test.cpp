// LibftdiPort over a fake of the library calls: port counting and
// selection, argument mapping, status codes, the receive buffer.
#include "jtag/libftdi_port.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace marvolt {
namespace {

class FakeUsb : public FtdiUsb {
 public:
  struct Log {
    std::vector<std::string> calls;
    std::deque<std::vector<std::uint8_t>> reads;  // what each Read returns
    int find_result = 0;
    int open_result = 0;
    int write_result = -99;  // -99: take everything
  };
  explicit FakeUsb(Log& log, std::vector<Chip> chips) : log_(log), chips_(std::move(chips)) {}

  int FindChips(std::vector<Chip>& chips) override {
    log_.calls.push_back("FindChips");
    chips = chips_;
    return log_.find_result;
  }
  int Open(std::size_t chip, int port) override {
    log_.calls.push_back("Open " + std::to_string(chip) + " " + std::to_string(port));
    return log_.open_result;
  }
  int Close() override { return Note("Close"); }
  int Reset() override { return Note("Reset"); }
  int Read(std::uint8_t* buffer, int size) override {
    if (log_.reads.empty()) return 0;
    const std::vector<std::uint8_t> chunk = log_.reads.front();
    log_.reads.pop_front();
    if (chunk.size() == 1 && chunk[0] == 0xEE) return -1;                  // a failed transfer
    if (chunk.size() == 1 && chunk[0] == 0xDD) return FtdiUsb::kNoDevice;  // the cable pulled out
    const int n = std::min(size, static_cast<int>(chunk.size()));
    std::copy(chunk.begin(), chunk.begin() + n, buffer);
    return n;
  }
  int Write(const std::uint8_t*, int size) override {
    log_.calls.push_back("Write " + std::to_string(size));
    return log_.write_result == -99 ? size : log_.write_result;
  }
  int SetChunkSizes(std::uint32_t read, std::uint32_t write) override {
    return Note("ChunkSizes " + std::to_string(read) + " " + std::to_string(write));
  }
  int SetEventChar(std::uint8_t ch, bool enable) override {
    return Note("EventChar " + std::to_string(ch) + " " + std::to_string(enable));
  }
  int SetErrorChar(std::uint8_t ch, bool enable) override {
    return Note("ErrorChar " + std::to_string(ch) + " " + std::to_string(enable));
  }
  void SetTimeouts(int read_ms, int write_ms) override {
    Note("Timeouts " + std::to_string(read_ms) + " " + std::to_string(write_ms));
  }
  int SetLatencyTimer(std::uint8_t ms) override { return Note("Latency " + std::to_string(ms)); }
  int SetBitMode(std::uint8_t mask, std::uint8_t mode) override {
    return Note("BitMode " + std::to_string(mask) + " " + std::to_string(mode));
  }

 private:
  int Note(const std::string& call) {
    log_.calls.push_back(call);
    return 0;
  }
  Log& log_;
  std::vector<Chip> chips_;
};

const std::vector<FtdiUsb::Chip> kBus{
    {0x6010, "FT2A", "Dual RS232-HS", 1, 4},
    {0x6001, "A1", "FT232R USB UART", 1, 5},  // not hi-speed: not listed
    {0x6014, "FT1B", "C232HM-DDHSL-0", 2, 3},
    {0x6011, "FT4C", "Quad RS232-HS", 3, 9},
};

struct Selection {
  PortSelector selector;
  std::uint32_t count;
  const char* first_open;  // what opening index 0 does
  std::uint32_t type;
};

class SelectionTest : public ::testing::TestWithParam<Selection> {};

TEST_P(SelectionTest, ListsThePortsSelected) {
  FakeUsb::Log log;
  LibftdiPort port(std::make_unique<FakeUsb>(log, kBus), GetParam().selector);
  std::uint32_t count = 99;
  ASSERT_EQ(port.CreateDeviceInfoList(count), kFtOk);
  EXPECT_EQ(count, GetParam().count);
  if (count == 0) {
    EXPECT_EQ(port.Open(0), kFtDeviceNotFound);
    return;
  }
  ASSERT_EQ(port.Open(0), kFtOk);
  EXPECT_EQ(log.calls.back(), GetParam().first_open);
  std::uint32_t type = 0, id = 0;
  char serial[kFtSerialSize], description[kFtDescriptionSize];
  ASSERT_EQ(port.GetDeviceInfo(type, id, serial, description), kFtOk);
  EXPECT_EQ(type, GetParam().type);
}

PortSelector By(PortSelector::By by, std::uint32_t index, std::string text) { return {by, index, std::move(text)}; }

INSTANTIATE_TEST_SUITE_P(Table, SelectionTest,
                         ::testing::Values(
                             // FT2232H 2 ports, FT232H 1, FT4232H 4.
                             Selection{By(PortSelector::By::All, 0, ""), 7, "Open 0 0", kFtDevice2232H},
                             Selection{By(PortSelector::By::Index, 1, ""), 1, "Open 0 1", kFtDevice2232H},
                             Selection{By(PortSelector::By::Index, 2, ""), 1, "Open 2 0", kFtDevice232H},
                             Selection{By(PortSelector::By::Index, 6, ""), 1, "Open 3 3", kFtDevice4232H},
                             Selection{By(PortSelector::By::Index, 7, ""), 0, "", 0},
                             Selection{By(PortSelector::By::Serial, 0, "FT4C"), 4, "Open 3 0", kFtDevice4232H},
                             Selection{By(PortSelector::By::Serial, 0, "FT4"), 0, "", 0},
                             Selection{By(PortSelector::By::Description, 0, "C232HM-DDHSL-0"), 1, "Open 2 0",
                                       kFtDevice232H},
                             Selection{By(PortSelector::By::Description, 0, "c232hm-ddhsl-0"), 0, "", 0}));

class LibftdiPortTest : public ::testing::Test {
 protected:
  void OpenFirst() {
    std::uint32_t count = 0;
    ASSERT_EQ(port.CreateDeviceInfoList(count), kFtOk);
    ASSERT_EQ(port.Open(0), kFtOk);
    log.calls.clear();
  }
  FakeUsb::Log log;
  LibftdiPort port{std::make_unique<FakeUsb>(log, kBus), PortSelector{}};
};

TEST_F(LibftdiPortTest, ConfigurationCallsMapOntoTheLibrary) {
  OpenFirst();
  EXPECT_EQ(port.ResetDevice(), kFtOk);
  EXPECT_EQ(port.SetUSBParameters(65536, 65535), kFtOk);
  EXPECT_EQ(port.SetChars(0, 0, 0, 0), kFtOk);
  EXPECT_EQ(port.SetTimeouts(0, 5000), kFtOk);
  EXPECT_EQ(port.SetLatencyTimer(16), kFtOk);
  EXPECT_EQ(port.SetBitMode(0x00, 0x00), kFtOk);
  EXPECT_EQ(port.SetBitMode(0x00, 0x02), kFtOk);
  EXPECT_EQ(port.Close(), kFtOk);
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"Reset", "ChunkSizes 65536 65535", "EventChar 0 0", "ErrorChar 0 0",
                                      "Timeouts 100 5000", "Latency 16", "BitMode 0 0", "BitMode 0 2", "Close"}));
}

TEST_F(LibftdiPortTest, DeviceInfoCarriesTheUsbStrings) {
  OpenFirst();
  std::uint32_t type = 0, id = 0;
  char serial[kFtSerialSize], description[kFtDescriptionSize];
  ASSERT_EQ(port.GetDeviceInfo(type, id, serial, description), kFtOk);
  EXPECT_EQ(type, kFtDevice2232H);
  EXPECT_EQ(id, 0x04036010U);
  EXPECT_STREQ(serial, "FT2A");
  EXPECT_STREQ(description, "Dual RS232-HS");
}

TEST_F(LibftdiPortTest, LibraryErrorsBecomeStatusCodes) {
  std::uint32_t count = 0;
  char serial[kFtSerialSize], description[kFtDescriptionSize];
  std::uint32_t type = 0, id = 0, waiting = 0, written = 0;
  // Nothing open yet.
  EXPECT_EQ(port.GetDeviceInfo(type, id, serial, description), kFtDeviceNotOpened);
  EXPECT_EQ(port.GetQueueStatus(waiting), kFtDeviceNotOpened);
  EXPECT_EQ(port.Close(), kFtDeviceNotOpened);

  log.find_result = -3;
  EXPECT_EQ(port.CreateDeviceInfoList(count), kFtOtherError);
  log.find_result = 0;
  log.open_result = -5;
  ASSERT_EQ(port.CreateDeviceInfoList(count), kFtOk);
  EXPECT_EQ(port.Open(0), kFtDeviceNotOpened);
  log.open_result = 0;
  ASSERT_EQ(port.Open(0), kFtOk);
  log.write_result = -1;
  const std::uint8_t probe = 0xAA;
  EXPECT_EQ(port.Write(&probe, 1, written), kFtIoError);
  EXPECT_EQ(written, 0U);
  log.reads.push_back({0xEE});
  EXPECT_EQ(port.GetQueueStatus(waiting), kFtIoError);
  // A cable pulled out is told from other failures, on both ways.
  log.write_result = FtdiUsb::kNoDevice;
  EXPECT_EQ(port.Write(&probe, 1, written), kFtDeviceGone);
  log.reads.push_back({0xDD});
  EXPECT_EQ(port.GetQueueStatus(waiting), kFtDeviceGone);
  std::uint8_t buffer[4];
  std::uint32_t read = 0;
  log.reads.push_back({0xDD});
  EXPECT_EQ(port.Read(buffer, 4, read), kFtDeviceGone);
}

TEST_F(LibftdiPortTest, QueueStatusIsWhatReadsHaveGathered) {
  OpenFirst();
  log.reads = {{0xFA, 0xAA, 0x01}, {}, {0x02, 0x03}, {0x04}, {0x05, 0x06}};
  std::uint32_t waiting = 0;
  ASSERT_EQ(port.GetQueueStatus(waiting), kFtOk);
  EXPECT_EQ(waiting, 3U);
  ASSERT_EQ(port.GetQueueStatus(waiting), kFtOk);
  EXPECT_EQ(waiting, 3U);
  ASSERT_EQ(port.GetQueueStatus(waiting), kFtOk);
  EXPECT_EQ(waiting, 5U);

  std::uint8_t buffer[8] = {};
  std::uint32_t read = 0;
  ASSERT_EQ(port.Read(buffer, 4, read), kFtOk);
  EXPECT_EQ(read, 4U);
  EXPECT_EQ(buffer[0], 0xFA);
  EXPECT_EQ(buffer[3], 0x02);
  // One byte is buffered; the read fetches the rest it needs.
  ASSERT_EQ(port.Read(buffer, 4, read), kFtOk);
  EXPECT_EQ(read, 4U);
  EXPECT_EQ(buffer[0], 0x03);
  EXPECT_EQ(buffer[3], 0x06);
  // Nothing more arrives: a read gives what there is.
  ASSERT_EQ(port.Read(buffer, 2, read), kFtOk);
  EXPECT_EQ(read, 0U);
  ASSERT_EQ(port.GetQueueStatus(waiting), kFtOk);
  EXPECT_EQ(waiting, 0U);
}

TEST_F(LibftdiPortTest, LongStringsAreCutToTheD2xxBuffers) {
  FakeUsb::Log long_log;
  LibftdiPort long_port(std::make_unique<FakeUsb>(
                            long_log, std::vector<FtdiUsb::Chip>{{0x6014, std::string(40, 'S'), std::string(90, 'D')}}),
                        PortSelector{});
  std::uint32_t count = 0, type = 0, id = 0;
  ASSERT_EQ(long_port.CreateDeviceInfoList(count), kFtOk);
  ASSERT_EQ(long_port.Open(0), kFtOk);
  char serial[kFtSerialSize], description[kFtDescriptionSize];
  ASSERT_EQ(long_port.GetDeviceInfo(type, id, serial, description), kFtOk);
  EXPECT_EQ(std::string(serial), std::string(16, 'S'));
  EXPECT_EQ(std::string(description), std::string(64, 'D'));
}

TEST(ListFtdiPortsTest, ListsEveryPortFromTheDescriptorsAlone) {
  FakeUsb::Log log;
  FakeUsb usb(log, {{0x6010, "FT2A", "Dual RS232-HS", 1, 4}, {0x6011, "FT4C", "Quad RS232-HS", 3, 9}});
  std::vector<FtdiPortInfo> ports;
  ASSERT_EQ(ListFtdiPorts(usb, ports), 0);
  EXPECT_EQ(log.calls, std::vector<std::string>{"FindChips"});  // nothing opened

  struct Want {
    const char* chip;
    char channel;
    std::uint32_t type;
    bool mpsse;
    const char* serial;
    const char* description;
    std::uint8_t bus, address;
  };
  const std::vector<Want> want{
      {"FT2232H", 'A', kFtDevice2232H, true, "FT2A", "Dual RS232-HS", 1, 4},
      {"FT2232H", 'B', kFtDevice2232H, true, "FT2A", "Dual RS232-HS", 1, 4},
      {"FT4232H", 'A', kFtDevice4232H, true, "FT4C", "Quad RS232-HS", 3, 9},
      {"FT4232H", 'B', kFtDevice4232H, true, "FT4C", "Quad RS232-HS", 3, 9},
      {"FT4232H", 'C', kFtDevice4232H, false, "FT4C", "Quad RS232-HS", 3, 9},
      {"FT4232H", 'D', kFtDevice4232H, false, "FT4C", "Quad RS232-HS", 3, 9},
  };
  ASSERT_EQ(ports.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ports[i].index, i);
    EXPECT_EQ(ports[i].chip, want[i].chip);
    EXPECT_EQ(ports[i].channel, want[i].channel);
    EXPECT_EQ(ports[i].type, want[i].type);
    EXPECT_EQ(ports[i].mpsse, want[i].mpsse);
    EXPECT_EQ(ports[i].serial, want[i].serial);
    EXPECT_EQ(ports[i].description, want[i].description);
    EXPECT_EQ(ports[i].bus, want[i].bus);
    EXPECT_EQ(ports[i].address, want[i].address);
  }
}

TEST(ListFtdiPortsTest, EachIndexIsThePortThatIndexOpens) {
  FakeUsb::Log log;
  FakeUsb usb(log, kBus);
  std::vector<FtdiPortInfo> ports;
  ASSERT_EQ(ListFtdiPorts(usb, ports), 0);
  ASSERT_EQ(ports.size(), 7U);
  for (const FtdiPortInfo& info : ports) {
    SCOPED_TRACE(info.index);
    std::size_t chip = 0;
    while (kBus[chip].serial != info.serial) ++chip;
    FakeUsb::Log port_log;
    LibftdiPort port(std::make_unique<FakeUsb>(port_log, kBus), By(PortSelector::By::Index, info.index, ""));
    std::uint32_t count = 0;
    ASSERT_EQ(port.CreateDeviceInfoList(count), kFtOk);
    ASSERT_EQ(count, 1U);
    ASSERT_EQ(port.Open(0), kFtOk);
    EXPECT_EQ(port_log.calls.back(), "Open " + std::to_string(chip) + " " + std::to_string(info.channel - 'A'));
    std::uint32_t type = 0, id = 0;
    char serial[kFtSerialSize], description[kFtDescriptionSize];
    ASSERT_EQ(port.GetDeviceInfo(type, id, serial, description), kFtOk);
    EXPECT_EQ(type, info.type);
  }
}

TEST(ListFtdiPortsTest, LibraryErrorIsReturnedWithAnEmptyList) {
  FakeUsb::Log log;
  log.find_result = -4;
  FakeUsb usb(log, kBus);
  std::vector<FtdiPortInfo> ports(2);
  EXPECT_EQ(ListFtdiPorts(usb, ports), -4);
  EXPECT_TRUE(ports.empty());
}

}  // namespace
}  // namespace marvolt

namespace marvolt {
namespace {

// Cables with ids of their own are listed as the chip they are built on; a
// full-speed chip on a cable's ids (a first JTAGkey) is not.
TEST(ListFtdiPortsTest, ListsTheCablesOfTheTableByTheirOwnIds) {
  FakeUsb::Log log;
  FakeUsb usb(log, {{0x002B, "OL1", "Olimex OpenOCD JTAG ARM-USB-OCD-H", 1, 2, 0x15BA, 0x0700},
                    {0xCFF8, "AM1", "Amontec JTAGkey", 1, 3, 0x0403, 0x0500},
                    {0xCFF8, "AM2", "Amontec JTAGkey-2", 1, 4, 0x0403, 0x0700}});
  std::vector<FtdiPortInfo> ports;
  ASSERT_EQ(ListFtdiPorts(usb, ports), 0);
  ASSERT_EQ(ports.size(), 4U);
  EXPECT_EQ(ports[0].serial, "OL1");
  EXPECT_EQ(ports[0].chip, "FT2232H");
  EXPECT_EQ(ports[0].vendor_id, 0x15BA);
  EXPECT_EQ(ports[2].serial, "AM2");

  LibftdiPort port(
      std::make_unique<FakeUsb>(
          log, std::vector<FtdiUsb::Chip>{{0x002B, "OL1", "Olimex OpenOCD JTAG ARM-USB-OCD-H", 1, 2, 0x15BA}}),
      PortSelector{});
  std::uint32_t count = 0;
  ASSERT_EQ(port.CreateDeviceInfoList(count), kFtOk);
  ASSERT_EQ(count, 2U);
  FtPortDetail detail;
  ASSERT_EQ(port.GetPortDetail(1, detail), kFtOk);
  EXPECT_EQ(detail.id, 0x15BA002BU);
  EXPECT_EQ(detail.channel, 'B');
  EXPECT_EQ(detail.product, "Olimex OpenOCD JTAG ARM-USB-OCD-H");
  EXPECT_EQ(port.GetPortDetail(2, detail), kFtDeviceNotFound);
}

}  // namespace
}  // namespace marvolt
