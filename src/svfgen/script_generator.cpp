/*
 * Writes the lines that both device families' scripts share, and the entry points that choose a
 * family's writer. Every line goes through ScriptText, which buffers lines and passes chunks to
 * the caller's writer. Finish flushes the last chunk and reports whether every write succeeded.
 * The programming entry point checks that the fuse area is large enough before it writes anything.
 * The string variants collect the chunks into one string.
 */
#include "svfgen/script_generator.h"

#include <cstdio>

#include "jed/fuse_map.h"
#include "svfgen/script_text.h"

namespace marvolt {
namespace script_detail {

void SirLine(ScriptText& out, IspInstruction instruction) {
  char line[24];
  // The longest output, "SIR 8 TDI (xx) ;", fits the 24-byte buffer with its NUL. %02x gives two
  // lowercase digits, so a value of 10 prints as "(0a)".
  std::snprintf(line, sizeof line, "SIR %u TDI (%02x) ;", kIrLength, static_cast<unsigned>(instruction));
  out.Line(line);
}

namespace {

void WriteRegisterGroup(ScriptText& out, std::initializer_list<std::string_view> lines) {
  for (const std::string_view line : lines) out.Line(line);
}

}  // namespace

void WriteHeader(ScriptText& out, const ScriptOptions& options, ScriptKind kind) {
  out.Line("// Created using Xilinx Cse Software [Lab Tools - 13.1]");
  out.Line("// Date: Mon Jan 11 16:20:14 2021");
  out.Line("");
  out.Line("TRST OFF;");
  out.Line("ENDIR IDLE;");
  out.Line("ENDDR IDLE;");
  out.Line("STATE RESET;");
  out.Line("STATE IDLE;");
  // options.fast picks the faster clock; every other option leaves this header unchanged.
  out.Line(options.fast ? "FREQUENCY 1E6 HZ;" : "FREQUENCY 5E5 HZ;");
  if (kind == ScriptKind::Erase) {
    out.Line("//Operation: Erase -p 0 ");
  } else {
    // -r: the read-protect pass.
    out.Line(options.noProtect ? "//Operation: Program -p 0 -e -v " : "//Operation: Program -p 0 -e -v -r ");
  }
  // Register group A.
  WriteRegisterGroup(out, {"TIR 0 ;", "HIR 0 ;", "TDR 0 ;", "HDR 0 ;", "TIR 0 ;", "HIR 0 ;", "HDR 0 ;", "TDR 0 ;"});
}

void WriteIdcodeAndProtectCheck(ScriptText& out, const DeviceEntry& device) {
  out.Line("//Loading device with 'idcode' instruction.");
  out.Line("SIR 8 TDI (fe) SMASK (ff) ;");
  // The entry's compared data scan, which reads back the IDCODE the SIR above selected.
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
  // The script ends by loading BYPASS and shifting a single bit.
  SirLine(out, IspInstruction::Bypass);
  out.Line("SDR 1 TDI (00) SMASK (01) ;");
}

}  // namespace script_detail

bool GenerateProgrammingScript(const DeviceEntry& device, std::span<const std::uint8_t> rows,
                               std::span<const std::uint8_t> fuses, const ScriptChunkWriter& write,
                               const ScriptOptions& options) {
  script_detail::ScriptText out(write);
  if (device.family == DeviceFamily::XC9500XL) {
    // Returns before any line is written, so the writer is never called for a table smaller than
    // the family needs.
    if (rows.size() < kRowCount * kRowSize) return false;
    script_detail::WriteXlScript(out, device, rows, options);
  } else {
    if (fuses.size() < device.fuseCount) return false;
    script_detail::WriteXc9500Script(out, device, fuses, options);
  }
  // If a writer call fails, later flushes stop calling the writer, and this returns false.
  return out.Finish();
}

std::string ProgrammingScriptText(const DeviceEntry& device, std::span<const std::uint8_t> rows,
                                  std::span<const std::uint8_t> fuses, const ScriptOptions& options) {
  std::string script;
  const bool done = GenerateProgrammingScript(
      device, rows, fuses,
      [&script](std::string_view chunk) {
        script.append(chunk);
        return true;
      },
      options);
  // Partial text from a failed run is dropped, so callers see only an empty string or the whole
  // script.
  if (!done) script.clear();
  return script;
}

std::string EraseScriptText(const DeviceEntry& device, const ScriptOptions& options) {
  std::string script;
  const ScriptChunkWriter append = [&script](std::string_view chunk) {
    script.append(chunk);
    return true;
  };
  script_detail::ScriptText out(append);
  // The erase script is the family's opening followed by the shared trailer. No fuse data is
  // written.
  if (device.family == DeviceFamily::XC9500XL) {
    script_detail::WriteXlOpening(out, device, options, script_detail::ScriptKind::Erase);
  } else {
    script_detail::WriteXc9500Opening(out, device, options, script_detail::ScriptKind::Erase);
  }
  script_detail::WriteTrailer(out);
  static_cast<void>(out.Finish());  // appending to a string cannot fail
  return script;
}

}  // namespace marvolt
