// TAP moves and scan execution of the cable engine. TMS levels are written
// first clock in bit 0; TDI is held low except where a scan's last bit
// leaves with the move.
#include <array>

#include "jtag/jtag_cable.h"
#include "jtag/mpsse.h"
#include "util/i18n.h"

namespace marvolt {

namespace {

// One entry of the move table: `levels` holds the TMS level for each of `clocks` clocks, the first
// clock in bit 0. For example, IDLE to DRPAUSE is 4 clocks at 0x05, which is TMS 1, 0, 1, 0.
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

// Searches the five rows in order. Any other pair gives nullptr, and so does a pair with from
// equal to to, since no row has one.
const TmsMove* FindMove(TapState from, TapState to) {
  for (const TmsMove& move : kMoves) {
    if (move.from == from && move.to == to) return &move;
  }
  return nullptr;
}

bool IsPause(TapState state) { return state == TapState::DRPAUSE || state == TapState::IRPAUSE; }

// Scan entries from Run-Test/Idle.
constexpr std::uint8_t kToShiftIrClocks = 4, kToShiftIrLevels = 0x03;  // Select-DR, Select-IR, Capture-IR, Shift-IR
// 0x01 over three clocks is TMS 1, 0, 0. In the same way, 0x03 over four clocks for Shift-IR is
// TMS 1, 1, 0, 0.
constexpr std::uint8_t kToShiftDrClocks = 3, kToShiftDrLevels = 0x01;  // Select-DR, Capture-DR, Shift-DR
// Pause or Test-Logic-Reset to Run-Test/Idle.
constexpr std::uint8_t kPauseToIdleClocks = 3, kPauseToIdleLevels = 0x03;
// A single TMS 0 clock leaves Test-Logic-Reset for Run-Test/Idle, and keeps a controller already
// in Run-Test/Idle where it is. The six-clock reset below uses 0x1F, so its sixth clock, bit 5, is
// TMS 0.
constexpr std::uint8_t kResetToIdleClocks = 1, kResetToIdleLevels = 0x00;
// Five TMS 1 reach Test-Logic-Reset from any state.
constexpr std::uint8_t kAnyToResetClocks = 5, kAnyToResetLevels = 0x1F;
// Test-Logic-Reset stays there under three more TMS 1.
constexpr std::uint8_t kStayInResetClocks = 3, kStayInResetLevels = 0x07;
// Five TMS 1 then a 0: Test-Logic-Reset from anywhere, then Run-Test/Idle.
constexpr std::uint8_t kResetThenIdleClocks = 6, kResetThenIdleLevels = 0x1F;
// A scan's last bit: one clock with TMS 1, Shift to Exit1.
constexpr std::uint8_t kLastBitClocks = 1, kLastBitLevels = 0x03;

// A TMS sequence without its endpoints. The exit functions choose one from the end state alone.
struct ExitMove {
  std::uint8_t clocks;
  std::uint8_t levels;
};

// From Shift-IR, with the instruction's last bit on the first clock.
ExitMove SirExit(TapState end) {
  // Bit 0 of every case is TMS 1, the clock that takes the instruction's last bit out of Shift-IR.
  // For RESET, 0x3B gives TMS 1, 1, 0, 1, 1, 1. Any end state other than IRPAUSE or RESET, DRPAUSE
  // included, ends in Run-Test/Idle.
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
  // The scan's last bit has already moved the controller to Exit1-DR. For RESET, 0x1D gives TMS 1,
  // 0, 1, 1, 1. Any other end state besides DRPAUSE and RESET ends in Run-Test/Idle.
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
// 128 bytes times 8 gives 1024 bits, the most that one data command of a scan carries.
constexpr std::uint32_t kMaxRunBits = JtagCable::kMaxRunBytes * 8;

// The bits [first, first + count) of `bits` (count 1 to 8) as one byte.
std::uint8_t Piece(const BitVector& bits, std::size_t first, unsigned count) {
  return static_cast<std::uint8_t>(bits.field(first, count));
}

}  // namespace

// The MPSSE TMS command takes the clock count minus one. The TDI flag is ORed into the level byte,
// so TDI holds that level for every clock of the command. The clocks are added to
// clocks_since_read_back_, so that the read-back knows how long the cable may still be busy.
void JtagCable::queue_tms(std::uint8_t clocks, std::uint8_t levels, bool tdi_high, bool read_tdo) {
  const std::uint8_t command[] = {read_tdo ? mpsse::kTmsInOut : mpsse::kTmsOut, static_cast<std::uint8_t>(clocks - 1),
                                  static_cast<std::uint8_t>(levels | (tdi_high ? mpsse::kTmsTdiHigh : 0))};
  queue_command(command, sizeof command);
  clocks_since_read_back_ += clocks;
}

// The state is also treated as lost while a Shift state is recorded. The scan functions set
// IRSHIFT or DRSHIFT before shifting and replace it only when the shift succeeds.
bool JtagCable::tap_lost() const {
  return tap_lost_ || tap_state_ == TapState::DRSHIFT || tap_state_ == TapState::IRSHIFT;
}

// Only the five table moves are made. When the state is lost, even a listed pair is refused. For
// example, IDLE to IRPAUSE has no row: a diagnostic is printed, nothing is queued and tap_state_
// is unchanged.
bool JtagCable::navigate_tap(TapState target) {
  const TmsMove* move = tap_lost() ? nullptr : FindMove(tap_state_, target);
  if (move == nullptr) {
    Printf(sink_, DiagKind::Error, Tr("----------Not implemented TAP navigate sequence %d %d\n"),
           static_cast<int>(tap_state_), static_cast<int>(target));
    return false;
  }
  queue_tms(move->clocks, move->levels);
  tap_state_ = target;
  return true;
}

// Clearing the lost flag is correct here because five TMS 1 reach Test-Logic-Reset from any state,
// whatever the controller was doing.
void JtagCable::reset_tap() {
  queue_tms(kResetThenIdleClocks, kResetThenIdleLevels);
  tap_state_ = TapState::IDLE;
  tap_lost_ = false;
}

// Only RESET, IDLE and the two Pause states are accepted, and any other target returns false. When
// the controller is known to be in Reset or Idle, three TMS 1 suffice: Select-DR, Select-IR,
// Reset. Otherwise five are sent. For IDLE, any state that is neither a Pause nor lost is taken to
// be Reset or Idle, so one TMS 0 clock is enough.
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
      // A Pause target is not reached through a reset, so a lost controller gives false and
      // nothing is queued.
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

// Leaves tap_state_ at IDLE in every case. When the controller is already in Idle, nothing is
// queued. Any other non-Pause state gets no clocks and is simply recorded as IDLE.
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

// Checks all four kinds, IR and DR, header and trailer, in both the script and the position
// padding. execute_sir uses this to choose between its direct path and execute_ir.
bool JtagCable::has_padding() const {
  for (std::size_t k = 0; k < 4; ++k) {
    if (script_padding_[k].length() != 0 || position_padding_[k].length() != 0) return true;
  }
  return false;
}

void JtagCable::set_script_padding(PaddingKind kind, const Padding& padding) { script_padding_[Index(kind)] = padding; }

void JtagCable::set_position_padding(PaddingKind kind, const Padding& padding) {
  position_padding_[Index(kind)] = padding;
}

// The order is position header, script header, the scan, script trailer, position trailer. For
// example, with a position header of 2, a script header of 1, a scan of 8 and a trailer of 3,
// total is 14 and the scan's bits sit at 3 to 10. TDO and mask start freshly assigned, so a part
// that does not compare leaves its bits as assign leaves them. full.compare becomes true when any
// part compares.
bool JtagCable::assemble(bool instruction, const Scan& scan, Scan& full) {
  const Padding* parts[] = {
      &position_padding_[Index(instruction ? PaddingKind::HeaderIr : PaddingKind::HeaderDr)],
      &script_padding_[Index(instruction ? PaddingKind::HeaderIr : PaddingKind::HeaderDr)],
      nullptr,
      &script_padding_[Index(instruction ? PaddingKind::TrailerIr : PaddingKind::TrailerDr)],
      &position_padding_[Index(instruction ? PaddingKind::TrailerIr : PaddingKind::TrailerDr)],
  };
  std::size_t total = scan.length;
  for (const Padding* part : parts) {
    if (part != nullptr) total += part->length();
  }
  // When total equals scan.length, there is no padding at all, and `full` keeps whatever the
  // previous scan left in it.
  if (total == scan.length) return false;
  // The header goes first, so that its bits end in the devices nearest TDO.
  full.length = total;
  full.tdi.assign(total);
  full.tdo.assign(total);
  full.mask.assign(total);
  full.compare = false;
  full.capture = scan.capture;
  full.line = scan.line;
  std::size_t at = 0;
  for (const Padding* part : parts) {
    const std::size_t length = part != nullptr ? part->length() : scan.length;
    if (part == nullptr) {
      full.tdi.copy_from(scan.tdi, 0, length, at);
      if (scan.compare) {
        full.tdo.copy_from(scan.tdo, 0, length, at);
        full.mask.copy_from(scan.mask, 0, length, at);
        full.compare = true;
      }
    } else {
      full.tdi.copy_from(part->tdi, 0, length, at);
      if (part->compare) {
        full.tdo.copy_from(part->tdo, 0, length, at);
        full.mask.copy_from(part->mask, 0, length, at);
        full.compare = true;
      }
    }
    at += length;
  }
  return true;
}

std::uint32_t JtagCable::begin_scan(bool instruction, const Scan& scan, std::uint32_t own_first, std::uint32_t bits,
                                    bool read) {
  // The id is the one the next pending scan would receive. A scan that reads nothing is not
  // pushed, so the next reading scan gets the same id. This causes no conflict, because a
  // non-reading Shift never records an answer under that id.
  const auto id = first_scan_id_ + static_cast<std::uint32_t>(pending_scans_.size());
  if (!read) return id;
  PendingScan& pending = pending_scans_.emplace_back();
  pending.line = scan.line;
  pending.instruction = instruction;
  pending.bits = bits;
  pending.own_first = own_first;
  pending.own_bits = static_cast<std::uint32_t>(scan.length);
  pending.capture = scan.capture;
  pending.shifting = true;
  pending.answers_left = 0;
  // `captured` holds only the scan's own bits, not its padding. own_first locates them within the
  // shifted bits.
  if (scan.capture) pending.captured.assign(scan.length);
  return id;
}

// Fills slot pending_read_count_ of the three parallel buffers. It counts the answer against its
// scan, found through scan minus first_scan_id_. This requires that begin_scan was called with
// read set, because otherwise no PendingScan exists for the id.
void JtagCable::record_answer(std::uint32_t scan, std::uint8_t expected, std::uint8_t mask, std::uint32_t first_bit,
                              std::uint8_t bits, std::uint8_t shift) {
  const std::uint32_t j = pending_read_count_;
  expect_buffer_[j] = expected;
  mask_buffer_[j] = mask;
  answers_[j] = Answer{scan, first_bit, bits, shift};
  ++pending_scans_[scan - first_scan_id_].answers_left;
  ++pending_read_count_;
}

// For example, with a receive buffer of 4096 bytes the limit is 3072. If 3000 answers are pending
// and 128 more would be added, a forced read-back runs first. Outside fast mode, room is never a
// concern here.
bool JtagCable::make_room(std::uint32_t count) {
  if (!fast_) return true;
  // Three quarters of the chip's receive buffer, so that the MPSSE never
  // stalls on answers the host has not read.
  const std::size_t limit = receive_buffer_size() * 3 / 4;
  if (pending_read_count_ + count <= limit) return true;
  return read_back_and_compare(true);
}

// Splits the scan into runs of up to 1024 bits sent as whole bytes. Next come byte commands that
// leave 1 to 8 bits, then a bit command for all but the last bit, and the last bit goes out with
// the TMS clock to Exit1. For example, 20 bits give one 2-byte run, a 3-bit command and a last bit
// at index 19. 1030 bits give a 128-byte run, a 5-bit command and the last bit.
bool JtagCable::shift_bits(const Shift& shift) {
  const BitVector& tdi = *shift.tdi;
  const std::uint32_t length = shift.length;
  const bool read = shift.read;
  std::uint32_t r = length;
  std::uint32_t k = 0;  // next whole byte
  std::array<std::uint8_t, kMaxRunBytes> data{};
  // Queues one byte command of n bytes, with the length field n minus one stored low byte first.
  // When reading, it records one 8-bit answer per byte, with expected and mask set to zero when
  // not comparing. It then lets a read-back start if enough answers are pending.
  const auto run = [&](std::uint32_t n) {
    if (read && !make_room(n)) return false;
    const std::uint8_t header[] = {read ? mpsse::kBytesInOut : mpsse::kBytesOut,
                                   static_cast<std::uint8_t>((n - 1) & 0xFF), static_cast<std::uint8_t>((n - 1) >> 8)};
    queue_command(header, sizeof header);
    for (std::uint32_t i = 0; i < n; ++i) data[i] = tdi.byte(k + i);
    queue_command(data.data(), n);
    clocks_since_read_back_ += 8ULL * n;
    if (read) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t expected = shift.compare ? shift.tdo->byte(k + i) : 0;
        const std::uint8_t mask = shift.compare ? shift.mask->byte(k + i) : 0;
        record_answer(shift.scan_id, expected, mask, 8 * (k + i), 8, 0);
      }
      if (!read_back_and_compare(false)) return false;
    }
    k += n;
    return !write_failed_;
  };
  while (r > kMaxRunBits) {
    if (!run(kMaxRunBytes)) return false;
    r -= kMaxRunBits;
  }
  if (r > 8) {
    // Taking (r - 1) / 8 whole bytes keeps at least one bit for the final TMS clock. For example,
    // 16 bits send 1 byte and leave 8; 9 bits also send 1 byte and leave 1.
    const std::uint32_t m = (r - 1) / 8;
    if (!run(m)) return false;
    r -= 8 * m;
  }

  // 1 to 8 bits remain: all but the last with one bit command.
  const std::uint32_t first = 8 * k;
  // t holds the remaining bits, with the last bit of the scan at bit s. That bit becomes the TDI
  // level of the TMS clock.
  const std::uint8_t t = Piece(tdi, first, 8);
  std::uint32_t s = 0;
  // Room is needed for two answers when a bit command precedes the TMS read, and for one answer
  // otherwise.
  if (read && !make_room(r > 1 ? 2 : 1)) return false;
  if (r > 1) {
    s = r - 1;
    const std::uint8_t command[] = {read ? mpsse::kBitsInOut : mpsse::kBitsOut, static_cast<std::uint8_t>(s - 1), t};
    queue_command(command, sizeof command);
    clocks_since_read_back_ += s;
    if (read) {
      // The answer's s bits arrive in its top bits.
      const std::uint8_t expected = shift.compare ? Piece(*shift.tdo, first, s) : 0;
      const std::uint8_t mask = shift.compare ? Piece(*shift.mask, first, s) : 0;
      // For example, with s = 5, top is 3, and expected and mask move up 3 so that they line up
      // with the answer's top five bits.
      const auto top = static_cast<std::uint8_t>(8 - s);
      record_answer(shift.scan_id, static_cast<std::uint8_t>(expected << top), static_cast<std::uint8_t>(mask << top),
                    first, static_cast<std::uint8_t>(s), top);
    }
  }
  // With one clock, only bit 0 of the levels counts: TMS 1 from Shift to Exit1. The TDO read is on
  // only when the scan reads.
  queue_tms(kLastBitClocks, kLastBitLevels, (t >> s) & 1U, read);
  if (read) {
    // With one clock the bit read stands in bit 7.
    const std::uint32_t last = first + s;
    const bool expected = shift.compare && shift.tdo->bit(last);
    const bool mask = shift.compare && shift.mask->bit(last);
    record_answer(shift.scan_id, expected ? 0x80 : 0x00, mask ? 0x80 : 0x00, last, 1, 7);
    // No further answers will be recorded for this scan. Its answers_left now covers all of them.
    pending_scans_[shift.scan_id - first_scan_id_].shifting = false;
    if (!read_back_and_compare(false)) return false;
  }
  return !write_failed_;
}

// Forces a read-back of every pending answer before the instruction, so that a mismatch earlier in
// the script is reported first. Widths from 8 to 32 bits are accepted. The direct path below
// shifts TDI only and never reads.
bool JtagCable::execute_sir(std::int32_t bit_count, std::uint32_t value) {
  if (!read_back_and_compare(true)) {
    if (!device_gone_) Printf(sink_, DiagKind::Error, Tr("error on check answer\n"));
    ++check_failure_count_;
    return false;
  }
  if (bit_count < kMinSirBits || bit_count > kMaxSirBits) {
    Printf(sink_, DiagKind::Error, Tr("error SIR parameters\n"));
    return false;
  }
  if (has_padding()) {
    sir_.length = static_cast<std::size_t>(bit_count);
    sir_.tdi.assign(sir_.length);
    sir_.tdi.set_field(0, static_cast<unsigned>(bit_count), value);
    sir_.line = source_line_;
    // With padding, the instruction becomes the scan sir_ and takes the general path. compare and
    // capture are left as sir_ already holds them.
    return execute_ir(sir_);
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
    // The first command sends 8 bits, with a length field of 7; the second sends the remaining
    // body minus 8.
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

  // Here the last bit rides on the exit's first clock, which is why the whole SirExit move is
  // queued, starting from Shift-IR.
  const bool last_bit = (value >> body) & 1U;
  const ExitMove exit = SirExit(end_ir_state_);
  queue_tms(exit.clocks, exit.levels, last_bit);
  tap_state_ = end_ir_state_;
  return true;
}

// The 4096-bit limit counts the padding. The scan's own bits start after both IR headers.
bool JtagCable::execute_ir(const Scan& scan) {
  if (scan.length == 0) return true;
  const bool padded = assemble(true, scan, full_);
  const Scan& shifted = padded ? full_ : scan;
  if (shifted.length > kMaxIrScanBits) {
    Printf(sink_, DiagKind::Error, Tr("error SIR parameters\n"));
    return false;
  }
  std::uint32_t own_first = 0;
  if (padded) {
    own_first = static_cast<std::uint32_t>(position_padding_[Index(PaddingKind::HeaderIr)].length() +
                                           script_padding_[Index(PaddingKind::HeaderIr)].length());
  }
  // An instruction scan compares only what its caller asks of its own bits:
  // the TDO of a script's SIR (and of its padding) is never compared.
  Shift shift;
  shift.length = static_cast<std::uint32_t>(shifted.length);
  shift.tdi = &shifted.tdi;
  shift.compare = scan.compare;
  shift.read = scan.compare || scan.capture;
  // Padding TDO never takes part: full_ is cleared to its assigned values and then receives only
  // the scan's own expected bits and mask at own_first.
  if (scan.compare && padded) {
    full_.tdo.assign(full_.length);
    full_.mask.assign(full_.length);
    full_.tdo.copy_from(scan.tdo, 0, scan.length, own_first);
    full_.mask.copy_from(scan.mask, 0, scan.length, own_first);
  }
  shift.tdo = &shifted.tdo;
  shift.mask = &shifted.mask;
  shift.scan_id = begin_scan(true, scan, own_first, static_cast<std::uint32_t>(shifted.length), shift.read);

  enter_idle_for_scan();
  queue_tms(kToShiftIrClocks, kToShiftIrLevels);
  tap_state_ = TapState::IRSHIFT;
  // After a failure, the controller is somewhere in Shift-IR or Exit1-IR, so the next move has to
  // start from a reset.
  if (!shift_bits(shift)) {
    tap_lost_ = true;
    return false;
  }
  // The last bit went with TMS 1: Exit1-IR. The rest of the way to the end state.
  const ExitMove exit = SirExit(end_ir_state_);
  // shift_bits has already taken the first exit clock, so that clock is dropped. For IRPAUSE, {2,
  // 0x01} becomes one TMS 0 clock; for Idle, {3, 0x03} becomes TMS 1, 0.
  queue_tms(static_cast<std::uint8_t>(exit.clocks - 1), static_cast<std::uint8_t>(exit.levels >> 1));
  tap_state_ = end_ir_state_;
  return !write_failed_;
}

// Unlike an IR scan, the DR scan compares padding too, whenever any part of the assembled scan
// compares. This means answers are read even for a scan that does not compare itself.
bool JtagCable::execute_sdr(const Scan& scan) {
  if (scan.length == 0) return true;
  scan_check_failed_ = false;
  const bool padded = assemble(false, scan, full_);
  const Scan& shifted = padded ? full_ : scan;
  std::uint32_t own_first = 0;
  if (padded) {
    own_first = static_cast<std::uint32_t>(position_padding_[Index(PaddingKind::HeaderDr)].length() +
                                           script_padding_[Index(PaddingKind::HeaderDr)].length());
  }
  Shift shift;
  shift.length = static_cast<std::uint32_t>(shifted.length);
  shift.tdi = &shifted.tdi;
  shift.tdo = &shifted.tdo;
  shift.mask = &shifted.mask;
  shift.compare = shifted.compare;
  shift.read = shifted.compare || scan.capture;
  shift.scan_id = begin_scan(false, scan, own_first, static_cast<std::uint32_t>(shifted.length), shift.read);

  enter_idle_for_scan();
  queue_tms(kToShiftDrClocks, kToShiftDrLevels);
  tap_state_ = TapState::DRSHIFT;
  if (!shift_bits(shift)) {
    // The controller waits in Shift-DR or Exit1-DR, which the engine does not record.
    tap_lost_ = true;
    return false;
  }
  // SdrExit starts from Exit1-DR, where the last bit has already left, so it is queued whole.
  const ExitMove exit = SdrExit(end_dr_state_);
  queue_tms(exit.clocks, exit.levels);
  tap_state_ = end_dr_state_;
  return !write_failed_;
}

}  // namespace marvolt
