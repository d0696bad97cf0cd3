#include "jtag/tracing_port.h"

#include <algorithm>

#include "util/hex.h"

namespace marvolt {

void TracingPort::line(const char* what, const std::uint8_t* bytes, std::uint32_t count) {
  out_ << what << ' ';
  for (std::uint32_t i = 0; i < count; ++i) out_ << kHexLower[bytes[i] >> 4] << kHexLower[bytes[i] & 0x0F];
  out_ << '\n';
}

FtStatus TracingPort::Open(int index) {
  const FtStatus status = inner().Open(index);
  if (status == kFtOk) out_ << "open\n";
  return status;
}

FtStatus TracingPort::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) {
  const FtStatus status = inner().Read(buffer, count, read);
  if (status == kFtOk && read > 0) line("read", buffer, std::min(read, count));
  return status;
}

FtStatus TracingPort::Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) {
  const FtStatus status = inner().Write(buffer, count, written);
  if (status == kFtOk) {
    line("write", buffer, std::min(written, count));
  } else {
    out_ << "write-error\n";
  }
  return status;
}

FtStatus TracingPort::Close() {
  const FtStatus status = inner().Close();
  if (status == kFtOk) out_ << "close\n";
  return status;
}

}  // namespace marvolt
