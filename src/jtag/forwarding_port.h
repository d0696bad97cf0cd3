// A port that passes every operation on to another port: the base of ports
// that watch or hold the traffic of a cable (a trace, a test's gate) and
// override only what they watch.
#pragma once

#include "jtag/ftdi_port.h"

namespace marvolt {

class ForwardingPort : public FtdiPort {
 public:
  explicit ForwardingPort(FtdiPort& inner) : inner_(inner) {}

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override { return inner_.CreateDeviceInfoList(count); }
  FtStatus Open(int index) override { return inner_.Open(index); }
  FtStatus GetPortDetail(int index, FtPortDetail& detail) override { return inner_.GetPortDetail(index, detail); }
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override {
    return inner_.GetDeviceInfo(type, id, serial, description);
  }
  FtStatus ResetDevice() override { return inner_.ResetDevice(); }
  FtStatus GetQueueStatus(std::uint32_t& waiting) override { return inner_.GetQueueStatus(waiting); }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    return inner_.Read(buffer, count, read);
  }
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
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    return inner_.Write(buffer, count, written);
  }
  FtStatus Close() override { return inner_.Close(); }

 protected:
  FtdiPort& inner() { return inner_; }

 private:
  FtdiPort& inner_;
};

}  // namespace marvolt
