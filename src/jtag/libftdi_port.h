// The real cable: FTDI hi-speed ports through libftdi, behind the D2XX-shaped
// port. LibftdiPort lists the ports (each port of a multi-port chip counts),
// selects among them, and maps each operation onto the few library calls
// declared in FtdiUsb; only libftdi_port.cpp sees the library itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jtag/ftdi_port.h"

namespace marvolt {

// The libftdi calls the port makes, in our own types. Results follow the
// library: 0 (or a byte count) on success, negative on failure.
class FtdiUsb {
 public:
  struct Chip {
    std::uint16_t product_id = 0;
    std::string serial;        // empty when it cannot be read
    std::string description;   // the USB product string
    std::uint8_t bus = 0;      // USB bus number
    std::uint8_t address = 0;  // device address on that bus
    std::uint16_t vendor_id = 0x0403;
    std::uint16_t release = 0;  // bcdDevice, which tells the chip; 0: unknown
  };
  // What Read and Write give when the device has gone from the bus (libusb's
  // "no device").
  static constexpr int kNoDevice = -4;
  virtual ~FtdiUsb() = default;
  // The hi-speed FTDI chips on the bus with the USB ids of a cable of the
  // cable table (FT2232H, FT4232H, FT232H and the cables built on them).
  virtual int FindChips(std::vector<Chip>& chips) = 0;
  // Opens port `port` (0 for A) of chip `chip` of the last FindChips, with
  // the kernel's serial driver detached from it.
  virtual int Open(std::size_t chip, int port) = 0;
  virtual int Close() = 0;
  virtual int Reset() = 0;
  // Whatever arrived, up to `size` bytes; 0 when nothing did.
  virtual int Read(std::uint8_t* buffer, int size) = 0;
  virtual int Write(const std::uint8_t* buffer, int size) = 0;
  virtual int SetChunkSizes(std::uint32_t read, std::uint32_t write) = 0;
  virtual int SetEventChar(std::uint8_t ch, bool enable) = 0;
  virtual int SetErrorChar(std::uint8_t ch, bool enable) = 0;
  virtual void SetTimeouts(int read_ms, int write_ms) = 0;
  virtual int SetLatencyTimer(std::uint8_t ms) = 0;
  virtual int SetBitMode(std::uint8_t mask, std::uint8_t mode) = 0;
};

// The library itself. Nothing touches USB before the first call.
std::unique_ptr<FtdiUsb> MakeLibftdiUsb();

// One port as `marvolt-cli cables` shows it.
struct FtdiPortInfo {
  std::uint32_t index = 0;  // its place for ftdi:index=N
  std::uint32_t type = 0;   // D2XX device type (kFtDevice2232H, ...)
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string chip;    // "FT2232H", "FT4232H" or "FT232H"
  char channel = 'A';  // 'A' to 'D'
  std::string serial;
  std::string description;
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  bool mpsse = false;  // ports C and D of an FT4232H have no MPSSE
};

// Lists every hi-speed port in the order ftdi:index=N counts them. Only the
// USB descriptors are read: no port is opened and no driver is detached.
// Returns 0, or the library's negative error.
int ListFtdiPorts(FtdiUsb& usb, std::vector<FtdiPortInfo>& ports);

// Which ports the port lists: all, one by its place in the full list, or
// those of a chip with this exact serial number or USB product string.
struct PortSelector {
  enum class By { All, Index, Serial, Description };
  By by = By::All;
  std::uint32_t index = 0;
  std::string text;
};

class LibftdiPort final : public FtdiPort {
 public:
  // A D2XX read time-out of 0 means "return at once"; libusb takes 0 as
  // "wait for ever", so reads wait at most this long instead.
  static constexpr int kShortReadTimeoutMs = 100;
  // Bytes asked of the library per queue-status poll.
  static constexpr int kPollChunk = 4096;

  LibftdiPort(std::unique_ptr<FtdiUsb> usb, PortSelector selector);
  ~LibftdiPort() override;
  LibftdiPort(const LibftdiPort&) = delete;
  LibftdiPort& operator=(const LibftdiPort&) = delete;

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override;
  FtStatus Open(int index) override;
  FtStatus GetPortDetail(int index, FtPortDetail& detail) override;
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override;
  FtStatus ResetDevice() override;
  // The library has no such call: a read fills the receive buffer, whose
  // size is the answer.
  FtStatus GetQueueStatus(std::uint32_t& waiting) override;
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override;
  FtStatus SetUSBParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) override;
  FtStatus SetChars(std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                    std::uint8_t errorEnable) override;
  FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  FtStatus SetLatencyTimer(std::uint8_t ms) override;
  FtStatus SetBitMode(std::uint8_t mask, std::uint8_t mode) override;
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override;
  FtStatus Close() override;

 private:
  struct Entry {
    std::size_t chip = 0;
    int port = 0;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint32_t type = 0;
    std::string serial;
    std::string description;
    bool mpsse = true;
  };
  bool selected(const Entry& entry, std::uint32_t place) const;
  // Reads what arrived into the receive buffer; the status of a library error.
  FtStatus fetch();

  std::unique_ptr<FtdiUsb> usb_;
  PortSelector selector_;
  std::vector<Entry> entries_;
  std::optional<Entry> opened_;
  std::vector<std::uint8_t> received_;
  std::size_t receivedStart_ = 0;
  std::vector<std::uint8_t> chunk_;
};

}  // namespace marvolt
