// The XC9500XL programming script: IDCODE and protect check, bulk erase,
// program and verify of every row segment, read protect, bypass.
#include <array>

#include "device/geometry.h"
#include "device/segment_encoding.h"
#include "jed/fuse_map.h"
#include "svfgen/script_text.h"

namespace marvolt::script_detail {
namespace {

constexpr unsigned kLastRow = kXlRows - 1;
constexpr unsigned kLastSegment = kXlSegmentsPerRow - 1;
constexpr auto kLoad = static_cast<unsigned>(XlControl::Load);
constexpr auto kTrigger = static_cast<unsigned>(XlControl::Trigger);
constexpr auto kStatusCheck = static_cast<unsigned>(XlControl::StatusCheck);

// Verify read-back v compares the word before it; the one that reads back
// row 11, segment 0 leaves out the protect bits, and the next restores the
// full mask.
constexpr unsigned kProtectRowReadBack = kXlProtectRow * kXlSegmentsPerRow + 1;

class XlScanLines {
 public:
  XlScanLines(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> rows)
      : out_(out), device_(device), rows_(rows) {}

  std::span<const std::uint8_t> Row(unsigned row) const { return rows_.subspan(std::size_t{row} * kRowSize, kRowSize); }

  // prefix + value of (row, segment, control) + tail(s)
  void Scan(unsigned row, unsigned segment, unsigned control, std::string_view tail, std::string_view tail2 = {}) {
    ScanFrom(Row(row), row, segment, control, tail, tail2);
  }
  void ScanFrom(std::span<const std::uint8_t> rowBytes, unsigned row, unsigned segment, unsigned control,
                std::string_view tail, std::string_view tail2 = {}) {
    char* at = ScriptText::Put(out_.Cursor(), device_.scanPrefix);
    at = WriteXlSegment(at, device_, rowBytes, row, segment, control);
    at = ScriptText::Put(at, tail);
    out_.EndLine(ScriptText::Put(at, tail2));
  }
  // Sends (row, segment) with the trigger and expects the word before it.
  void ReadBack(unsigned row, unsigned segment, unsigned prevRow, unsigned prevSegment, std::string_view closing) {
    char* at = ScriptText::Put(out_.Cursor(), device_.scanPrefix);
    at = WriteXlSegment(at, device_, Row(row), row, segment, kTrigger);
    at = ScriptText::Put(at, ") TDO (");
    at = WriteXlSegment(at, device_, Row(prevRow), prevRow, prevSegment, kLoad);
    out_.EndLine(ScriptText::Put(at, closing));
  }

 private:
  ScriptText& out_;
  const DeviceEntry& device_;
  std::span<const std::uint8_t> rows_;
};

void EnterIsp(ScriptText& out) {
  out.Line(kIspenOrBypassComment);
  SirLine(out, IspInstruction::Ispen);
  out.Line("SDR 6 TDI (05) SMASK (3f) ;");
}

void LeaveIsp(ScriptText& out) {
  out.Line(kConldOrBypassComment);
  SirLine(out, IspInstruction::Ispex);
  out.Line("RUNTEST 300 TCK;");
}

void BulkErase(ScriptText& out) {
  out.Line(kFbulkComment);
  SirLine(out, IspInstruction::Fbulk);
  // Control 3 at address 0xffff starts the erase; control 1 then reads its status.
  out.Line("SDR 18 TDI (03ffff) SMASK (03ffff) ;");
  out.Line("RUNTEST 200000 TCK;");
  out.Line("SDR 18 TDI (03fffd) TDO (000001) MASK (000003) ;");
}

// Each row is loaded segment by segment and programmed by the trigger on its
// last segment; the first scan of the next row (control 0) reads the status.
void ProgramPass(ScriptText& out, const DeviceEntry& device, XlScanLines& scans) {
  for (unsigned row = 0; row < kXlRows && out.ok(); ++row) {
    for (unsigned segment = 0; segment < kXlSegmentsPerRow; ++segment) {
      if (segment == kLastSegment) {
        scans.Scan(row, segment, kTrigger, ") ;");
        out.Line("RUNTEST 20000 TCK;");
      } else if (row == 0 && segment == 0) {
        scans.Scan(row, segment, kLoad, device.firstScanTail, ";");
      } else if (segment == 0) {
        scans.Scan(row, segment, kStatusCheck, device.statusCheckTail);
        scans.Scan(row, segment, kLoad, ") ;");
      } else {
        scans.Scan(row, segment, kLoad, ") ;");
      }
    }
  }
  scans.Scan(kLastRow, kLastSegment, kStatusCheck, device.statusCheckTail);
}

void VerifyPass(ScriptText& out, const DeviceEntry& device, XlScanLines& scans) {
  scans.Scan(0, 0, kTrigger, device.firstScanTail, ";");
  out.Line("RUNTEST 10 TCK;");
  for (unsigned v = 1; v < kXlSegmentCount && out.ok(); ++v) {
    std::string_view closing = ") ;";
    if (v == 1 || v == kProtectRowReadBack + 1) closing = device.fullMaskTail;
    if (v == kProtectRowReadBack) closing = device.protectRowMaskTail;
    scans.ReadBack(v / kXlSegmentsPerRow, v % kXlSegmentsPerRow, (v - 1) / kXlSegmentsPerRow,
                   (v - 1) % kXlSegmentsPerRow, closing);
    out.Line("RUNTEST 10 TCK;");
  }
  scans.ReadBack(kLastRow, kLastSegment, kLastRow, kLastSegment, ") ;");
}

// Row 11 again, with the read-protect bit (data bit 8m + 6 of segment 3) of
// every function block m set. Only the closing status line compares.
void ReadProtectPass(ScriptText& out, const DeviceEntry& device, XlScanLines& scans) {
  const unsigned width = device.segmentWidth;
  std::array<std::uint8_t, kRowSize> row{};
  const auto original = scans.Row(kXlProtectRow);
  std::copy(original.begin(), original.end(), row.begin());
  for (unsigned m = 0; m < width / 8; ++m) {
    const std::size_t byte = std::size_t{kProtectSegment} * width + 8 * m;
    row[byte + kReadProtectBit] = 1;
    row[byte + kReadProtectBit + 1] = 0;
  }

  out.Line(kReadProtectComment);
  for (unsigned segment = 0; segment < kXlSegmentsPerRow; ++segment) {
    if (segment == 0) {
      scans.Scan(kXlProtectRow, segment, kLoad, device.firstScanTail, device.statusUncheckedTail);
    } else if (segment == kProtectSegment) {
      scans.ScanFrom(row, kXlProtectRow, segment, kLoad, device.statusTail);
    } else if (segment == kLastSegment) {
      scans.Scan(kXlProtectRow, segment, kTrigger, device.statusTail);
      out.Line("RUNTEST 20000 TCK;");
      scans.Scan(kXlProtectRow, segment, kLoad, device.statusCheckTail);
    } else {
      scans.Scan(kXlProtectRow, segment, kLoad, device.statusTail);
    }
    out.Line("//");
  }
}

}  // namespace

void WriteXlOpening(ScriptText& out, const DeviceEntry& device, const ScriptOptions& options, ScriptKind kind) {
  WriteHeader(out, options, kind);
  WriteIdcodeAndProtectCheck(out, device);
  EnterIsp(out);
  BulkErase(out);
  LeaveIsp(out);
}

void WriteXlScript(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> rows,
                   const ScriptOptions& options) {
  XlScanLines scans(out, device, rows);
  WriteXlOpening(out, device, options, ScriptKind::Program);
  EnterIsp(out);

  out.Line(kFpgmComment);
  SirLine(out, IspInstruction::Fpgm);
  ProgramPass(out, device, scans);
  LeaveIsp(out);
  WriteRegisterGroupC(out);

  out.Line(kIspenComment);
  SirLine(out, IspInstruction::Ispen);
  out.Line("SDR 6 TDI (05) SMASK (3f) ;");
  out.Line(kIspenComment);
  SirLine(out, IspInstruction::Ispen);
  out.Line("SDR 6 TDI (05) ;");
  out.Line(kFvfyComment);
  SirLine(out, IspInstruction::Fvfy);
  VerifyPass(out, device, scans);

  out.Line(kIspenComment);
  SirLine(out, IspInstruction::Ispen);
  out.Line("SDR 6 TDI (05) SMASK (3f) ;");
  if (!options.noProtect) {
    out.Line(kFpgmAgainComment);
    SirLine(out, IspInstruction::Fpgm);
    ReadProtectPass(out, device, scans);
  }

  out.Line("//Loading device with 'bypass' instruction.");
  SirLine(out, IspInstruction::Bypass);
  WriteRegisterGroupC(out);
  LeaveIsp(out);
  WriteTrailer(out);
}

}  // namespace marvolt::script_detail
