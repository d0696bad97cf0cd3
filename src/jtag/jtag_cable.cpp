// Cable open and MPSSE set-up, the command queue and its read-back.
// TAP moves and scans are in jtag_scan.cpp.
#include "jtag/jtag_cable.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "jtag/mpsse.h"
#include "util/hex.h"
#include "util/i18n.h"

namespace marvolt {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kUsbInTransferSize = 65536;
constexpr std::uint32_t kUsbOutTransferSize = 65535;
constexpr std::uint32_t kReadTimeoutMs = 0;
constexpr std::uint32_t kWriteTimeoutMs = 5000;
constexpr std::uint8_t kLatencyTimerMs = 16;
constexpr std::uint8_t kBitModeReset = 0x00;
constexpr std::uint8_t kBitModeMpsse = 0x02;

constexpr Clock::Duration kSettleAfterConfigure = 50ms;
// How long the MPSSE may take to answer the synchronisation probe.
constexpr Clock::Duration kSyncTimeout = 1s;
// Rounds of reading whatever the initial commands left in the cable.
constexpr int kDrainRounds = 16;

// Read-back: a failed queue-status poll pauses this long; after this many
// the wait ends. Beyond the time the queued clocks need, answers get this
// much longer to arrive.
constexpr Clock::Duration kFailedPollPause = 10ms;
constexpr int kMaxFailedPolls = 128;
constexpr Clock::Duration kAnswerGrace = 5s;
// A write that takes no byte is tried again this many times in all.
constexpr int kMaxEmptyWrites = 100;

constexpr std::uint64_t kLongWaitClocks = 1'000'000;
constexpr Clock::Duration kLongWaitPause = 100ms;
constexpr std::uint64_t kMaxClocksPerCommand = 524288;  // 8F FF FF

std::uint32_t Smaller(std::uint32_t a, std::size_t b) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(a, b));
}

// Answers the engine may have pending: 255 in the default mode, three
// quarters of the largest receive buffer in fast mode.
constexpr std::size_t kAnswerRoom = 4096;
// Receive buffers per channel of the hi-speed chips.
constexpr std::size_t kFt2232hBuffer = 4096, kFt4232hBuffer = 2048, kFt232hBuffer = 1024;

}  // namespace

JtagCable::JtagCable(FtdiPort& port, Clock& clock, DiagnosticSink& sink)
    : port_(port),
      clock_(clock),
      sink_(sink),
      description_(kFtDescriptionSize, 0),
      serial_(kFtSerialSize, 0),
      input_buffer_(1024, 0),
      output_buffer_(kFastWriteBytes + kMaxRunBytes + 16, 0),
      expect_buffer_(kAnswerRoom, 0),
      mask_buffer_(kAnswerRoom, 0),
      compare_buffer_(kAnswerRoom, 0),
      answers_(kAnswerRoom) {}

std::size_t JtagCable::receive_buffer_size() const {
  switch (device_type_) {
    case kFtDevice4232H:
      return kFt4232hBuffer;
    case kFtDevice232H:
      return kFt232hBuffer;
    default:
      return kFt2232hBuffer;
  }
}

bool JtagCable::open_cable() {
  if (open_) close_cable();
  open_failure_ = OpenFailure::NoPort;
  device_gone_ = false;
  written_since_open_ = 0;

  Printf(sink_, DiagKind::Info, Tr("Checking for FTDI devices...\n"));
  device_count_ = 0;
  if (port_.CreateDeviceInfoList(device_count_) != kFtOk) {
    Printf(sink_, DiagKind::Error, Tr("Error in getting the number of devices\n"));
    return false;
  }
  if (device_count_ < 1) {
    Printf(sink_, DiagKind::Error, Tr("There are no FTDI devices installed\n"));
    return false;
  }
  Printf(sink_, DiagKind::Info, Tr("%d FTDI devices found - the count includes individual ports on a single chip\n"),
         static_cast<int>(device_count_));
  int index = 0;
  if (!choose_port(index)) return false;
  Printf(sink_, DiagKind::Info, Tr("Assume first device has the MPSSE and open it...\n"));

  const FtStatus opened = port_.Open(index);
  if (opened != kFtOk) {
    last_status_ = opened;
    Printf(sink_, DiagKind::Error, Tr("Open Failed with error %d\n"), static_cast<int>(opened));
    Printf(sink_, DiagKind::Error, Tr("If runing on Linux then try <rmmod ftdi_sio> first\n"));
    return false;
  }
  open_ = true;

  if (!configure_port()) {
    open_failure_ = OpenFailure::Configuration;
    close_cable();
    return false;
  }
  clock_.SleepFor(kSettleAfterConfigure);
  if (!synchronise()) {
    Printf(sink_, DiagKind::Error, Tr("Error in synchronizing the MPSSE\n"));
    // A port pulled out as it opened is no silent MPSSE.
    open_failure_ = device_gone_ ? OpenFailure::NoPort : OpenFailure::NoSync;
    close_cable();
    return false;
  }
  open_failure_ = OpenFailure::None;
  send_initial_commands();
  drain_input();

  wr_buf_ptr_ = 0;
  // Pulled out while it opened: nothing is sent, and the run says why.
  write_failed_ = device_gone_;
  pending_read_count_ = 0;
  pending_scans_.clear();
  first_scan_id_ = 0;
  last_failure_.reset();
  fast_ = fast_requested_;
  tck_hz_ = mpsse::kBaseClockHz / (capped_divisor(mpsse::kDivisor1MHz) + 1.0);
  clocks_since_read_back_ = 0;
  return true;
}

void JtagCable::close_cable() {
  if (!open_) return;
  last_status_ = port_.Close();
  open_ = false;
}

bool JtagCable::choose_port(int& index) {
  const CableRow* named = choice_.board.empty() ? nullptr : FindCableRow(choice_.board);
  recognition_ = {};
  row_ = named;
  index = 0;
  for (std::uint32_t i = 0; i < device_count_; ++i) {
    FtPortDetail detail;
    if (port_.GetPortDetail(static_cast<int>(i), detail) != kFtOk) {
      // A port that cannot tell is the first one, as named or bare.
      if (i > 0) continue;
      break;
    }
    const auto vendor = static_cast<std::uint16_t>(detail.id >> 16);
    const auto product = static_cast<std::uint16_t>(detail.id & 0xFFFF);
    const Recognition found = RecogniseCable(vendor, product, detail.product);
    const CableRow* row = found.row;
    if (named != nullptr) {
      if (named->vendorId != vendor || named->productId != product) continue;
      row = named;
    }
    if (row == nullptr || !detail.mpsse) continue;
    // A bare chip carries JTAG on any port the spec picked.
    const bool anyChannel = row->bare && named == nullptr;
    const char wanted = choice_.channel.value_or(row->channel);
    if ((!anyChannel || choice_.channel) && detail.channel != wanted) continue;
    index = static_cast<int>(i);
    row_ = row;
    recognition_ = found;
    pins_ = choice_.pins.value_or(row->pins);
    return true;
  }
  pins_ = choice_.pins.value_or(named != nullptr ? named->pins : kBareWiring);
  FtPortDetail first;
  if (port_.GetPortDetail(0, first) != kFtOk) return true;
  if (named != nullptr) {
    Printf(sink_, DiagKind::Error, Tr("No port has the USB ids %04x:%04x of board %s\n"),
           static_cast<unsigned>(named->vendorId), static_cast<unsigned>(named->productId),
           std::string(named->name).c_str());
  } else {
    Printf(sink_, DiagKind::Error, Tr("No port of the cable carries JTAG on channel %c\n"),
           choice_.channel.value_or('A'));
  }
  return false;
}

bool JtagCable::configure_port() {
  std::fill(description_.begin(), description_.end(), 0);
  std::fill(serial_.begin(), serial_.end(), 0);
  std::uint32_t id = 0;
  FtStatus combined = port_.GetDeviceInfo(device_type_, id, serial_.data(), description_.data());
  description_.back() = 0;
  serial_.back() = 0;
  if (combined != kFtOk) {
    Printf(sink_, DiagKind::Error, Tr("FT_GetDeviceType FAILED!\n"));
  } else {
    Printf(sink_, DiagKind::Info, Tr("Device: %s\nSerial: %s\n"), description_.data(), serial_.data());
    if (device_type_ == kFtDevice2232H || device_type_ == kFtDevice4232H) {
      Printf(sink_, DiagKind::Info, Tr("Hi-speed device (ftx232H, FT2232H or FT4232H) detected\n"));
    }
  }
  Printf(sink_, DiagKind::Info, Tr("Configuring port for MPSSE use...\n"));

  combined |= port_.ResetDevice();
  std::uint32_t waiting = 0;
  combined |= port_.GetQueueStatus(waiting);
  if (combined == kFtOk && waiting > 0) {
    std::uint32_t read = 0;
    port_.Read(input_buffer_.data(), Smaller(waiting, input_buffer_.size()), read);
  }
  // One call after the other: the order of the configuration is part of it.
  combined |= port_.SetUSBParameters(kUsbInTransferSize, kUsbOutTransferSize);
  combined |= port_.SetChars(0, 0, 0, 0);
  combined |= port_.SetTimeouts(kReadTimeoutMs, kWriteTimeoutMs);
  combined |= port_.SetLatencyTimer(kLatencyTimerMs);
  combined |= port_.SetBitMode(0x00, kBitModeReset);
  combined |= port_.SetBitMode(0x00, kBitModeMpsse);
  last_status_ = combined;
  if (combined != kFtOk) {
    Printf(sink_, DiagKind::Error, Tr("Error in initializing the MPSSE %d\n"), static_cast<int>(combined));
    return false;
  }
  return true;
}

bool JtagCable::synchronise() {
  const std::uint8_t probe = mpsse::kSyncProbe;
  std::uint32_t written = 0;
  last_status_ = note(port_.Write(&probe, 1, written));

  const Clock::Duration deadline = clock_.Now() + kSyncTimeout;
  std::uint32_t waiting = 0;
  FtStatus status = kFtOk;
  do {
    status = note(port_.GetQueueStatus(waiting));
    if (status != kFtOk || waiting > 0) break;
  } while (clock_.Now() < deadline);
  if (status != kFtOk || waiting == 0) return false;

  const std::uint32_t wanted = Smaller(waiting, input_buffer_.size());
  std::uint32_t read = 0;
  port_.Read(input_buffer_.data(), wanted, read);
  read = std::min(read, wanted);
  for (std::uint32_t i = 0; i + 1 < read; ++i) {
    if (input_buffer_[i] == mpsse::kBadCommand && input_buffer_[i + 1] == mpsse::kSyncProbe) return true;
  }
  return false;
}

void JtagCable::send_initial_commands() {
  const std::uint8_t clocking[] = {mpsse::kDivideBy5Off, mpsse::kAdaptiveOff, mpsse::kThreePhaseOff};
  // The pins hold from here to the close: buffers enabled, resets released.
  const std::uint8_t low_pins[] = {mpsse::kSetLowPins, pins_.lowValue, pins_.lowDirection};
  const std::uint8_t high_pins[] = {mpsse::kSetHighPins, pins_.highValue, pins_.highDirection};
  const std::uint16_t opening = capped_divisor(mpsse::kDivisor1MHz);
  const std::uint8_t divisor[] = {mpsse::kSetDivisor, static_cast<std::uint8_t>(opening & 0xFF),
                                  static_cast<std::uint8_t>(opening >> 8)};
  const std::uint8_t loopback[] = {mpsse::kLoopbackOff};
  struct Piece {
    const std::uint8_t* bytes;
    std::uint32_t length;
  };
  const Piece pieces[] = {{clocking, sizeof clocking},
                          {low_pins, sizeof low_pins},
                          {high_pins, sizeof high_pins},
                          {divisor, sizeof divisor},
                          {loopback, sizeof loopback}};
  for (const Piece& piece : pieces) {
    std::uint32_t written = 0;
    last_status_ = note(port_.Write(piece.bytes, piece.length, written));
  }
}

void JtagCable::drain_input() {
  for (int round = 0; round < kDrainRounds; ++round) {
    std::uint32_t waiting = 0;
    if (port_.GetQueueStatus(waiting) != kFtOk || waiting == 0) return;
    std::uint32_t read = 0;
    port_.Read(input_buffer_.data(), Smaller(waiting, input_buffer_.size()), read);
  }
}

void JtagCable::queue_command(const std::uint8_t* bytes, std::size_t length) {
  // After a failed write the stream the device sees is broken; sending later
  // commands would only make it worse.
  if (write_failed_) return;
  const std::size_t room = fast_ ? kFastWriteBytes : output_buffer_.size();
  // A failed write is kept in write_failed_, tested next.
  if (wr_buf_ptr_ + length > room) static_cast<void>(flush());
  if (write_failed_ || length > output_buffer_.size()) return;
  std::memcpy(output_buffer_.data() + wr_buf_ptr_, bytes, length);
  wr_buf_ptr_ += length;
  if (!fast_ && wr_buf_ptr_ > kFlushThreshold) static_cast<void>(flush());
}

bool JtagCable::flush() {
  Printf(sink_, DiagKind::Trace, "flush()");
  if (write_failed_) {
    wr_buf_ptr_ = 0;
    return false;
  }
  std::size_t wr_ptr = 0;
  int empty_writes = 0;
  while (wr_ptr != wr_buf_ptr_) {
    Printf(sink_, DiagKind::Trace, Tr("\n命令开始wr_ptr=%d,wr_buf_ptr=%d,"), static_cast<int>(wr_ptr),
           static_cast<int>(wr_buf_ptr_));
    const auto remaining = static_cast<std::uint32_t>(wr_buf_ptr_ - wr_ptr);
    std::uint32_t written = 0;
    last_status_ = note(port_.Write(output_buffer_.data() + wr_ptr, remaining, written));
    written = std::min(written, remaining);
    if (last_status_ == kFtOk && written == 0) ++empty_writes;
    if (last_status_ != kFtOk || empty_writes >= kMaxEmptyWrites) {
      // A cable pulled out is told by those who know what the run had done.
      if (!device_gone_) Printf(sink_, DiagKind::Error, Tr("返回错误"));
      write_failed_ = true;
      tap_lost_ = true;
      wr_buf_ptr_ = 0;
      return false;
    }
    if (written > 0) empty_writes = 0;
    Printf(sink_, DiagKind::Trace, Tr("written=%d命令结束\n"), static_cast<int>(written));
    wr_ptr += written;
    written_since_open_ += written;
  }
  wr_buf_ptr_ = 0;
  return true;
}

bool JtagCable::wait_for_answers(std::uint32_t expected, std::uint32_t& waiting) {
  const auto clocking = std::chrono::duration<double>(static_cast<double>(clocks_since_read_back_) / tck_hz_);
  const Clock::Duration deadline = clock_.Now() + kAnswerGrace + std::chrono::duration_cast<Clock::Duration>(clocking);
  waiting = 0;
  int failed_polls = 0;
  for (;;) {
    std::uint32_t now_waiting = 0;
    if (note(port_.GetQueueStatus(now_waiting)) == kFtOk) {
      waiting = now_waiting;
      if (waiting == expected) return true;
    } else if (device_gone_) {
      return false;
    } else {
      clock_.SleepFor(kFailedPollPause);
      if (++failed_polls >= kMaxFailedPolls) return false;
    }
    if (clock_.Now() >= deadline) return false;
  }
}

bool JtagCable::read_back_and_compare(bool force) {
  const std::uint32_t n = pending_read_count_;
  if (n == 0) return true;
  // In fast mode answers are read when the buffer would fill (make_room) or
  // when a check is forced.
  if (!force && (fast_ || n < kReadBackThreshold)) return true;

  last_failure_.reset();
  if (fast_) {
    // The answers leave the chip at once instead of after the latency timer.
    const std::uint8_t send_now = mpsse::kSendImmediate;
    queue_command(&send_now, 1);
  }
  const bool flushed = flush();
  std::uint32_t waiting = 0;
  const auto discard = [this] {
    pending_read_count_ = 0;
    first_scan_id_ += static_cast<std::uint32_t>(pending_scans_.size());
    pending_scans_.clear();
    clocks_since_read_back_ = 0;
    return false;
  };
  if (!flushed) return discard();
  if (!wait_for_answers(n, waiting)) {
    if (!device_gone_) {
      Printf(sink_, DiagKind::Error, Tr("oops.. expect %d bytes read but got %d\n"), static_cast<int>(n),
             static_cast<int>(waiting));
    }
    return discard();
  }
  std::memset(compare_buffer_.data(), 0, n);
  std::uint32_t read = 0;
  last_status_ = note(port_.Read(compare_buffer_.data(), n, read));
  if (last_status_ != kFtOk || read != n) {
    if (!device_gone_) {
      Printf(sink_, DiagKind::Error, Tr("oops.. expect %d bytes read but got %d\n"), static_cast<int>(n),
             static_cast<int>(std::min(read, n)));
    }
    return discard();
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    if ((expect_buffer_[j] & mask_buffer_[j]) != (compare_buffer_[j] & mask_buffer_[j])) {
      Printf(sink_, DiagKind::Error, Tr("compare TDO failed at %d\n"), static_cast<int>(j));
      dump_buffer(Tr("Expect buffer:"), expect_buffer_.data());
      dump_buffer(Tr("Compare buffer:"), compare_buffer_.data());
      dump_buffer(Tr("Mask buffer:"), mask_buffer_.data());
      fail_check(j);
      return discard();
    }
  }
  deliver(n);
  pending_read_count_ = 0;
  clocks_since_read_back_ = 0;
  return true;
}

void JtagCable::fail_check(std::uint32_t j) {
  const Answer& answer = answers_[j];
  const PendingScan& scan = pending_scans_[answer.scan - first_scan_id_];
  CheckFailure failure;
  failure.line = scan.line;
  failure.instruction = scan.instruction;
  failure.scan_bits = scan.bits;
  failure.first_bit = answer.first_bit;
  failure.bit_count = answer.bits;
  failure.expected = static_cast<std::uint8_t>(expect_buffer_[j] >> answer.shift);
  failure.actual = static_cast<std::uint8_t>(compare_buffer_[j] >> answer.shift);
  failure.mask = static_cast<std::uint8_t>(mask_buffer_[j] >> answer.shift);
  const unsigned differing = (failure.expected ^ failure.actual) & failure.mask;
  failure.differing_bit = answer.first_bit + static_cast<std::uint32_t>(std::countr_zero(differing));
  last_failure_ = failure;
}

void JtagCable::deliver(std::uint32_t n) {
  for (std::uint32_t j = 0; j < n; ++j) {
    const Answer& answer = answers_[j];
    PendingScan& scan = pending_scans_[answer.scan - first_scan_id_];
    if (scan.capture) {
      const std::uint8_t bits = compare_buffer_[j] >> answer.shift;
      for (unsigned b = 0; b < answer.bits; ++b) {
        const std::uint32_t at = answer.first_bit + b;
        if (at >= scan.own_first && at < scan.own_first + scan.own_bits) {
          scan.captured.set(at - scan.own_first, (bits >> b) & 1U);
        }
      }
    }
    --scan.answers_left;
  }
  // Whole scans leave in order; the one still shifting keeps its place.
  std::size_t done = 0;
  while (done < pending_scans_.size() && pending_scans_[done].answers_left == 0 && !pending_scans_[done].shifting) {
    const PendingScan& scan = pending_scans_[done];
    if (scan.capture && capture_handler_) capture_handler_(scan.line, scan.captured);
    ++done;
  }
  pending_scans_.erase(pending_scans_.begin(), pending_scans_.begin() + static_cast<std::ptrdiff_t>(done));
  first_scan_id_ += static_cast<std::uint32_t>(done);
}

void JtagCable::dump_buffer(const char* label, const std::uint8_t* bytes) {
  Printf(sink_, DiagKind::Error, "%s\n", label);
  constexpr std::size_t kMaxDumped = 256;
  std::array<char, kMaxDumped * 3 + 1> text{};
  const std::size_t count = std::min<std::size_t>(pending_read_count_, kMaxDumped);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    text[at++] = ' ';
    text[at++] = kHexUpper[bytes[i] >> 4];
    text[at++] = kHexUpper[bytes[i] & 0x0F];
  }
  text[at++] = '\n';
  sink_.Write(DiagKind::Error, std::string_view(text.data(), at));
}

void JtagCable::clock_tck(std::uint64_t count) {
  std::uint64_t n = count;
  if (n > 8) {
    for (; n >= kMaxClocksPerCommand; n -= kMaxClocksPerCommand) {
      const std::uint8_t command[] = {mpsse::kClockBytes, 0xFF, 0xFF};
      queue_command(command, sizeof command);
    }
    if (n > 8) {
      const std::uint64_t groups = n / 8;
      const std::uint8_t command[] = {mpsse::kClockBytes, static_cast<std::uint8_t>((groups - 1) & 0xFF),
                                      static_cast<std::uint8_t>((groups - 1) >> 8)};
      queue_command(command, sizeof command);
      n -= groups * 8;
    }
  }
  if (n != 0) {
    const std::uint8_t command[] = {mpsse::kClockBits, static_cast<std::uint8_t>(n - 1)};
    queue_command(command, sizeof command);
  }
  clocks_since_read_back_ += count;
  if (count > kLongWaitClocks) {
    // A failed write shows in write_failed().
    static_cast<void>(flush());
    clock_.SleepFor(kLongWaitPause);
  }
}

std::uint16_t JtagCable::capped_divisor(std::uint16_t divisor) const {
  if (max_tck_hz_ <= 0.0) return divisor;
  // The smallest d with base / (d + 1) <= limit; a hair of slack so that an
  // exact quotient (30 MHz / 1 MHz) is not pushed one divisor further.
  const double lowest = std::ceil(mpsse::kBaseClockHz / max_tck_hz_ - 1e-9) - 1.0;
  if (lowest >= 0xFFFF) return 0xFFFF;
  return std::max(divisor, static_cast<std::uint16_t>(std::max(lowest, 0.0)));
}

void JtagCable::set_tck_divisor(std::uint16_t wanted) {
  const std::uint16_t divisor = capped_divisor(wanted);
  const std::uint8_t command[] = {mpsse::kSetDivisor, static_cast<std::uint8_t>(divisor & 0xFF),
                                  static_cast<std::uint8_t>(divisor >> 8)};
  queue_command(command, sizeof command);
  tck_hz_ = mpsse::kBaseClockHz / (static_cast<double>(divisor) + 1.0);
}

}  // namespace marvolt
