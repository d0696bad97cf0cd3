// The only door to cable hardware: the handful of byte-level operations of
// FTDI's D2XX library that the cable engine uses, one method each. The real
// cable (libftdi) and the virtual FT2232H both implement it.
#pragma once

#include <cstdint>
#include <string>

namespace marvolt {

// D2XX-style status: 0 is success, anything else is only printed or OR-ed.
using FtStatus = std::uint32_t;

inline constexpr FtStatus kFtOk = 0;
inline constexpr FtStatus kFtInvalidHandle = 1;
inline constexpr FtStatus kFtDeviceNotFound = 2;
inline constexpr FtStatus kFtDeviceNotOpened = 3;
inline constexpr FtStatus kFtIoError = 4;
inline constexpr FtStatus kFtOtherError = 18;
// Not one of D2XX's codes: the port has gone from the bus (the cable was
// pulled out). A bit of its own, so that it survives being OR-ed.
inline constexpr FtStatus kFtDeviceGone = 0x100;

// D2XX device type numbers.
inline constexpr std::uint32_t kFtDevice2232H = 6;
inline constexpr std::uint32_t kFtDevice4232H = 7;
inline constexpr std::uint32_t kFtDevice232H = 8;

// Buffer sizes D2XX uses for the serial number and description (plus NUL).
inline constexpr int kFtSerialSize = 16 + 1;
inline constexpr int kFtDescriptionSize = 64 + 1;

// One listed port before it is opened, as FT_GetDeviceInfoDetail gives it,
// with its channel and the chip's USB product string (no channel letter).
struct FtPortDetail {
  std::uint32_t type = 0;
  std::uint32_t id = 0;  // vendor << 16 | product
  char channel = 'A';
  bool mpsse = true;
  std::string serial;
  std::string product;
};

class FtdiPort {
 public:
  virtual ~FtdiPort() = default;

  // FT_CreateDeviceInfoList: number of ports present (each port of a
  // multi-port chip counts).
  virtual FtStatus CreateDeviceInfoList(std::uint32_t& count) = 0;
  // FT_Open by index; the port object then stands for the open handle.
  virtual FtStatus Open(int index) = 0;
  // The port `index` of the last CreateDeviceInfoList. A port that cannot
  // tell is opened as the first listed one and wired as a bare chip.
  virtual FtStatus GetPortDetail(int index, FtPortDetail& detail) {
    static_cast<void>(index);
    static_cast<void>(detail);
    return kFtOtherError;
  }
  // FT_GetDeviceInfo: serial and description are NUL-terminated into
  // buffers of kFtSerialSize and kFtDescriptionSize bytes.
  virtual FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) = 0;
  virtual FtStatus ResetDevice() = 0;
  // FT_GetQueueStatus: bytes waiting in the receive queue.
  virtual FtStatus GetQueueStatus(std::uint32_t& waiting) = 0;
  virtual FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) = 0;
  virtual FtStatus SetUSBParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) = 0;
  virtual FtStatus SetChars(std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                            std::uint8_t errorEnable) = 0;
  virtual FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;
  virtual FtStatus SetLatencyTimer(std::uint8_t ms) = 0;
  virtual FtStatus SetBitMode(std::uint8_t mask, std::uint8_t mode) = 0;
  // FT_Write: may take fewer bytes than asked.
  virtual FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) = 0;
  virtual FtStatus Close() = 0;
};

}  // namespace marvolt
