// MPSSE interpretation, pin and clock bookkeeping, answer queue, stall and
// the cable faults of the virtual FTDI chip.
#include "sim/virtual_ftdi_chip.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/mpsse_opcodes.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::sim {
namespace {

constexpr std::uint16_t kTdoAnswerTag = 0x100;
constexpr std::uint32_t kFtdiVendorId = 0x0403;
constexpr std::uint8_t kJtagOutputs = mpsse::kPinTck | mpsse::kPinTdi | mpsse::kPinTms;

bool IsKnownOpcode(std::uint8_t opcode) {
  switch (opcode) {
    case mpsse::kBytesOut:
    case mpsse::kBytesInOut:
    case mpsse::kBitsOut:
    case mpsse::kBitsInOut:
    case mpsse::kTmsOut:
    case mpsse::kTmsInOut:
    case mpsse::kSetLowPins:
    case mpsse::kSetHighPins:
    case mpsse::kLoopbackOn:
    case mpsse::kLoopbackOff:
    case mpsse::kSetDivisor:
    case mpsse::kSendImmediate:
    case mpsse::kDivideBy5Off:
    case mpsse::kDivideBy5On:
    case mpsse::kThreePhaseOn:
    case mpsse::kThreePhaseOff:
    case mpsse::kClockBits:
    case mpsse::kClockBytes:
    case mpsse::kAdaptiveOn:
    case mpsse::kAdaptiveOff:
      return true;
    default:
      return false;
  }
}

void CopyText(char* out, std::size_t size, std::string_view text) {
  if (out == nullptr) return;
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

std::uint64_t StartedPackets(std::uint64_t bytes, std::uint64_t packet) { return (bytes + packet - 1) / packet; }

}  // namespace

VirtualFtdiChip::VirtualFtdiChip(JtagTarget* target, CableFaults faults, SimChip chip, const VirtualBoard* board)
    : target_(target),
      faults_(std::move(faults)),
      chip_(&ChipInfo(board != nullptr ? board->chip : chip)),
      board_(board),
      serial_(chip_->serial) {
  ResetMpsse();
}

void VirtualFtdiChip::SetSerialNumber(unsigned number) {
  serial_ = std::string(chip_->serial);
  if (const std::size_t at = serial_.find("0001"); at != std::string::npos) {
    serial_.replace(at, 4, Format("%04u", number));
  }
}

std::string VirtualFtdiChip::product() const {
  if (board_ != nullptr) return std::string(board_->product);
  // The chip's own description names port A of a chip of several ports.
  std::string text(chip_->description);
  if (chip_->portCount > 1 && text.size() > 2 && text.ends_with(" A")) text.resize(text.size() - 2);
  return text;
}

std::string VirtualFtdiChip::portDescription(std::uint32_t port) const {
  if (board_ == nullptr && port == 0) return std::string(chip_->description);
  std::string text = product();
  if (chip_->portCount > 1) text += std::string(" ") + static_cast<char>('A' + port);
  return text;
}

FtStatus VirtualFtdiChip::GetPortDetail(int index, FtPortDetail& detail) {
  if (faults_.noCable || unplugged_ || index < 0 || static_cast<std::uint32_t>(index) >= chip_->portCount) {
    return kFtDeviceNotFound;
  }
  detail.type = chip_->d2xxType;
  detail.id = board_ != nullptr ? (std::uint32_t{board_->vendorId} << 16 | board_->productId)
                                : (kFtdiVendorId << 16 | chip_->productId);
  detail.channel = static_cast<char>('A' + index);
  detail.mpsse = !(chip_->d2xxType == kFtDevice4232H && index >= 2);
  detail.serial = serial_;
  detail.product = product();
  return kFtOk;
}

void VirtualFtdiChip::ResetMpsse() {
  // After the MPSSE is switched on every pin is an input, the master clock is
  // divided by 5 and the divisor is 0.
  lowValue_ = lowDirection_ = highValue_ = highDirection_ = 0;
  tms_ = tdi_ = false;
  loopback_ = adaptive_ = false;
  divideBy5_ = true;
  divisor_ = 0;
  pinsChecked_ = false;
  pending_.clear();
  UpdatePeriod();
}

void VirtualFtdiChip::ClearAnswers() {
  answersGone_ += rx_.size() - rxHead_;
  rx_.clear();
  rxHead_ = 0;
}

FtStatus VirtualFtdiChip::CreateDeviceInfoList(std::uint32_t& count) {
  count = (faults_.noCable || unplugged_) ? 0 : chip_->portCount;
  return kFtOk;
}

FtStatus VirtualFtdiChip::Open(int index) {
  if (faults_.noCable || unplugged_) return kFtDeviceNotFound;
  // Without a board only port A, the MPSSE-capable one the engine uses, is
  // modelled; with one every MPSSE port opens, and only the board's reaches the chain.
  const bool mpssePort = index >= 0 && static_cast<std::uint32_t>(index) < chip_->portCount &&
                         !(chip_->d2xxType == kFtDevice4232H && index >= 2);
  if (board_ == nullptr ? index != 0 : !mpssePort) return kFtDeviceNotFound;
  if (open_) return kFtDeviceNotOpened;
  open_ = true;
  openPort_ = static_cast<std::uint32_t>(index);
  mode_ = 0;
  stalled_ = false;
  probeSeen_ = false;
  writesAfterProbe_ = 0;
  ClearAnswers();
  ResetMpsse();
  return kFtOk;
}

FtStatus VirtualFtdiChip::GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) {
  if (!open_) return kFtInvalidHandle;
  type = chip_->d2xxType;
  id = board_ != nullptr ? (std::uint32_t{board_->vendorId} << 16 | board_->productId)
                         : (kFtdiVendorId << 16) | chip_->productId;
  CopyText(serial, kFtSerialSize, serial_);
  CopyText(description, kFtDescriptionSize, portDescription(openPort_));
  return kFtOk;
}

FtStatus VirtualFtdiChip::ResetDevice() {
  if (!open_) return kFtInvalidHandle;
  ClearAnswers();
  pending_.clear();
  return kFtOk;
}

FtStatus VirtualFtdiChip::GetQueueStatus(std::uint32_t& waiting) {
  ++figures_.queueStatusPolls;
  if (!open_) return kFtInvalidHandle;
  if (unplugged_) return kFtDeviceGone;
  waiting = static_cast<std::uint32_t>(rx_.size() - rxHead_);
  return kFtOk;
}

FtStatus VirtualFtdiChip::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) {
  ++figures_.readCalls;
  read = 0;
  if (!open_) return kFtInvalidHandle;
  if (unplugged_) return kFtDeviceGone;
  const std::size_t n = std::min<std::size_t>(count, rx_.size() - rxHead_);
  bool tdoAnswers = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t entry = rx_[rxHead_ + i];
    buffer[i] = static_cast<std::uint8_t>(entry & 0xff);
    if (entry & kTdoAnswerTag) tdoAnswers = true;
  }
  rxHead_ += n;
  answersGone_ += n;
  if (rxHead_ == rx_.size()) {
    rx_.clear();
    rxHead_ = 0;
  }
  read = static_cast<std::uint32_t>(n);
  figures_.bytesRead += n;
  if (tdoAnswers) ++tdoReadBacks_;
  if (n == 0) return kFtOk;
  ++figures_.readBacks;
  // The chip sends what it holds when the latency timer runs out, unless a
  // send-immediate came after the last byte this read takes; then the bytes
  // go in as many packets as they fill.
  if (answersGone_ <= answersSentAtOnce_) {
    ++figures_.readBacksSentAtOnce;
    figures_.readPacketsSentAtOnce += StartedPackets(n, kReadPacketAnswers);
  } else {
    ++figures_.readBacksWaited;
    figures_.latencyWaitMs += latencyMs_;
  }
  return kFtOk;
}

FtStatus VirtualFtdiChip::SetUSBParameters(std::uint32_t, std::uint32_t) { return open_ ? kFtOk : kFtInvalidHandle; }

FtStatus VirtualFtdiChip::SetChars(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
  return open_ ? kFtOk : kFtInvalidHandle;
}

FtStatus VirtualFtdiChip::SetTimeouts(std::uint32_t, std::uint32_t) { return open_ ? kFtOk : kFtInvalidHandle; }

FtStatus VirtualFtdiChip::SetLatencyTimer(std::uint8_t ms) {
  if (!open_) return kFtInvalidHandle;
  latencyMs_ = ms;
  return kFtOk;
}

FtStatus VirtualFtdiChip::SetBitMode(std::uint8_t, std::uint8_t mode) {
  if (!open_) return kFtInvalidHandle;
  mode_ = mode;
  if (mode == mpsse::kBitModeMpsse) ResetMpsse();
  return kFtOk;
}

FtStatus VirtualFtdiChip::Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) {
  ++figures_.writeCalls;
  figures_.writePackets += StartedPackets(count, kWritePacketBytes);
  written = 0;
  if (!open_) return kFtInvalidHandle;
  if (probeSeen_) ++writesAfterProbe_;
  if (anyProbeSeen_) ++writesAfterFirstProbe_;
  const FtStatus status = TakeWrite(buffer, count, written);
  anyProbeSeen_ = anyProbeSeen_ || probeSeen_;
  if (faults_.interruptAtWrite != 0 && !interrupted_ && writesAfterFirstProbe_ >= faults_.interruptAtWrite) {
    interrupted_ = true;
    if (faults_.onInterrupt) faults_.onInterrupt(faults_.interruptSignal);
  }
  return status;
}

FtStatus VirtualFtdiChip::TakeWrite(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) {
  if (faults_.unplugAtWrite != 0 && writesAfterProbe_ >= faults_.unplugAtWrite) {
    unplugged_ = true;
    return kFtDeviceGone;
  }
  if (stalled_) return kFtIoError;  // the MPSSE takes nothing more until the next open
  if (count == 0) return kFtOk;
  if (mode_ != kMpsseMode) {
    written = count;
    figures_.bytesWritten += count;
    hostErrors_.Add(Format(Tr("%u bytes written while the MPSSE is off (bit mode 0x%02x); they leave as serial data"),
                           static_cast<unsigned>(count), static_cast<unsigned>(mode_)));
    return kFtOk;
  }
  // One lone bad opcode in its own write is the engine's synchronisation probe.
  const bool probe = count == 1 && pending_.empty() && !IsKnownOpcode(buffer[0]);
  written = static_cast<std::uint32_t>(Feed(buffer, count, probe));
  figures_.bytesWritten += written;
  if (probe) probeSeen_ = true;
  return stalled_ ? kFtIoError : kFtOk;
}

FtStatus VirtualFtdiChip::Close() {
  if (!open_) return kFtInvalidHandle;
  if (!pending_.empty()) {
    hostErrors_.Add(Format(Tr("port closed inside a command (opcode 0x%02x, %zu of its bytes sent)"),
                           static_cast<unsigned>(pending_[0]), pending_.size()));
    pending_.clear();
  }
  open_ = false;
  return kFtOk;
}

std::size_t VirtualFtdiChip::CommandLength(const std::uint8_t* data, std::size_t available) const {
  // Returns the command's full length, or 0 while more bytes are needed.
  if (available == 0) return 0;
  switch (data[0]) {
    case mpsse::kBytesOut:
    case mpsse::kBytesInOut: {
      if (available < 3) return 0;
      const std::size_t length = 3 + (static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8)) + 1;
      return available >= length ? length : 0;
    }
    case mpsse::kBitsOut:
    case mpsse::kBitsInOut:
    case mpsse::kTmsOut:
    case mpsse::kTmsInOut:
    case mpsse::kSetLowPins:
    case mpsse::kSetHighPins:
    case mpsse::kSetDivisor:
    case mpsse::kClockBytes:
      return available >= 3 ? 3 : 0;
    case mpsse::kClockBits:
      return available >= 2 ? 2 : 0;
    default:
      return 1;  // one-byte commands, and bad commands
  }
}

std::uint64_t VirtualFtdiChip::AnswersOf(const std::uint8_t* command) const {
  switch (command[0]) {
    case mpsse::kBytesInOut:
      return Queues(true) ? (static_cast<std::uint64_t>(command[1]) | (static_cast<std::uint64_t>(command[2]) << 8)) + 1
                          : 0;
    case mpsse::kBitsInOut:
    case mpsse::kTmsInOut:
      return Queues(true) ? 1 : 0;
    default:
      return IsKnownOpcode(command[0]) || !Queues(false) ? 0 : 2;  // bad command: 0xFA and the opcode
  }
}

std::size_t VirtualFtdiChip::Feed(const std::uint8_t* data, std::size_t count, bool probe) {
  const std::size_t carried = pending_.size();  // bytes taken by earlier writes
  pending_.insert(pending_.end(), data, data + count);
  std::size_t pos = 0;
  while (pos < pending_.size()) {
    const std::size_t length = CommandLength(pending_.data() + pos, pending_.size() - pos);
    if (length == 0) break;  // wait for the rest of this command
    const std::uint64_t waiting = rx_.size() - rxHead_;
    const std::uint64_t after = waiting + AnswersOf(pending_.data() + pos);
    if (after > chip_->receiveBuffer) {
      // The chip stops before a command it has no room to answer; the host's
      // write then never completes and times out.
      stalled_ = true;
      hostErrors_.Add(Format(Tr("MPSSE stalled: %llu answers waiting, the %s's receive buffer holds %zu; "
                                "the write timed out"),
                             static_cast<unsigned long long>(after), std::string(chip_->name).c_str(),
                             chip_->receiveBuffer));
      pending_.clear();
      return pos > carried ? pos - carried : 0;
    }
    Execute(pending_.data() + pos, probe);
    pos += length;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  return count;
}

void VirtualFtdiChip::Execute(const std::uint8_t* command, bool probe) {
  const std::uint8_t opcode = command[0];
  cyclesInCommand_ = 0;
  switch (opcode) {
    case mpsse::kBytesOut:
    case mpsse::kBytesInOut:
      ShiftBytes(command + 3, (static_cast<std::size_t>(command[1]) | (static_cast<std::size_t>(command[2]) << 8)) + 1,
                 opcode == mpsse::kBytesInOut);
      break;
    case mpsse::kBitsOut:
    case mpsse::kBitsInOut:
      if (command[1] > 7) hostErrors_.Add(Format(Tr("bit command 0x%02x with length %u"), opcode, command[1]));
      ShiftBits(command[2], (command[1] & 7) + 1, opcode == mpsse::kBitsInOut);
      break;
    case mpsse::kTmsOut:
    case mpsse::kTmsInOut:
      if (command[1] > 6) hostErrors_.Add(Format(Tr("TMS command 0x%02x with length %u"), opcode, command[1]));
      ShiftTms(command[2], std::min(command[1] + 1, 7), opcode == mpsse::kTmsInOut);
      break;
    case mpsse::kSetLowPins:
      lowValue_ = command[1];
      lowDirection_ = command[2];
      tms_ = (lowValue_ & mpsse::kPinTms) != 0;
      tdi_ = (lowValue_ & mpsse::kPinTdi) != 0;
      pinsChecked_ = false;
      if (lowDirection_ & mpsse::kPinTdo) {
        hostErrors_.Add(Tr("TDO (ADBUS2) set as an output: the cable would drive against the device"));
      }
      break;
    case mpsse::kSetHighPins:
      highValue_ = command[1];
      highDirection_ = command[2];
      pinsChecked_ = false;
      break;
    case mpsse::kLoopbackOn:
      loopback_ = true;
      break;
    case mpsse::kLoopbackOff:
      loopback_ = false;
      break;
    case mpsse::kSetDivisor:
      divisor_ = static_cast<std::uint16_t>(command[1] | (command[2] << 8));
      UpdatePeriod();
      break;
    case mpsse::kSendImmediate:
      answersSentAtOnce_ = answersGone_ + (rx_.size() - rxHead_);
      break;
    case mpsse::kDivideBy5Off:
      divideBy5_ = false;
      UpdatePeriod();
      break;
    case mpsse::kDivideBy5On:
      divideBy5_ = true;
      UpdatePeriod();
      break;
    case mpsse::kThreePhaseOn:
    case mpsse::kThreePhaseOff:
      break;
    case mpsse::kAdaptiveOn:
      adaptive_ = true;
      pinsChecked_ = false;
      break;
    case mpsse::kAdaptiveOff:
      adaptive_ = false;
      pinsChecked_ = false;
      break;
    case mpsse::kClockBits:
      if (command[1] > 7) hostErrors_.Add(Format(Tr("clock command 0x8e with length %u"), command[1]));
      Clocks((command[1] & 7u) + 1u);
      break;
    case mpsse::kClockBytes:
      Clocks(((static_cast<std::uint64_t>(command[1]) | (static_cast<std::uint64_t>(command[2]) << 8)) + 1) * 8);
      break;
    default:
      ++figures_.badCommands;
      if (!probe) hostErrors_.Add(Format(Tr("bad MPSSE command 0x%02x"), static_cast<unsigned>(opcode)));
      Answer(mpsse::kBadCommand, false);
      Answer(opcode, false);
      break;
  }
  AddCycles(cyclesInCommand_);
}

void VirtualFtdiChip::ShiftBytes(const std::uint8_t* data, std::size_t count, bool readTdo) {
  for (std::size_t i = 0; i < count; ++i) {
    if (faults_.tckBudget != 0 && BudgetLeft() == 0) {
      // Nothing reaches the device any more: TDO reads 1, without a loop per bit.
      tdi_ = (data[count - 1] & 0x80) != 0;
      if (readTdo) {
        for (; i < count; ++i) Answer(0xff, true);
      }
      return;
    }
    const bool direct =
        target_ != nullptr && !loopback_ && PinsReady() && (faults_.tckBudget == 0 || BudgetLeft() >= 8);
    std::uint8_t in = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const bool tdi = (data[i] >> bit) & 1u;
      // The common case goes straight to the device; Edge() handles the rest.
      const bool tdo = direct ? target_->ClockEdge(tms_, tdi) : Edge(tms_, tdi);
      if (tdo) in = static_cast<std::uint8_t>(in | (1u << bit));
    }
    if (direct) cyclesInCommand_ += 8;
    tdi_ = (data[i] & 0x80) != 0;
    if (readTdo) Answer(in, true);
  }
}

void VirtualFtdiChip::ShiftBits(std::uint8_t data, int bits, bool readTdo) {
  // Bits read come in at the top of the answer byte: after b bits they stand
  // in bits 8-b .. 7, the last one in bit 7.
  std::uint8_t in = 0;
  for (int bit = 0; bit < bits; ++bit) {
    const bool tdi = (data >> bit) & 1u;
    in = static_cast<std::uint8_t>((in >> 1) | (Edge(tms_, tdi) ? 0x80 : 0));
    tdi_ = tdi;
  }
  if (readTdo) Answer(in, true);
}

void VirtualFtdiChip::ShiftTms(std::uint8_t data, int clocks, bool readTdo) {
  const bool tdi = (data & 0x80) != 0;
  std::uint8_t in = 0;
  for (int bit = 0; bit < clocks; ++bit) {
    const bool tms = (data >> bit) & 1u;
    in = static_cast<std::uint8_t>((in >> 1) | (Edge(tms, tdi) ? 0x80 : 0));
    tms_ = tms;
  }
  tdi_ = tdi;
  if (readTdo) Answer(in, true);
}

void VirtualFtdiChip::Clocks(std::uint64_t count) {
  if (!PinsReady()) return;
  const std::uint64_t deliver = TakeBudget(count);
  cyclesInCommand_ += deliver;
  if (target_ != nullptr && deliver > 0) target_->ClockEdges(deliver, tms_, tdi_);
}

bool VirtualFtdiChip::Edge(bool tms, bool tdi) {
  if (!PinsReady() || TakeBudget(1) == 0) return true;
  ++cyclesInCommand_;
  bool tdo = target_ != nullptr ? target_->ClockEdge(tms, tdi) : true;
  if (loopback_) tdo = tdi;
  return tdo;
}

std::uint64_t VirtualFtdiChip::BudgetLeft() const {
  const std::uint64_t used = figures_.tckCycles + cyclesInCommand_;
  return used >= faults_.tckBudget ? 0 : faults_.tckBudget - used;
}

std::uint64_t VirtualFtdiChip::TakeBudget(std::uint64_t wanted) {
  if (faults_.tckBudget == 0) return wanted;
  const std::uint64_t left = BudgetLeft();
  if (wanted <= left) return wanted;
  if (!budgetReported_) {
    budgetReported_ = true;
    hostErrors_.Add(Format(Tr("TCK budget of %llu cycles used up; later clocks do not reach the device"),
                           static_cast<unsigned long long>(faults_.tckBudget)));
  }
  return left;
}

bool VirtualFtdiChip::PinsReady() {
  if (pinsChecked_) return pinsOk_;
  pinsChecked_ = true;
  pinsOk_ = false;
  if ((lowDirection_ & kJtagOutputs) != kJtagOutputs) {
    hostErrors_.Add(Format(Tr("clocking with TCK, TDI and TMS not all outputs (low-byte direction 0x%02x); "
                              "nothing reaches the device"),
                           static_cast<unsigned>(lowDirection_)));
    return false;
  }
  if (adaptive_) {
    hostErrors_.Add(Tr("clocking with adaptive clocking on: no return clock comes back, the MPSSE would hang"));
    return false;
  }
  if (lowValue_ & mpsse::kPinTck) {
    hostErrors_.Add(Tr("TCK idles high: data would change on the wrong edge"));
  }
  // A board that does not pass JTAG is no fault of the stream: the chain
  // just sees no TCK, and TDO reads 1.
  pinsOk_ = BoardPasses();
  return pinsOk_;
}

bool VirtualFtdiChip::Drives(std::uint8_t pin, bool level) const {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (pin & 7));
  const bool high = pin >= 8;
  const std::uint8_t direction = high ? highDirection_ : lowDirection_;
  const std::uint8_t value = high ? highValue_ : lowValue_;
  return (direction & bit) != 0 && ((value & bit) != 0) == level;
}

bool VirtualFtdiChip::BoardPasses() const {
  if (board_ == nullptr) return true;
  if (openPort_ != board_->jtagPort) return false;
  for (const DrivenPin& need : board_->needs) {
    if (!Drives(need.pin, need.level)) return false;
  }
  if (board_->trst) {
    const ResetLine& trst = *board_->trst;
    const bool enabled = !trst.enable || Drives(trst.enable->pin, trst.enable->level);
    if (enabled && Drives(trst.pin, trst.activeHigh)) return false;
  }
  return true;
}

void VirtualFtdiChip::UpdatePeriod() {
  // TCK = master / ((1 + divisor) × 2), master 60 MHz or 12 MHz with divide-by-5.
  periodTicks_ = 2 * (1 + static_cast<std::uint64_t>(divisor_)) * (divideBy5_ ? 5 : 1);
  if (target_ != nullptr) target_->SetTckPeriod(periodTicks_);
}

void VirtualFtdiChip::AddCycles(std::uint64_t cycles) {
  if (cycles == 0) return;
  figures_.tckCycles += cycles;
  figures_.tckTicks += cycles * periodTicks_;
  for (auto& [period, count] : figures_.cyclesByPeriod) {
    if (period == periodTicks_) {
      count += cycles;
      return;
    }
  }
  figures_.cyclesByPeriod.emplace_back(periodTicks_, cycles);
}

bool VirtualFtdiChip::Queues(bool tdoAnswer) const {
  if (faults_.noSync) return false;
  return !(tdoAnswer && faults_.silentFromReadBack != 0 && tdoReadBacks_ + 1 >= faults_.silentFromReadBack);
}

void VirtualFtdiChip::Answer(std::uint8_t byte, bool tdoAnswer) {
  if (tdoAnswer && faults_.tdoNoise > 0) byte = Noisy(byte);
  if (Queues(tdoAnswer)) rx_.push_back(static_cast<std::uint16_t>(byte | (tdoAnswer ? kTdoAnswerTag : 0)));
}

std::uint8_t VirtualFtdiChip::Noisy(std::uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit) {
    // splitmix64: small, and the same sequence on every machine.
    std::uint64_t z = (noiseState_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    const double draw = static_cast<double>(z >> 11) * 0x1.0p-53;
    if (draw < faults_.tdoNoise) byte = static_cast<std::uint8_t>(byte ^ (1u << bit));
  }
  return byte;
}

}  // namespace marvolt::sim
