#include "jed/jed_checksum.h"

namespace marvolt {

std::uint16_t FuseChecksum(std::span<const std::uint8_t> fuses) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < fuses.size(); i += 8) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < 8 && i + k < fuses.size(); ++k) {
      byte |= static_cast<unsigned>(fuses[i + k] & 1U) << k;
    }
    sum += byte;
  }
  return static_cast<std::uint16_t>(sum & 0xffffU);
}

std::uint16_t TransmissionChecksum(std::string_view stxToEtx) {
  std::uint32_t sum = 0;
  for (const char c : stxToEtx) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint16_t>(sum & 0xffffU);
}

}  // namespace marvolt
