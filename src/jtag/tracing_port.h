// A port that records the bytes moving through another port, one line per
// operation, so that runs on different cables can be compared byte for byte:
// "open", "write <hex>" (the bytes taken) or "write-error", "read <hex>" (when
// bytes came), "close". Nothing else is written.
#pragma once

#include <ostream>

#include "jtag/ftdi_port.h"

namespace marvolt {

class TracingPort final : public FtdiPort {
 public:
  TracingPort(FtdiPort& inner, std::ostream& out) : inner_(inner), out_(out) {}

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override { return inner_.CreateDeviceInfoList(count); }
  FtStatus Open(int index) override;
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override {
    return inner_.GetDeviceInfo(type, id, serial, description);
  }
  FtStatus ResetDevice() override { return inner_.ResetDevice(); }
  FtStatus GetQueueStatus(std::uint32_t& waiting) override { return inner_.GetQueueStatus(waiting); }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override;
  FtStatus SetUSBParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) override {
    return inner_.SetUSBParameters(inTransferSize, outTransferSize);
  }
  FtStatus SetChars(std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                    std::uint8_t errorEnable) override {
    return inner_.SetChars(eventChar, eventEnable, errorChar, errorEnable);
  }
  FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    return inner_.SetTimeouts(readMs, writeMs);
  }
  FtStatus SetLatencyTimer(std::uint8_t ms) override { return inner_.SetLatencyTimer(ms); }
  FtStatus SetBitMode(std::uint8_t mask, std::uint8_t mode) override { return inner_.SetBitMode(mask, mode); }
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override;
  FtStatus Close() override;

 private:
  void line(const char* what, const std::uint8_t* bytes, std::uint32_t count);

  FtdiPort& inner_;
  std::ostream& out_;
};

}  // namespace marvolt
