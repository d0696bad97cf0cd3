// TAP moves and scan execution of the cable engine. TMS levels are written
// first clock in bit 0; TDI is held low except where a scan's last bit
// leaves with the move.
#include <array>

#include "jtag/jtag_cable.h"
#include "jtag/mpsse.h"
#include "svf/scan_request.h"

namespace marvolt {

namespace {

struct TmsMove {
  TapState from;
  TapState to;
  std::uint8_t clocks;
  std::uint8_t levels;
};

// The only moves between stable states the engine makes on request.
constexpr std::array<TmsMove, 5> kMoves{{
    {TapState::RESET, TapState::IDLE, 1, 0x00},       // Run-Test/Idle
    {TapState::IDLE, TapState::DRPAUSE, 4, 0x05},     // Select-DR, Capture-DR, Exit1-DR, Pause-DR
    {TapState::DRPAUSE, TapState::IDLE, 3, 0x03},     // Exit2-DR, Update-DR, Run-Test/Idle
    {TapState::IRPAUSE, TapState::IDLE, 3, 0x03},     // Exit2-IR, Update-IR, Run-Test/Idle
    {TapState::IRPAUSE, TapState::DRPAUSE, 6, 0x17},  // Exit2-IR, Update-IR, Select-DR, Capture-DR, Exit1-DR, Pause-DR
}};

const TmsMove* FindMove(TapState from, TapState to) {
  for (const TmsMove& move : kMoves) {
    if (move.from == from && move.to == to) return &move;
  }
  return nullptr;
}

bool IsPause(TapState state) { return state == TapState::DRPAUSE || state == TapState::IRPAUSE; }

// Scan entries from Run-Test/Idle.
constexpr std::uint8_t kToShiftIrClocks = 4, kToShiftIrLevels = 0x03;  // Select-DR, Select-IR, Capture-IR, Shift-IR
constexpr std::uint8_t kToShiftDrClocks = 3, kToShiftDrLevels = 0x01;  // Select-DR, Capture-DR, Shift-DR
// Pause or Test-Logic-Reset to Run-Test/Idle.
constexpr std::uint8_t kPauseToIdleClocks = 3, kPauseToIdleLevels = 0x03;
constexpr std::uint8_t kResetToIdleClocks = 1, kResetToIdleLevels = 0x00;
// Five TMS 1 reach Test-Logic-Reset from any state.
constexpr std::uint8_t kAnyToResetClocks = 5, kAnyToResetLevels = 0x1F;
// Test-Logic-Reset stays there under three more TMS 1.
constexpr std::uint8_t kStayInResetClocks = 3, kStayInResetLevels = 0x07;
// Five TMS 1 then a 0: Test-Logic-Reset from anywhere, then Run-Test/Idle.
constexpr std::uint8_t kResetThenIdleClocks = 6, kResetThenIdleLevels = 0x1F;
// A scan's last bit: one clock with TMS 1, Shift to Exit1.
constexpr std::uint8_t kLastBitClocks = 1, kLastBitLevels = 0x03;

struct ExitMove {
  std::uint8_t clocks;
  std::uint8_t levels;
};

// From Shift-IR, with the instruction's last bit on the first clock.
ExitMove SirExit(TapState end) {
  switch (end) {
    case TapState::IRPAUSE:
      return {2, 0x01};  // Exit1-IR, Pause-IR
    case TapState::RESET:
      return {6, 0x3B};  // Exit1-IR, Update-IR, Idle, Select-DR, Select-IR, Reset
    default:
      return {3, 0x03};  // Exit1-IR, Update-IR, Run-Test/Idle
  }
}

// From Exit1-DR, TDI low.
ExitMove SdrExit(TapState end) {
  switch (end) {
    case TapState::DRPAUSE:
      return {1, 0x00};  // Pause-DR, no Update-DR
    case TapState::RESET:
      return {5, 0x1D};  // Update-DR, Idle, Select-DR, Select-IR, Reset
    default:
      return {2, 0x01};  // Update-DR, Run-Test/Idle
  }
}

constexpr std::int32_t kMinSirBits = 8;
constexpr std::int32_t kMaxSirBits = 32;
constexpr std::uint32_t kMaxRunBits = JtagCable::kMaxRunBytes * 8;

}  // namespace

void JtagCable::queue_tms(std::uint8_t clocks, std::uint8_t levels, bool tdi_high, bool read_tdo) {
  const std::uint8_t command[] = {read_tdo ? mpsse::kTmsInOut : mpsse::kTmsOut, static_cast<std::uint8_t>(clocks - 1),
                                  static_cast<std::uint8_t>(levels | (tdi_high ? mpsse::kTmsTdiHigh : 0))};
  queue_command(command, sizeof command);
  clocks_since_read_back_ += clocks;
}

bool JtagCable::tap_lost() const {
  return tap_lost_ || tap_state_ == TapState::DRSHIFT || tap_state_ == TapState::IRSHIFT;
}

bool JtagCable::navigate_tap(TapState target) {
  const TmsMove* move = tap_lost() ? nullptr : FindMove(tap_state_, target);
  if (move == nullptr) {
    Printf(sink_, DiagKind::Error, "----------Not implemented TAP navigate sequence %d %d\n",
           static_cast<int>(tap_state_), static_cast<int>(target));
    return false;
  }
  queue_tms(move->clocks, move->levels);
  tap_state_ = target;
  return true;
}

void JtagCable::reset_tap() {
  queue_tms(kResetThenIdleClocks, kResetThenIdleLevels);
  tap_state_ = TapState::IDLE;
  tap_lost_ = false;
}

bool JtagCable::move_to_state(TapState target) {
  switch (target) {
    case TapState::RESET:
      if (!tap_lost() && (tap_state_ == TapState::RESET || tap_state_ == TapState::IDLE)) {
        queue_tms(kStayInResetClocks, kStayInResetLevels);
      } else {
        queue_tms(kAnyToResetClocks, kAnyToResetLevels);
      }
      tap_state_ = TapState::RESET;
      tap_lost_ = false;
      return true;
    case TapState::IDLE:
      if (tap_lost()) {
        reset_tap();
        return true;
      }
      if (IsPause(tap_state_)) {
        queue_tms(kPauseToIdleClocks, kPauseToIdleLevels);
      } else {
        queue_tms(kResetToIdleClocks, kResetToIdleLevels);
      }
      tap_state_ = TapState::IDLE;
      return true;
    case TapState::DRPAUSE:
    case TapState::IRPAUSE: {
      if (tap_lost()) return false;
      if (tap_state_ == target) return true;
      const TmsMove* move = FindMove(tap_state_, target);
      if (move == nullptr) return false;
      queue_tms(move->clocks, move->levels);
      tap_state_ = target;
      return true;
    }
    default:
      return false;
  }
}

void JtagCable::enter_idle_for_scan() {
  if (tap_lost()) {
    reset_tap();
    return;
  }
  if (tap_state_ == TapState::RESET) {
    queue_tms(kResetToIdleClocks, kResetToIdleLevels);
  } else if (IsPause(tap_state_)) {
    queue_tms(kPauseToIdleClocks, kPauseToIdleLevels);
  }
  tap_state_ = TapState::IDLE;
}

void JtagCable::record_answer(std::uint8_t expected, std::uint8_t mask) {
  expect_buffer_[pending_read_count_] = expected;
  mask_buffer_[pending_read_count_] = mask;
  pending_line_[pending_read_count_] = source_line_;
  ++pending_read_count_;
}

int JtagCable::execute_sir(std::int32_t bit_count, std::uint32_t value) {
  if (read_back_and_compare(1) == 0) {
    Printf(sink_, DiagKind::Error, "error on check answer\n");
    ++check_failure_count_;
    return 0;
  }
  if (bit_count < kMinSirBits || bit_count > kMaxSirBits) {
    Printf(sink_, DiagKind::Error, "error SIR parameters\n");
    return 0;
  }
  enter_idle_for_scan();
  queue_tms(kToShiftIrClocks, kToShiftIrLevels);
  tap_state_ = TapState::IRSHIFT;

  // All bits but the last, as one piece.
  const auto body = static_cast<std::uint32_t>(bit_count - 1);
  const auto byte = [value](std::uint32_t k) { return static_cast<std::uint8_t>(value >> (8 * k)); };
  std::array<std::uint8_t, 12> piece{};
  std::size_t length = 0;
  if (body <= 8) {
    piece = {mpsse::kBitsOut, static_cast<std::uint8_t>(body - 1), byte(0)};
    length = 3;
  } else if (body <= 16) {
    piece = {mpsse::kBitsOut, 7, byte(0), mpsse::kBitsOut, static_cast<std::uint8_t>(body - 9), byte(1)};
    length = 6;
  } else {
    // Beyond two bytes: whole bytes with one byte command, the rest as bits.
    const std::uint32_t whole = body / 8;
    const std::uint32_t rest = body % 8;
    piece[length++] = mpsse::kBytesOut;
    piece[length++] = static_cast<std::uint8_t>(whole - 1);
    piece[length++] = 0;
    for (std::uint32_t k = 0; k < whole; ++k) piece[length++] = byte(k);
    if (rest != 0) {
      piece[length++] = mpsse::kBitsOut;
      piece[length++] = static_cast<std::uint8_t>(rest - 1);
      piece[length++] = byte(whole);
    }
  }
  queue_command(piece.data(), length);
  clocks_since_read_back_ += body;

  const bool last_bit = (value >> body) & 1U;
  const ExitMove exit = SirExit(end_ir_state_);
  queue_tms(exit.clocks, exit.levels, last_bit);
  tap_state_ = end_ir_state_;
  return 1;
}

std::int64_t JtagCable::shift_data_bytes(const ScanRequest& scan, std::uint32_t n, std::int64_t p) {
  if (n == 0 || n > kMaxRunBytes) return p;
  const bool check = scan.has_tdo;
  const auto first = static_cast<std::uint32_t>((static_cast<std::int64_t>(scan.digit_count()) - 1 - p) / 2);
  const std::uint8_t header[] = {check ? mpsse::kBytesInOut : mpsse::kBytesOut,
                                 static_cast<std::uint8_t>((n - 1) & 0xFF), static_cast<std::uint8_t>((n - 1) >> 8)};
  queue_command(header, sizeof header);
  std::array<std::uint8_t, kMaxRunBytes> data;
  for (std::uint32_t i = 0; i < n; ++i) data[i] = scan.tdi.byte_from_end(first + i);
  queue_command(data.data(), n);
  clocks_since_read_back_ += 8ULL * n;

  if (check) {
    for (std::uint32_t i = 0; i < n; ++i) record_answer(scan.tdo.byte_from_end(first + i), mask_byte(scan, first + i));
    if (read_back_and_compare(0) == 0) scan_check_failed_ = true;
  }
  return p - 2 * static_cast<std::int64_t>(n);
}

std::uint8_t JtagCable::mask_byte(const ScanRequest& scan, std::uint32_t k) {
  // A scan with TDO compares under the MASK digits held, aligned on their own
  // last digit. With none held (never given, or gone with replaced arrays)
  // every bit is compared: a TDO must never go unchecked by default.
  if (scan.mask.count == 0) return 0xFF;
  return scan.mask.byte_from_end(k);
}

int JtagCable::execute_sdr(const ScanRequest& scan) {
  if (scan.bit_count == 0) return 1;
  const bool check = scan.has_tdo;
  scan_check_failed_ = false;

  enter_idle_for_scan();
  queue_tms(kToShiftDrClocks, kToShiftDrLevels);
  tap_state_ = TapState::DRSHIFT;

  std::int64_t p = static_cast<std::int64_t>(scan.digit_count()) - 1;
  std::uint32_t r = scan.bit_count;
  while (r > kMaxRunBits) {
    p = shift_data_bytes(scan, kMaxRunBytes, p);
    if (scan_check_failed_ || write_failed_) return 0;
    r -= kMaxRunBits;
  }
  if (r > 8) {
    const std::uint32_t m = (r - 1) / 8;
    p = shift_data_bytes(scan, m, p);
    if (scan_check_failed_ || write_failed_) return 0;
    r -= 8 * m;
  }

  // 1 to 8 bits remain: all but the last with one bit command.
  const auto k = static_cast<std::uint32_t>((static_cast<std::int64_t>(scan.digit_count()) - 1 - p) / 2);
  const std::uint8_t t = scan.tdi.byte_from_end(k);
  const std::uint8_t o = check ? scan.tdo.byte_from_end(k) : 0;
  const std::uint8_t mk = check ? mask_byte(scan, k) : 0;
  std::uint32_t s = 0;
  if (r > 1) {
    s = r - 1;
    const std::uint8_t command[] = {check ? mpsse::kBitsInOut : mpsse::kBitsOut, static_cast<std::uint8_t>(s - 1), t};
    queue_command(command, sizeof command);
    clocks_since_read_back_ += s;
    // The answer's s bits arrive in its top bits.
    if (check) record_answer(static_cast<std::uint8_t>(o << (8 - s)), static_cast<std::uint8_t>(mk << (8 - s)));
  }
  queue_tms(kLastBitClocks, kLastBitLevels, (t >> s) & 1U, check);
  if (check) {
    // With one clock the bit read stands in bit 7.
    record_answer(((o >> s) & 1U) ? 0x80 : 0x00, ((mk >> s) & 1U) ? 0x80 : 0x00);
    if (read_back_and_compare(0) == 0) {
      // The controller waits in Exit1-DR, which the engine does not record.
      tap_lost_ = true;
      return 0;
    }
  }
  const ExitMove exit = SdrExit(end_dr_state_);
  queue_tms(exit.clocks, exit.levels);
  tap_state_ = end_dr_state_;
  return write_failed_ ? 0 : 1;
}

}  // namespace marvolt
