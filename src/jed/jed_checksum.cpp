#include "jed/jed_checksum.h"

#include "jed/fuse_bits.h"

namespace marvolt {

std::uint16_t FuseChecksum(std::span<const std::uint8_t> fuses) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 8 <= fuses.size(); i += 8) {
    sum += PackEightFuses(fuses.data() + i);
  }
  unsigned last = 0;
  for (unsigned k = 0; i + k < fuses.size(); ++k) last |= (fuses[i + k] & 1U) << k;
  sum += last;
  return static_cast<std::uint16_t>(sum & 0xffffU);
}

std::uint16_t TransmissionChecksum(std::string_view stxToEtx) {
  std::uint32_t sum = 0;
  for (const char c : stxToEtx) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint16_t>(sum & 0xffffU);
}

}  // namespace marvolt
