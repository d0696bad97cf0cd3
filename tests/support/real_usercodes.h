// The USERCODE each real fitter file holds: the fitter writes the first four
// characters of the design's name there, as ASCII with the first character
// in the top byte. The name is the project's top-level design, which is not
// always the file's (docs/fuse-layout.md).
#pragma once

#include <cstdint>

namespace marvolt::testing {

struct RealUsercode {
  const char* file;  // under the real test data folder
  const char* device;
  std::uint32_t usercode;
  const char* text;  // the same four bytes
};

inline constexpr RealUsercode kRealUsercodes[] = {
    {"xc9536xl/cosmosex-hans-crlf.jed", "XC9536XL", 0x6d61696e, "main"},  // built from main.vhd
    {"xc9536xl/myelin-mgc-mk2.jed", "XC9536XL", 0x4d474320, "MGC "},      // a name of three, then a blank
    {"xc9536xl/myelin-spi-sd-card.jed", "XC9536XL", 0x7370695f, "spi_"},
    {"xc9572xl/mh-gba060-sizing-k37.jed", "XC9572XL", 0x73697a69, "sizi"},
    {"xc9572xl/myelin-cpu-socket-expansion.jed", "XC9572XL", 0x6370755f, "cpu_"},
    {"xc9572xl/myelin-econet.jed", "XC9572XL", 0x65636f6e, "econ"},
    {"xc9572xl/myelin-master-megarom-vq64.jed", "XC9572XL", 0x6d617374, "mast"},
    {"xc9572xl/myelin-spi-sd-card.jed", "XC9572XL", 0x7370695f, "spi_"},
    {"xc9572xl/se030-sterminator-vq64.jed", "XC9572XL", 0x53544552, "STER"},
    {"xc95144xl/mh-gba060-control-100-k37.jed", "XC95144XL", 0x636f6e74, "cont"},
    {"xc95144xl/mh-sdram-ide-tq144.jed", "XC95144XL", 0x53445241, "SDRA"},
    {"xc95144xl/myelin-a3000-rom-emulator-cs144.jed", "XC95144XL", 0x61333030, "a300"},
    {"xc95144xl/se030-mxse.jed", "XC95144XL", 0x4d585345, "MXSE"},
    {"xc95144xl/tipi-32k-v1.jed", "XC95144XL", 0x74697069, "tipi"},
    {"xc95144xl/warpse-0.7a-fff.jed", "XC95144XL", 0x57617270, "Warp"},
    {"xc95144xl/warpse-2024-09-06-crlf.jed", "XC95144XL", 0x57617270, "Warp"},
    {"xc95288xl/mh-sdram-ide.jed", "XC95288XL", 0x53445241, "SDRA"},
    {"xc95288xl/mh-tk68ec020.jed", "XC95288XL", 0x544b3638, "TK68"},
    {"xc95288xl/micropet-top.jed", "XC95288XL", 0x546f7020, "Top "},  // a name of three, then a blank
    {"xc9536/cpc-ram512k-rc7.jed", "XC9536", 0x63706c64, "cpld"},
    {"xc9536/cpc-sixrom-l33.jed", "XC9536", 0x63706c64, "cpld"},
    {"xc9572/cpc-ram512k-rc7.jed", "XC9572", 0x63706c64, "cpld"},
    {"xc9572/cpc-sixrom-l33.jed", "XC9572", 0x63706c64, "cpld"},
    {"xc9572/z80tube-v100-pc84.jed", "XC9572", 0x7a383074, "z80t"},
    {"xc95108/z80tube-v101-pc84.jed", "XC95108", 0x7a383074, "z80t"},
};

}  // namespace marvolt::testing
