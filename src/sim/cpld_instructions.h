// The 8-bit instructions of both families, each with the data register it
// selects and that register's length (docs/virtual-cpld.md, rule 4).
#pragma once

#include <cstdint>
#include <string_view>

namespace marvolt::sim {

// Data registers of a virtual CPLD.
enum class DrKind : std::uint8_t {
  Bypass,           // 1 bit, captures 0
  Idcode,           // 32 bits
  Usercode,         // 32 bits
  Boundary,         // 54n BC_1 cells; the scripts never use it
  IspEnable,        // XL 6 bits, XC9500 n + 4 bits
  IsConfiguration,  // XL control 2 + word W + address 16; XC9500 control 2 + byte 8 + address 17
  IsData,           // control 2 + word W (XL) or byte 8 (XC9500)
  IsAddress,        // XL only: control 2 + address 16
};

enum class Instruction : std::uint8_t {
  Extest,
  Sample,
  Intest,
  Fblank,
  Ispen,
  Ispenc,
  Fpgm,
  Fpgmi,
  Ferase,
  Fbulk,
  Fvfy,
  Fvfyi,
  Ispex,
  Clamp,
  Highz,
  Usercode,
  Idcode,
  Bypass,
  Unknown,  // any other opcode: BYPASS
};

struct InstructionInfo {
  std::uint8_t opcode;
  Instruction instruction;
  std::string_view name;
  DrKind xlRegister;
  DrKind xc9500Register;
  bool onXl;
  bool onXc9500;
  bool needsIspMode;  // an ISP data instruction: does nothing outside ISP mode
};

inline constexpr InstructionInfo kInstructions[] = {
    {0x00, Instruction::Extest, "EXTEST", DrKind::Boundary, DrKind::Boundary, true, true, false},
    {0x01, Instruction::Sample, "SAMPLE", DrKind::Boundary, DrKind::Boundary, true, true, false},
    {0x02, Instruction::Intest, "INTEST", DrKind::Boundary, DrKind::Boundary, true, true, false},
    {0xe5, Instruction::Fblank, "FBLANK", DrKind::IsAddress, DrKind::Bypass, true, false, true},   // blank check
    {0xe8, Instruction::Ispen, "ISPEN", DrKind::IspEnable, DrKind::IspEnable, true, true, false},  // enter ISP mode
    {0xe9, Instruction::Ispenc, "ISPENC", DrKind::IspEnable, DrKind::Bypass, true, false,
     false},  // enter, outputs held
    {0xea, Instruction::Fpgm, "FPGM", DrKind::IsConfiguration, DrKind::IsConfiguration, true, true, true},  // program
    {0xeb, Instruction::Fpgmi, "FPGMI", DrKind::IsData, DrKind::IsData, true, true, true},  // program, auto-increment
    {0xec, Instruction::Ferase, "FERASE", DrKind::IsAddress, DrKind::IsConfiguration, true, true,
     true},  // erase one block / area
    {0xed, Instruction::Fbulk, "FBULK", DrKind::IsAddress, DrKind::IsConfiguration, true, true, true},  // bulk erase
    {0xee, Instruction::Fvfy, "FVFY", DrKind::IsConfiguration, DrKind::IsConfiguration, true, true, true},  // read
    {0xef, Instruction::Fvfyi, "FVFYI", DrKind::IsData, DrKind::IsData, true, true, true},   // read, auto-increment
    {0xf0, Instruction::Ispex, "ISPEX", DrKind::Bypass, DrKind::Bypass, true, true, false},  // leave ISP mode
    {0xfa, Instruction::Clamp, "CLAMP", DrKind::Bypass, DrKind::Bypass, true, false, false},
    {0xfc, Instruction::Highz, "HIGHZ", DrKind::Bypass, DrKind::Bypass, true, true, false},
    {0xfd, Instruction::Usercode, "USERCODE", DrKind::Usercode, DrKind::Usercode, true, true, false},
    {0xfe, Instruction::Idcode, "IDCODE", DrKind::Idcode, DrKind::Idcode, true, true, false},
    {0xff, Instruction::Bypass, "BYPASS", DrKind::Bypass, DrKind::Bypass, true, true, false},
};

inline constexpr std::uint8_t kIdcodeOpcode = 0xfe;

// IR capture: bit 0 = 1, bit 1 = 0, bit 2 write protect, bit 3 read protect,
// bit 4 ISP mode; bits 5-7 read 0 (bit 5 is DONE on XV parts only).
inline constexpr std::uint8_t kIrCaptureBase = 0x01;
inline constexpr std::uint8_t kIrCaptureWriteProtect = 0x04;
inline constexpr std::uint8_t kIrCaptureReadProtect = 0x08;
inline constexpr std::uint8_t kIrCaptureIspMode = 0x10;

}  // namespace marvolt::sim
