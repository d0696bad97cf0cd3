// ISP instruction codes and scan control values of both CPLD families, named
// once for the script writer and the virtual devices.
#pragma once

#include <cstdint>

namespace marvolt {

inline constexpr unsigned kIrLength = 8;  // bits, both families

enum class IspInstruction : std::uint8_t {
  Fblank = 0xe5,    // XL ISADDRESS (18): blank check
  Ispen = 0xe8,     // ISPENABLE (XL 6 bits, XC9500 n + 4): enter ISP mode
  Fpgm = 0xea,      // ISCONFIGURATION (XL W + 18, XC9500 27): program
  Fbulk = 0xed,     // XL ISADDRESS (18), XC9500 ISCONFIGURATION (27): bulk erase
  Fvfy = 0xee,      // ISCONFIGURATION: read back
  Ispex = 0xf0,     // BYPASS: leave ISP mode ("conld" in the script comments)
  Usercode = 0xfd,  // USERCODE (32)
  Idcode = 0xfe,    // IDCODE (32)
  Bypass = 0xff,    // BYPASS (1); its IR capture is the protect status
};

// Control value shifted in bits 0-1 of an XL ISCONFIGURATION scan.
enum class XlControl : std::uint8_t {
  StatusCheck = 0,  // shifted by the scan that reads the previous row's status
  Load = 1,         // load the word, start nothing
  Trigger = 3,      // start the operation on entering Run-Test/Idle
};
inline constexpr unsigned kXlStatusOk = 1;  // status read back in bits 0-1
// Other XL statuses: a refused operation (write protection), an erase cut
// short; FBLANK's answer for a device that is not blank.
inline constexpr unsigned kXlStatusRefused = 0;
inline constexpr unsigned kXlStatusEraseCut = 2;
inline constexpr unsigned kXlStatusNotBlank = 3;

// XC9500 ISCONFIGURATION control: bit 1 set starts the program of the byte.
inline constexpr unsigned kXc9500Trigger = 2;
inline constexpr unsigned kXc9500StatusOk = 3;
inline constexpr unsigned kXc9500StatusRefused = 2;  // an erase refused: write protection

// Capture-IR: bit 2 write protection, bit 3 read protection, bit 4 ISP mode.
inline constexpr unsigned kIrWriteProtected = 0x04;
inline constexpr unsigned kIrReadProtected = 0x08;

// The part of an IDCODE that names the device; the top four bits are the
// silicon revision.
inline constexpr std::uint32_t kIdcodeDeviceMask = 0x0fffffff;

// XC9500 ISCONFIGURATION (27 bits): control or status in bits 0-1, the data
// byte in 2-9, the 17-bit address in 10-26 (segment code 10-14, row 15-26).
inline constexpr unsigned kXc9500ScanBits = 27;
inline constexpr unsigned kXc9500DataShift = 2;
inline constexpr unsigned kXc9500AddressShift = 10;
inline constexpr unsigned kXc9500RowShift = 15;

}  // namespace marvolt
