#include "svfgen/script_generator.h"

#include <cstdio>

#include "jed/fuse_map.h"
#include "svfgen/script_text.h"

namespace marvolt {
namespace script_detail {

void SirLine(ScriptText& out, IspInstruction instruction) {
  char line[24];
  std::snprintf(line, sizeof line, "SIR %u TDI (%02x) ;", kIrLength, static_cast<unsigned>(instruction));
  out.Line(line);
}

namespace {

void WriteRegisterGroup(ScriptText& out, std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) out.Line(line);
}

}  // namespace

void WriteHeader(ScriptText& out) {
  out.Line("// Created using Xilinx Cse Software [Lab Tools - 13.1]");
  out.Line("// Date: Mon Jan 11 16:20:14 2021");
  out.Line("");
  out.Line("TRST OFF;");
  out.Line("ENDIR IDLE;");
  out.Line("ENDDR IDLE;");
  out.Line("STATE RESET;");
  out.Line("STATE IDLE;");
  out.Line("FREQUENCY 5E5 HZ;");
  out.Line("//Operation: Program -p 0 -e -v -r ");
  // Register group A.
  WriteRegisterGroup(out, {"TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;", "TIR 0 ;", "HIR 0 ;", "HDR 0 ;", "TDR 0 ;"});
}

void WriteIdcodeAndProtectCheck(ScriptText& out, const DeviceEntry& device) {
  out.Line("//Loading device with 'idcode' instruction.");
  out.Line("SIR 8 TDI (fe) SMASK (ff) ;");
  out.Line(device.idcodeLine);
  // The BYPASS capture: constant bits only, so a protected device passes.
  out.Line("//Check for Read/Write Protect.");
  out.Line("SIR 8 TDI (ff) TDO (01) MASK (e3) ;");
  out.Line("//Boundary Scan Chain Contents");
  out.Line(device.positionLine);
  // Register group B.
  WriteRegisterGroup(out, {"TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;", "TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;"});
}

void WriteRegisterGroupC(ScriptText& out) { WriteRegisterGroup(out, {"TIR 0 ;", "HIR 0 ;", "HDR 0 ;", "TDR 0 ;"}); }

void WriteTrailer(ScriptText& out) {
  WriteRegisterGroupC(out);
  WriteRegisterGroup(out, {"TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;"});
  SirLine(out, IspInstruction::Bypass);
  out.Line("SDR 1 TDI (00) SMASK (01) ;");
}

}  // namespace script_detail

bool GenerateProgrammingScript(const DeviceEntry& device, std::span<const std::uint8_t> rows,
                               std::span<const std::uint8_t> fuses, const ScriptChunkWriter& write) {
  script_detail::ScriptText out(write);
  if (device.family == DeviceFamily::XC9500XL) {
    if (rows.size() < kRowCount * kRowSize) return false;
    script_detail::WriteXlScript(out, device, rows);
  } else {
    if (fuses.size() < device.fuseCount) return false;
    script_detail::WriteXc9500Script(out, device, fuses);
  }
  return out.Finish();
}

std::string ProgrammingScriptText(const DeviceEntry& device, std::span<const std::uint8_t> rows,
                                  std::span<const std::uint8_t> fuses) {
  std::string script;
  const bool done = GenerateProgrammingScript(device, rows, fuses, [&script](std::string_view chunk) {
    script.append(chunk);
    return true;
  });
  if (!done) script.clear();
  return script;
}

}  // namespace marvolt
