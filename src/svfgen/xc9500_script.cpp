// The XC9500 programming script: IDCODE and protect check, two-step bulk
// erase, program of every segment with the status chained through the scans,
// optionally a verify pass, read protect, bypass.
#include <optional>

#include "device/geometry.h"
#include "device/segment_encoding.h"
#include "svfgen/script_text.h"
#include "util/hex.h"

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

// Walks the flat list from fuse 0 in the layout's own order.
void ProgramPass(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  std::size_t next = 0;
  std::uint8_t last = 0;
  ForEachXc9500Segment(device.blockCount, [&](unsigned rowAddress, unsigned segment, unsigned count) {
    last = TakeFuses(fuses, next, count);
    std::string_view tail = kStatusTail;
    if (rowAddress == 0 && segment == 0) tail = kUncheckedTail;
    if (rowAddress == 0 && segment == 1) tail = kSetMaskTail;
    Scan(out, rowAddress, segment, last, tail);
    out.Line(device.programRunTest);
    return out.ok();
  });
  // The last scan once more, to read its status.
  Scan(out, device.lastProgramAddress, kXc9500LastSwitchRowSegments - 1, last, kStatusTail);
}

char* PutHex32(char* at, std::uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) *at++ = kHexLower[(value >> shift) & 0xfU];
  return at;
}

struct ProgrammedByte {
  unsigned rowAddress;
  unsigned segment;
  std::uint8_t data;
  unsigned dataBits;  // the bits the byte has: 8, 7 or 6
};

// A read-back capture: status, the byte read and its address. The data bits
// the byte does not have are left out of the compare.
std::uint32_t ReadBackValue(const ProgrammedByte& byte) {
  return kXc9500StatusOk | std::uint32_t{byte.data} << kXc9500DataShift |
         WordAddress(byte.rowAddress, byte.segment) << kXc9500AddressShift;
}
std::uint32_t ReadBackMask(const ProgrammedByte& byte) {
  const std::uint32_t missing = 0xffU & ~((1U << byte.dataBits) - 1);
  return ((std::uint32_t{1} << kXc9500ScanBits) - 1) & ~(missing << kXc9500DataShift);
}

// Reads byte and compares the capture with the byte read before it.
void ReadBackScan(ScriptText& out, const ProgrammedByte& byte, const ProgrammedByte* before) {
  char* at = ScriptText::Put(out.Cursor(), kScanPrefix);
  at = WriteXc9500Segment(at, byte.rowAddress, byte.segment, byte.data);
  if (before == nullptr) {
    out.EndLine(ScriptText::Put(at, kUncheckedTail));
    return;
  }
  at = ScriptText::Put(at, ") TDO (");
  at = PutHex32(at, ReadBackValue(*before));
  at = ScriptText::Put(at, ") MASK (");
  at = PutHex32(at, ReadBackMask(*before));
  out.EndLine(ScriptText::Put(at, ") ;"));
}

// Every byte of the program pass read back in the same order; each scan
// shows the byte the scan before it read.
void VerifyPass(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses) {
  out.Line(kFvfyComment);
  SirLine(out, IspInstruction::Fvfy);
  std::size_t next = 0;
  std::optional<ProgrammedByte> previous;
  ForEachXc9500Segment(device.blockCount, [&](unsigned rowAddress, unsigned segment, unsigned count) {
    const ProgrammedByte byte{rowAddress, segment, TakeFuses(fuses, next, count), count};
    ReadBackScan(out, byte, previous ? &*previous : nullptr);
    out.Line("RUNTEST 10 TCK;");
    previous = byte;
    return out.ok();
  });
  if (previous) ReadBackScan(out, *previous, &*previous);
  out.Line(kIspenComment);
  SirLine(out, IspInstruction::Ispen);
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
}

void EnterIsp(ScriptText& out) {
  // ISPENABLE's reset value enables every area, so no data scan follows.
  out.Line(kIspenOrBypassComment);
  SirLine(out, IspInstruction::Ispen);
}

}  // namespace

void WriteXc9500Opening(ScriptText& out, const DeviceEntry& device, const ScriptOptions& options, ScriptKind kind) {
  WriteHeader(out, options, kind);
  WriteIdcodeAndProtectCheck(out, device);
  EnterIsp(out);
  BulkErase(out);
  LeaveIsp(out);
}

void WriteXc9500Script(ScriptText& out, const DeviceEntry& device, std::span<const std::uint8_t> fuses,
                       const ScriptOptions& options) {
  WriteXc9500Opening(out, device, options, ScriptKind::Program);
  EnterIsp(out);

  out.Line(kFpgmComment);
  SirLine(out, IspInstruction::Fpgm);
  ProgramPass(out, device, fuses);
  LeaveIsp(out);
  WriteRegisterGroupC(out);

  out.Line(kIspenComment);
  SirLine(out, IspInstruction::Ispen);
  if (options.verify) VerifyPass(out, device, fuses);
  if (!options.noProtect) ReadProtectPass(out, device, fuses);
  WriteRegisterGroupC(out);

  LeaveIsp(out);
  WriteTrailer(out);
}

}  // namespace marvolt::script_detail
