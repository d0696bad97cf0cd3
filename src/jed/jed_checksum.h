// The two JEDEC checksums: the fuse checksum of the C field and the
// transmission checksum after ETX.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace marvolt {

// 16-bit sum of the fuses packed eight to a byte, fuse 0 in the least
// significant bit of the first byte; a last partial byte is padded with 0.
std::uint16_t FuseChecksum(std::span<const std::uint8_t> fuses);

// 16-bit sum of every byte from STX through ETX, both included.
std::uint16_t TransmissionChecksum(std::string_view stxToEtx);

}  // namespace marvolt
