#include "control/device_ops.h"

#include <sstream>

#include "control/cable_run.h"
#include "control/target.h"
#include "device/fitter_jed.h"
#include "device/fuse_place.h"
#include "device/geometry.h"
#include "device/isp_codes.h"
#include "device/segment_decoding.h"
#include "jed/jed_reader.h"
#include "jtag/mpsse.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

constexpr unsigned kControlBits = 2;
constexpr unsigned kXlAddressBits = 16;
constexpr unsigned kXc9500AddressBits = 17;
constexpr unsigned kXlIsAddressBits = 18;
constexpr std::uint16_t kDivisor500kHz = 59;  // the scripts' FREQUENCY 5E5 HZ
// The waits in Run-Test/Idle: a read takes one clock (the scripts give
// ten); leaving ISP mode 300 clocks on XL and 100 on XC9500, as the scripts.
constexpr std::uint64_t kReadClocks = 10;
constexpr std::uint64_t kXlIspExitClocks = 300;
constexpr std::uint64_t kXc9500IspExitClocks = 100;
// FBLANK needs 500 us; given twice that, as the scripts give their waits,
// unless fast.
constexpr double kBlankCheckSeconds = 500e-6;
constexpr const char* kLeaveIspFailed = N_("the cable failed as the device was leaving ISP mode");
// What a stop request leaves the device as, after "interrupted".
constexpr const char* kStoppedBeforeIsp = N_(": stopped before the device was put in ISP mode; it was not changed");
constexpr const char* kStoppedInRead =
    N_(": stopped during the read; the device was not changed and stays in ISP mode");

bool IsXl(const DeviceEntry& device) { return device.family == DeviceFamily::XC9500XL; }

// The ISCONFIGURATION scan of one word (XL) or byte (XC9500) with the read
// trigger: control, no data, the address.
void ReadScan(const DeviceEntry& device, std::uint32_t address, Scan& scan) {
  if (IsXl(device)) {
    const unsigned width = device.segmentWidth;
    scan.length = width + kControlBits + kXlAddressBits;
    scan.tdi.assign(scan.length);
    scan.tdi.set_field(0, kControlBits, static_cast<unsigned>(XlControl::Trigger));
    scan.tdi.set_field(kControlBits + width, kXlAddressBits, address);
  } else {
    scan.length = kXc9500ScanBits;
    scan.tdi.assign(scan.length);
    scan.tdi.set_field(0, kControlBits, kXc9500Trigger);
    scan.tdi.set_field(kXc9500AddressShift, kXc9500AddressBits, address);
  }
}

}  // namespace

void DeviceOperations::SetClock() { engine_.set_tck_divisor(fast_ ? mpsse::kDivisor1MHz : kDivisor500kHz); }

bool DeviceOperations::Instruction(std::uint8_t opcode) { return engine_.execute_sir(kIrLength, opcode); }

bool DeviceOperations::EnterIsp() {
  if (!Instruction(static_cast<std::uint8_t>(IspInstruction::Ispen))) return false;
  if (!IsXl(device_)) return true;
  // XL parts take 000101 into ISPENABLE, as their scripts send it.
  constexpr unsigned kIspEnableBits = 6, kIspEnableValue = 0x05;
  Scan enable;
  enable.length = kIspEnableBits;
  enable.tdi.assign(8);
  enable.tdi.set_field(0, 8, kIspEnableValue);
  return engine_.execute_sdr(enable);
}

bool DeviceOperations::LeaveIsp() {
  if (!Instruction(static_cast<std::uint8_t>(IspInstruction::Ispex))) return false;
  engine_.clock_tck(IsXl(device_) ? kXlIspExitClocks : kXc9500IspExitClocks);
  // Nothing answers the exit: only a write that went through says it was sent.
  return Instruction(static_cast<std::uint8_t>(IspInstruction::Bypass)) && engine_.flush();
}

std::optional<std::uint8_t> DeviceOperations::ProtectStatus() {
  std::optional<std::uint8_t> status;
  engine_.set_capture_handler([&status](std::uint32_t, const BitVector& bits) {
    status = static_cast<std::uint8_t>(bits.field(0, kIrLength));
  });
  Scan bypass;
  bypass.length = kIrLength;
  bypass.tdi.assign(kIrLength, true);
  bypass.capture = true;
  const bool done = engine_.execute_ir(bypass) && engine_.read_back_and_compare(true);
  engine_.set_capture_handler(nullptr);
  if (!done) return std::nullopt;
  return status;
}

OpResult DeviceOperations::Read(FuseMap& map) {
  // The last point to stop at before anything but the chain was sent.
  if (Stopped()) return {OpOutcome::Interrupted, Tr(kStoppedBeforeIsp)};
  SetClock();
  const std::optional<std::uint8_t> status = ProtectStatus();
  if (!status) return {OpOutcome::Failed, Tr("the device's protect status cannot be read")};
  if ((*status & kIrReadProtected) != 0) {
    return {OpOutcome::Protected, Tr("the device is read-protected: its fuses cannot be read back")};
  }
  if (!EnterIsp()) return {OpOutcome::Failed, Tr("the device does not take ISP mode")};
  OpResult result = ReadWords(map);
  if (result.outcome == OpOutcome::Interrupted) return result;
  const bool left = LeaveIsp();
  if (result.outcome == OpOutcome::Done && (!left || !engine_.read_back_and_compare(true))) {
    return {OpOutcome::Failed, Tr(kLeaveIspFailed)};
  }
  return result;
}

OpResult DeviceOperations::ReadWords(FuseMap& map) {
  map = EmptyMapFor(device_);
  const std::vector<DeviceWord> words = ReadBackWords(device_);
  std::vector<BitVector> answers(words.size() + 1);
  engine_.set_capture_handler([&answers](std::uint32_t line, const BitVector& bits) {
    if (line < answers.size()) answers[line] = bits;
  });
  const auto finish = [this](OpResult result) {
    engine_.set_capture_handler(nullptr);
    return result;
  };
  if (!Instruction(static_cast<std::uint8_t>(IspInstruction::Fvfy))) {
    return finish({OpOutcome::Failed, Tr("the device does not take the read instruction")});
  }
  // Each scan starts the read of its word and shows the word read before
  // it, with that word's address; a closing scan shows the last word.
  Scan scan;
  for (std::size_t i = 0; i <= words.size(); ++i) {
    if (Stopped()) {
      static_cast<void>(engine_.flush());
      return finish({OpOutcome::Interrupted, Tr(kStoppedInRead), true});
    }
    ReadScan(device_, words[i < words.size() ? i : words.size() - 1].address, scan);
    scan.capture = i > 0;
    scan.line = static_cast<std::uint32_t>(i);
    if (!engine_.execute_sdr(scan)) return finish({OpOutcome::Failed, Tr("the cable failed during the read")});
    if (i < words.size()) engine_.clock_tck(kReadClocks);
    if (progress_) progress_(i, words.size());
  }
  if (!engine_.read_back_and_compare(true)) {
    return finish({OpOutcome::Failed, Tr("the answers of the read did not come")});
  }
  engine_.set_capture_handler(nullptr);

  const bool xl = IsXl(device_);
  const unsigned dataBits = xl ? device_.segmentWidth : 8;
  const unsigned addressShift = kControlBits + dataBits;
  const unsigned addressBits = xl ? kXlAddressBits : kXc9500AddressBits;
  const unsigned statusOk = xl ? kXlStatusOk : kXc9500StatusOk;
  std::vector<std::uint8_t> bytes(dataBits / 8);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const BitVector& answer = answers[i + 1];
    const DeviceWord& word = words[i];
    const auto status = static_cast<unsigned>(answer.field(0, kControlBits));
    const auto address = static_cast<std::uint32_t>(answer.field(addressShift, addressBits));
    if (answer.size() == 0 || status != statusOk || address != word.address) {
      return {OpOutcome::Failed,
              Format(Tr("the read of word %zu (row %u, segment %u, address 0x%05x) answered status %u and address "
                        "0x%05x"),
                     i, word.row, word.segment, static_cast<unsigned>(word.address), status,
                     static_cast<unsigned>(address))};
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      bytes[k] = static_cast<std::uint8_t>(answer.field(kControlBits + 8 * k, 8));
    }
    if (xl) {
      StoreXlWord(device_, word.row, word.segment, bytes, map);
    } else {
      StoreXc9500Byte(device_, word.row, word.segment, bytes[0], map);
    }
  }
  if (progress_) progress_(words.size(), words.size());
  return {OpOutcome::Done, {}};
}

OpResult DeviceOperations::BlankCheck(bool& blank, std::size_t& programmed) {
  blank = false;
  programmed = 0;
  if (!IsXl(device_)) {
    // The XC9500 has no blank check of its own: every byte is read.
    FuseMap map;
    OpResult result = Read(map);
    if (result.outcome != OpOutcome::Done) return result;
    for (std::size_t f = 0; f < device_.fuseCount; ++f) programmed += map.fuses[f] == 0 ? 1 : 0;
    blank = programmed == 0;
    return result;
  }
  // FBLANK is over in a millisecond: once begun, it runs to its verdict.
  if (Stopped()) return {OpOutcome::Interrupted, Tr(kStoppedBeforeIsp)};
  SetClock();
  if (!EnterIsp() || !Instruction(static_cast<std::uint8_t>(IspInstruction::Fblank))) {
    return {OpOutcome::Failed, Tr("the device does not take the blank check")};
  }
  std::optional<unsigned> status;
  engine_.set_capture_handler(
      [&status](std::uint32_t, const BitVector& bits) { status = static_cast<unsigned>(bits.field(0, kControlBits)); });
  Scan scan;
  scan.length = kXlIsAddressBits;
  scan.tdi.assign(kXlIsAddressBits);
  scan.tdi.set_field(0, kControlBits, static_cast<unsigned>(XlControl::Trigger));
  bool done = engine_.execute_sdr(scan);
  const double seconds = fast_ ? kBlankCheckSeconds : 2 * kBlankCheckSeconds;
  engine_.clock_tck(static_cast<std::uint64_t>(seconds * engine_.tck_hz() + 0.5));
  scan.tdi.set_field(0, kControlBits, static_cast<unsigned>(XlControl::Load));
  scan.capture = true;
  done = done && engine_.execute_sdr(scan) && engine_.read_back_and_compare(true);
  engine_.set_capture_handler(nullptr);
  const bool left = LeaveIsp();
  if (!done || !status) return {OpOutcome::Failed, Tr("the blank check did not answer")};
  if (!left) return {OpOutcome::Failed, Tr(kLeaveIspFailed)};
  switch (*status) {
    case kXlStatusOk:
      blank = true;
      return {OpOutcome::Done, {}};
    case kXlStatusNotBlank:
      return {OpOutcome::Done, {}};
    case kXlStatusRefused:
      return {OpOutcome::Protected, Tr("the device is write-protected: the blank check was refused")};
    default:
      return {OpOutcome::Failed, Tr("the blank check was interrupted")};
  }
}

std::string DescribeFuse(const DeviceEntry& device, std::size_t fuse) {
  const std::optional<FusePlace> place = PlaceOfFuse(device, fuse);
  return place ? FormatFusePlace(fuse, *place) : Format(Tr("fuse %zu"), fuse);
}

std::optional<std::string> ReadBackJedText(const DeviceEntry& device, const FuseMap& map) {
  return FormatReadBackJed(device, map.fuses);
}

std::string SupportedDeviceList() {
  std::string list;
  for (const DeviceEntry& entry : DeviceCatalogue) list += (list.empty() ? "" : ", ") + std::string(entry.name);
  return list;
}

Result<const DeviceEntry*> NamedDevice(const std::string& name) {
  if (const DeviceEntry* device = FindDevice(name)) return device;
  return Refuse(RefusalKind::Usage,
                Format(Tr("unknown device \"%s\" (supported: %s)"), name.c_str(), SupportedDeviceList().c_str()));
}

Result<FuseMap> ReadProgrammableJed(const std::string& path, int wakeFd) {
  StringSink said;
  FuseMap map;
  std::string reason;
  if (!ReadJedFile(path, map, said, wakeFd)) {
    reason = said.text();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return Refuse(RefusalKind::BadInput, std::move(reason));
  }
  if (!IsProgrammable(map, &reason)) return Refuse(RefusalKind::BadInput, std::move(reason));
  return map;
}

PlayResult PlayErase(CableRun& run, const DeviceEntry& device, const ScriptOptions& options) {
  std::istringstream script(EraseScriptText(device, options));
  const std::uint64_t errorsBefore = run.RecordedErrors();
  return run.Verdict(run.player().play_script(script), errorsBefore);
}

bool EraseWasRefused(CableRun& run, const Target& target) {
  const std::optional<CheckFailure>& failure = run.engine().last_failure();
  if (!failure || failure->instruction || target.device == nullptr) return false;
  // The status comes out after the BYPASS bits of the devices nearer TDO;
  // one split over two answer bytes cannot be told.
  const std::size_t status = target.chain.devices.size() - target.position;
  if (status < failure->first_bit || status + kControlBits > failure->first_bit + failure->bit_count) return false;
  const unsigned refused = IsXl(*target.device) ? kXlStatusRefused : kXc9500StatusRefused;
  return ((failure->actual >> (status - failure->first_bit)) & 3U) == refused;
}

std::vector<std::size_t> DifferingFuses(const DeviceEntry& device, const FuseMap& a, const FuseMap& b) {
  std::vector<std::size_t> fuses;
  for (std::size_t f = 0; f < device.fuseCount; ++f) {
    if ((a.fuses[f] & 1U) != (b.fuses[f] & 1U)) fuses.push_back(f);
  }
  return fuses;
}

}  // namespace marvolt
