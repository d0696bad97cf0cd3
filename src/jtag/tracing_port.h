// A port that records the bytes moving through another port, one line per
// operation, so that runs on different cables can be compared byte for byte:
// "open", "write <hex>" (the bytes taken) or "write-error", "read <hex>" (when
// bytes came), "close". Nothing else is written.
#pragma once

#include <ostream>

#include "jtag/forwarding_port.h"

namespace marvolt {

class TracingPort final : public ForwardingPort {
 public:
  TracingPort(FtdiPort& inner, std::ostream& out) : ForwardingPort(inner), out_(out) {}

  FtStatus Open(int index) override;
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override;
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override;
  FtStatus Close() override;

 private:
  void line(const char* what, const std::uint8_t* bytes, std::uint32_t count);

  std::ostream& out_;
};

}  // namespace marvolt
