// The cable engine: opens an FTDI port for the MPSSE, queues MPSSE commands
// into few USB writes, moves the TAP controller, shifts scans and compares
// the TDO answers in deferred read-backs. It reaches hardware only through
// the FtdiPort it is given and waits only through the Clock it is given.
//
// Fast mode sends the same commands in fewer transfers: writes of up to 64
// KiB, answers left in the chip until three quarters of its receive buffer
// would fill (or a check is forced), and a send-immediate at the end of every
// read-back so that no read waits for the latency timer.
//
// Every call that can fail returns true when it did what was asked and false
// when not; why is kept where the caller can ask for it (open_failure(),
// last_failure(), write_failed(), device_gone()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jtag/cable_table.h"
#include "jtag/ftdi_port.h"
#include "jtag/scan.h"
#include "jtag/tap_state.h"
#include "util/bit_vector.h"
#include "util/clock.h"
#include "util/diag.h"

namespace marvolt {

class JtagCable {
 public:
  // Pending answers that start a read-back without force.
  static constexpr std::uint32_t kReadBackThreshold = 128;
  // Bytes queued beyond which the queue is written at once.
  static constexpr std::size_t kFlushThreshold = 128;
  // Whole bytes per data command of a scan.
  static constexpr std::uint32_t kMaxRunBytes = 128;
  // Fast mode: the largest write.
  static constexpr std::size_t kFastWriteBytes = 64 * 1024;
  // Longest scan, padding included.
  static constexpr std::size_t kMaxIrScanBits = 4096;

  // Receives the TDO bits of a scan that asked for them (its own bits, not
  // its padding), in scan order, once its answers have been read.
  using CaptureHandler = std::function<void(std::uint32_t line, const BitVector& tdo)>;

  JtagCable(FtdiPort& port, Clock& clock, DiagnosticSink& sink);
  JtagCable(const JtagCable&) = delete;
  JtagCable& operator=(const JtagCable&) = delete;

  // Takes effect at the next open.
  void set_fast(bool fast) { fast_requested_ = fast; }
  bool fast() const { return fast_; }

  // Which port to open and how to wire it; takes effect at the next open.
  void set_cable_pick(CablePick choice) { choice_ = std::move(choice); }
  const CablePick& cable_pick() const { return choice_; }
  // What the last open found: the row of the port opened (null when the
  // port could not tell, and no board was named), what its ids and product
  // string matched, and the pins set.
  const CableRow* cable_row() const { return row_; }
  const Recognition& recognition() const { return recognition_; }
  const PinSetting& pins() const { return pins_; }

  // Why the last open_cable() failed: no port could be opened, the port
  // could not be configured, or its MPSSE did not answer the synchronisation.
  enum class OpenFailure { None, NoPort, Configuration, NoSync };

  // True when the cable is open, synchronised and configured.
  [[nodiscard]] bool open_cable();
  OpenFailure open_failure() const { return open_failure_; }
  void close_cable();
  bool is_open() const { return open_; }
  // D2XX device type of the port opened, and its receive buffer per channel.
  std::uint32_t device_type() const { return device_type_; }
  // The serial number and the description of the port opened last.
  std::string serial() const { return serial_.empty() ? std::string() : std::string(serial_.data()); }
  std::string description() const { return description_.empty() ? std::string() : std::string(description_.data()); }
  std::size_t receive_buffer_size() const;

  // Appends one command, or a piece of one.
  void queue_command(const std::uint8_t* bytes, std::size_t length);
  // True when every queued byte was written.
  [[nodiscard]] bool flush();
  // True when nothing had to be compared or every pending byte matched, false
  // when answers were missing or differed. Without force only from 128
  // pending (in fast mode never: answers wait until the buffer would fill).
  [[nodiscard]] bool read_back_and_compare(bool force);
  // Label line, then the first pending bytes of `bytes` in hex.
  void dump_buffer(const char* label, const std::uint8_t* bytes);

  // Queues the move from tap_state() to `target`; false (and a diagnostic)
  // for a pair the engine has no move for.
  [[nodiscard]] bool navigate_tap(TapState target);
  TapState tap_state() const { return tap_state_; }
  // Five TMS 1 then one 0: Test-Logic-Reset from anywhere, then Run-Test/Idle.
  void reset_tap();
  // STATE to a stable state; false when there is no move to it from here.
  [[nodiscard]] bool move_to_state(TapState target);

  TapState end_ir_state() const { return end_ir_state_; }
  TapState end_dr_state() const { return end_dr_state_; }
  void set_end_ir_state(TapState state) { end_ir_state_ = state; }
  void set_end_dr_state(TapState state) { end_dr_state_ = state; }

  // Header and trailer bits around every scan: those a script sets, and, apart
  // from them and outside them, those that put a chain's other devices in
  // BYPASS around the chosen one.
  void set_script_padding(PaddingKind kind, const Padding& padding);
  void set_position_padding(PaddingKind kind, const Padding& padding);
  const Padding& script_padding(PaddingKind kind) const { return script_padding_[Index(kind)]; }
  bool has_padding() const;

  // True when the instruction was queued; false when refused or the check
  // before it failed.
  [[nodiscard]] bool execute_sir(std::int32_t bit_count, std::uint32_t value);
  // An instruction scan of any length, which may be compared or captured.
  [[nodiscard]] bool execute_ir(const Scan& scan);
  // True when the scan was queued and every read-back it started passed.
  [[nodiscard]] bool execute_sdr(const Scan& scan);

  void set_capture_handler(CaptureHandler handler) { capture_handler_ = std::move(handler); }

  // `count` TCK pulses with TMS unchanged; waits of more than 1000000 clocks
  // are written at once and followed by a 100 ms pause.
  void clock_tck(std::uint64_t count);
  // Queues a new TCK divisor, raised to keep TCK under the highest allowed,
  // and records the frequency it gives.
  void set_tck_divisor(std::uint16_t divisor);
  double tck_hz() const { return tck_hz_; }
  // The highest TCK the cable may run at, in Hz (0: no limit): from the next
  // open on, the opening divisor and every later one keep TCK at or below it.
  void set_max_tck_hz(double hz) { max_tck_hz_ = hz; }
  double max_tck_hz() const { return max_tck_hz_; }
  // `divisor`, or the smallest larger one that keeps TCK under the limit.
  std::uint16_t capped_divisor(std::uint16_t divisor) const;

  // The script line the following SIR scans come from.
  void set_source_line(std::uint32_t line) { source_line_ = line; }
  // The check that failed in the last failed read-back; nothing when that
  // failure was no mismatch (answers missing, a write failed).
  const std::optional<CheckFailure>& last_failure() const { return last_failure_; }
  void clear_last_failure() { last_failure_.reset(); }
  // A write failed since the open: nothing more is written until the next open.
  bool write_failed() const { return write_failed_; }
  // The port went from the bus (the cable was pulled out) since the last
  // open began: every write and read fails from then on.
  bool device_gone() const { return device_gone_; }
  // Bytes of the queue written to the port since the open: 0 when nothing
  // of the run reached the cable, and so the device.
  std::uint64_t written_since_open() const { return written_since_open_; }
  std::uint32_t pending_read_count() const { return pending_read_count_; }
  std::uint32_t check_failure_count() const { return check_failure_count_; }
  FtStatus last_status() const { return last_status_; }

 private:
  // One answer byte on its way back.
  struct Answer {
    std::uint32_t scan = 0;       // id of its scan
    std::uint32_t first_bit = 0;  // scan bit of the answer's first bit
    std::uint8_t bits = 0;        // bits it carries
    std::uint8_t shift = 0;       // where they stand in the byte
  };
  // A scan with answers pending.
  struct PendingScan {
    std::uint32_t line = 0;
    bool instruction = false;
    std::uint32_t bits = 0;       // as shifted, padding included
    std::uint32_t own_first = 0;  // first bit of the scan's own bits
    std::uint32_t own_bits = 0;
    bool capture = false;
    bool shifting = true;  // more answers may come
    std::uint32_t answers_left = 0;
    BitVector captured;
  };
  // The bits of one scan as shifted: header, the scan, trailer.
  struct Shift {
    std::uint32_t length = 0;
    const BitVector* tdi = nullptr;
    const BitVector* tdo = nullptr;  // with `compare`
    const BitVector* mask = nullptr;
    bool compare = false;
    bool read = false;  // read TDO (compare or capture)
    std::uint32_t scan_id = 0;
  };

  static constexpr std::size_t Index(PaddingKind kind) { return static_cast<std::size_t>(kind); }

  // The port to open among those listed, with its row and pins; false
  // (and an error line) when none fits the choice.
  bool choose_port(int& index);
  bool configure_port();
  bool synchronise();
  void send_initial_commands();
  void drain_input();
  bool wait_for_answers(std::uint32_t expected, std::uint32_t& waiting);

  void queue_tms(std::uint8_t clocks, std::uint8_t levels, bool tdi_high = false, bool read_tdo = false);
  void enter_idle_for_scan();
  // The padding around a scan of `kind` (IR or DR), assembled into `full`
  // with the scan; false when there is none, and `full` is not touched.
  bool assemble(bool instruction, const Scan& scan, Scan& full);
  std::uint32_t begin_scan(bool instruction, const Scan& scan, std::uint32_t own_first, std::uint32_t bits, bool read);
  // Shifts the bits of `shift` from Shift-IR/DR; false when a read-back it
  // started failed or a write failed. Leaves the controller in Exit1.
  bool shift_bits(const Shift& shift);
  // Fast mode: reads back first when `count` more answers would pass the limit.
  bool make_room(std::uint32_t count);
  void record_answer(std::uint32_t scan, std::uint8_t expected, std::uint8_t mask, std::uint32_t first_bit,
                     std::uint8_t bits, std::uint8_t shift);
  void deliver(std::uint32_t n);
  void fail_check(std::uint32_t j);
  // The controller's state is unknown (a run stopped inside a scan or a
  // write failed); the next move starts from Test-Logic-Reset.
  bool tap_lost() const;
  // Notes a gone port in `status`, and passes it on.
  FtStatus note(FtStatus status) {
    if ((status & kFtDeviceGone) != 0) {
      device_gone_ = true;
      write_failed_ = true;
    }
    return status;
  }

  FtdiPort& port_;
  Clock& clock_;
  DiagnosticSink& sink_;

  bool open_ = false;
  OpenFailure open_failure_ = OpenFailure::None;
  bool fast_requested_ = false;
  bool fast_ = false;
  FtStatus last_status_ = kFtOk;
  std::uint32_t device_count_ = 0;
  CablePick choice_;
  const CableRow* row_ = nullptr;
  Recognition recognition_;
  PinSetting pins_ = kBareWiring;
  std::uint32_t device_type_ = 0;
  std::vector<char> description_;
  std::vector<char> serial_;
  std::vector<std::uint8_t> input_buffer_;

  std::vector<std::uint8_t> output_buffer_;
  std::size_t wr_buf_ptr_ = 0;
  bool write_failed_ = false;
  bool device_gone_ = false;
  std::uint64_t written_since_open_ = 0;

  std::uint32_t pending_read_count_ = 0;
  std::vector<std::uint8_t> expect_buffer_;
  std::vector<std::uint8_t> mask_buffer_;
  std::vector<std::uint8_t> compare_buffer_;
  std::vector<Answer> answers_;
  // Scans with answers pending, oldest first; scan ids count on from
  // first_scan_id_.
  std::vector<PendingScan> pending_scans_;
  std::uint32_t first_scan_id_ = 0;
  std::uint32_t source_line_ = 0;
  std::optional<CheckFailure> last_failure_;
  std::uint32_t check_failure_count_ = 0;
  bool scan_check_failed_ = false;  // a read-back inside the current scan failed
  CaptureHandler capture_handler_;

  TapState tap_state_ = TapState::IDLE;
  bool tap_lost_ = false;
  TapState end_ir_state_ = TapState::IDLE;
  TapState end_dr_state_ = TapState::IDLE;

  Padding script_padding_[4];
  Padding position_padding_[4];
  Scan full_;  // a scan with its padding, reused
  Scan sir_;   // a padded SIR as a scan, reused

  double tck_hz_ = 1'000'000.0;
  double max_tck_hz_ = 0.0;
  // TCK clocks queued since the last completed read-back: how long the
  // cable may need before the answers can be there.
  std::uint64_t clocks_since_read_back_ = 0;
};

}  // namespace marvolt
