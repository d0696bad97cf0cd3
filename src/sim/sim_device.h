// The virtual CPLDs' own description of the ten devices: family, number of
// function blocks, IDCODE and the timing the silicon enforces. It is kept apart
// from the device model's catalogue on purpose: the two are written from the
// same public documents, and a slip in one then shows up against the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marvolt::sim {

enum class SimFamily : std::uint8_t {
  Xl,      // XC9500XL: erased fuse 0, whole-row programming
  Xc9500,  // 5 V XC9500: erased fuse 1, byte programming
};

struct SimDevice {
  std::string_view name;
  SimFamily family;
  int blockCount;               // n, the number of function blocks
  std::uint32_t idcodeRev0;     // IDCODE with revision nibble 0
  int ispEnableLength;          // ISPENABLE register length in bits
  std::uint32_t byteProgramUs;  // XC9500 time to program one byte; 0 on XL
};

// IDCODE values and register lengths from the device table of
// docs/virtual-cpld.md; per-byte program times from its rule 15 (XC9572 takes
// the database's 320 us, the longer of the two published figures).
inline constexpr std::array<SimDevice, 10> kSimDevices = {{
    {"XC9536XL", SimFamily::Xl, 2, 0x09602093u, 6, 0},
    {"XC9572XL", SimFamily::Xl, 4, 0x09604093u, 6, 0},
    {"XC95144XL", SimFamily::Xl, 8, 0x09608093u, 6, 0},
    {"XC95288XL", SimFamily::Xl, 16, 0x09616093u, 6, 0},
    {"XC9536", SimFamily::Xc9500, 2, 0x09502093u, 6, 640},
    {"XC9572", SimFamily::Xc9500, 4, 0x09504093u, 8, 320},
    {"XC95108", SimFamily::Xc9500, 6, 0x09506093u, 10, 160},
    {"XC95144", SimFamily::Xc9500, 8, 0x09508093u, 12, 160},
    {"XC95216", SimFamily::Xc9500, 12, 0x09512093u, 16, 160},
    {"XC95288", SimFamily::Xc9500, 16, 0x09516093u, 20, 160},
}};

inline constexpr std::string_view kDefaultSimDevice = "XC9572XL";

// Exact, case-sensitive match on the catalogue spelling; nullptr otherwise.
const SimDevice* FindSimDevice(std::string_view name);

// Silicon revision a virtual device has unless told otherwise: the XC9500
// parts seen in the field are revision 2 (the maker's script compares all 32
// IDCODE bits against it), the XL parts revision 0.
int DefaultRevision(SimFamily family);

// IDCODE with the given revision nibble (0-15) in bits 28-31.
std::uint32_t IdcodeWithRevision(const SimDevice& device, int revision);

// Register lengths in bits.
inline constexpr int kIrLength = 8;
inline constexpr int kIdcodeLength = 32;
inline constexpr int kUsercodeLength = 32;
inline constexpr int kXlIsAddressLength = 18;  // control 2 + address 16
int XlWordWidth(const SimDevice& device);      // W = 8n
int IsConfigurationLength(const SimDevice& device);
int IsDataLength(const SimDevice& device);
int BoundaryLength(const SimDevice& device);  // 54 cells per function block

// Number of fuses of the device's JED file.
std::size_t JedFuseCount(const SimDevice& device);

}  // namespace marvolt::sim
