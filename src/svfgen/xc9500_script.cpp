// The XC9500 programming script: IDCODE and protect check, two-step bulk
// erase, program of every segment with the status chained through the scans,
// read protect, bypass. No verify pass.
#include "svfgen/geometry.h"
#include "svfgen/script_text.h"
#include "svfgen/segment_encoding.h"

namespace marvolt::script_detail {
namespace {

constexpr std::string_view kScanPrefix = "SDR 27 TDI (";
// Every scan but the first reads the status of the one before it (3 = done).
constexpr std::string_view kUncheckedTail = ") ;";
constexpr std::string_view kSetMaskTail = ") TDO (00000003) MASK (00000003) ;";
constexpr std::string_view kNoMaskTail = ") TDO (00000003) MASK (00000000) ;";
constexpr std::string_view kStatusTail = ") TDO (00000003) ;";
constexpr std::string_view kProtectRunTest = "RUNTEST 640 TCK;";

void Scan(ScriptText& out, unsigned rowAddress, unsigned segment, std::uint8_t data, std::string_view tail) {
  char* at = ScriptText::Put(out.Cursor(), kScanPrefix);
  at = WriteXc9500Segment(at, rowAddress, segment, data);
  out.EndLine(ScriptText::Put(at, tail));
}

// Reads the next count fuses of the flat list as d0, d1, ...
std::uint8_t TakeFuses(std::span<const std::uint8_t> fuses, std::size_t& next, unsigned count) {
  unsigned data = 0;
  for (unsigned k = 0; k < count; ++k) data |= (fuses[next + k] & 1U) << k;
  next += count;
  return static_cast<std::uint8_t>(data);
}

void LeaveIsp(ScriptText& out) {
  out.Line(kConldOrBypassComment);
  SirLine(out, IspInstruction::Ispex);
  out.Line("RUNTEST 100 TCK;");
}

void BulkErase(ScriptText& out) {
  out.Line(kFbulkComment);
  SirLine(out, IspInstruction::Fbulk);
  // The main areas (address 0x0fff), then the switch areas (0x1fff), each
  // triggered and then its status read.
  out.Line("SDR 27 TDI (003ffffe) SMASK (07ffffff) ;");
  out.Line("RUNTEST 1300000 TCK;");
  out.Line("SDR 27 TDI (003ffffe) TDO (00000003) MASK (00000003) ;");
  out.Line("//wait");
  out.Line("SDR 27 TDI (007ffffe) ;");
  out.Line("RUNTEST 1300000 TCK;");
  out.Line("SDR 27 TDI (007ffffe) TDO (00000003) MASK (00000003) ;");
}

// Walks the flat list from fuse 0 in the layout's own order: per block its
// array rows, then its switch-row groups.
void ProgramPass(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  const unsigned n = device.blockCount;
  std::size_t next = 0;
  std::uint8_t last = 0;
  auto program = [&](unsigned rowAddress, unsigned segment, unsigned count) {
    last = TakeFuses(fuses, next, count);
    std::string_view tail = kStatusTail;
    if (rowAddress == 0 && segment == 0) tail = kUncheckedTail;
    if (rowAddress == 0 && segment == 1) tail = kSetMaskTail;
    Scan(out, rowAddress, segment, last, tail);
    out.Line(device.programRunTest);
  };
  for (unsigned block = 0; block < n && out.ok(); ++block) {
    const unsigned blockRow = block * kXc9500BlockRowStride;
    for (unsigned r = 0; r < kXc9500ArrayRows; ++r) {
      for (unsigned j = 0; j < kXc9500ArraySegments; ++j) program(blockRow + r, j, j < 9 ? 8 : 6);
    }
    for (unsigned group = 0; group < n; ++group) {
      for (unsigned q = 0; q < kXc9500SwitchRowsPerGroup; ++q) {
        const unsigned rowAddress = blockRow + kXc9500SwitchRowBase + kXc9500GroupRowStride * group + q;
        for (unsigned j = 0; j < Xc9500SwitchRowSegments(q); ++j) {
          program(rowAddress, j, Xc9500SwitchSegmentHasEighthFuse(j) ? 8 : 7);
        }
      }
    }
  }
  // The last scan once more, to read its status.
  Scan(out, device.lastProgramAddress, kXc9500LastSwitchRowSegments - 1, last, kStatusTail);
}

// Each block's protect byte of rows 11 and 68 (segment 3), carrying the
// byte's own fuses with the read-protect bit cleared (programmed).
std::uint8_t ProtectByte(std::span<const std::uint8_t> fuses, std::size_t blockStart, unsigned row) {
  std::size_t next = blockStart + std::size_t{row} * kXc9500ArrayRowFuses + 8 * kProtectSegment;
  const unsigned byte = TakeFuses(fuses, next, 8);
  return static_cast<std::uint8_t>(byte & ~(1U << kReadProtectBit));
}

void ReadProtectPass(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  const unsigned n = device.blockCount;
  const std::size_t blockFuses = Xc9500BlockFuses(n);
  out.Line(kReadProtectComment);
  out.Line(kFpgmAgainComment);
  SirLine(out, IspInstruction::Fpgm);
  std::uint8_t last = 0;
  for (unsigned block = 0; block < n; ++block) {
    const unsigned blockRow = block * kXc9500BlockRowStride;
    const std::size_t start = block * blockFuses;
    Scan(out, blockRow + kXc9500ProtectRowA, kProtectSegment, ProtectByte(fuses, start, kXc9500ProtectRowA),
         block == 0 ? kNoMaskTail : kStatusTail);
    out.Line(kProtectRunTest);
    last = ProtectByte(fuses, start, kXc9500ProtectRowB);
    Scan(out, blockRow + kXc9500ProtectRowB, kProtectSegment, last, block == 0 ? kSetMaskTail : kStatusTail);
    out.Line(kProtectRunTest);
  }
  Scan(out, (n - 1) * kXc9500BlockRowStride + kXc9500ProtectRowB, kProtectSegment, last, kStatusTail);
  out.Line(kProtectRunTest);
  WriteRegisterGroupC(out);
}

}  // namespace

void WriteXc9500Script(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  WriteHeader(out);
  WriteIdcodeAndProtectCheck(out, device);
  // ISPENABLE's reset value enables every area, so no data scan follows.
  out.Line(kIspenOrBypassComment);
  SirLine(out, IspInstruction::Ispen);
  BulkErase(out);
  LeaveIsp(out);
  out.Line(kIspenOrBypassComment);
  SirLine(out, IspInstruction::Ispen);

  out.Line(kFpgmComment);
  SirLine(out, IspInstruction::Fpgm);
  ProgramPass(out, device, fuses);
  LeaveIsp(out);
  WriteRegisterGroupC(out);

  out.Line(kIspenComment);
  SirLine(out, IspInstruction::Ispen);
  ReadProtectPass(out, device, fuses);

  LeaveIsp(out);
  WriteTrailer(out);
}

}  // namespace marvolt::script_detail
