// The cable engine: opens an FTDI port for the MPSSE, queues MPSSE commands
// into few USB writes, moves the TAP controller, shifts scans and compares
// the TDO answers in deferred read-backs. It reaches hardware only through
// the FtdiPort it is given and waits only through the Clock it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "jtag/ftdi_port.h"
#include "jtag/tap_state.h"
#include "util/clock.h"
#include "util/diag.h"

namespace marvolt {

struct ScanRequest;

class JtagCable {
 public:
  // Pending answers that start a read-back without force.
  static constexpr std::uint32_t kReadBackThreshold = 128;
  // Bytes queued beyond which the queue is written at once.
  static constexpr std::size_t kFlushThreshold = 128;
  // Whole bytes per data command of a scan.
  static constexpr std::uint32_t kMaxRunBytes = 128;

  JtagCable(FtdiPort& port, Clock& clock, DiagnosticSink& sink);
  JtagCable(const JtagCable&) = delete;
  JtagCable& operator=(const JtagCable&) = delete;

  // 0 when the cable is open, synchronised and configured; 1 when not.
  int open_cable();
  void close_cable();
  bool is_open() const { return open_; }

  // Appends one command, or a piece of one (at most 128 bytes).
  void queue_command(const std::uint8_t* bytes, std::size_t length);
  // 0 when every queued byte was written, -1 when a write failed.
  int flush();
  // 1 when nothing had to be compared or every pending byte matched, 0 when
  // answers were missing or differed. Without force only from 128 pending.
  int read_back_and_compare(int force);
  // Label line, then the first pending bytes of `bytes` in hex.
  void dump_buffer(const char* label, const std::uint8_t* bytes);

  // Queues the move from tap_state() to `target`; false (and a diagnostic)
  // for a pair the engine has no move for.
  bool navigate_tap(TapState target);
  TapState tap_state() const { return tap_state_; }
  // Five TMS 1 then one 0: Test-Logic-Reset from anywhere, then Run-Test/Idle.
  void reset_tap();
  // STATE to a stable state; false when there is no move to it from here.
  bool move_to_state(TapState target);

  TapState end_ir_state() const { return end_ir_state_; }
  TapState end_dr_state() const { return end_dr_state_; }
  void set_end_ir_state(TapState state) { end_ir_state_ = state; }
  void set_end_dr_state(TapState state) { end_dr_state_ = state; }

  // 1 when the instruction was queued, 0 when refused or the check before it failed.
  int execute_sir(std::int32_t bit_count, std::uint32_t value);
  // 1 when the scan was queued and every read-back it started passed.
  int execute_sdr(const ScanRequest& scan);
  // Queues n (1..128) whole bytes of `scan`, the first formed at TDI digit
  // position p; returns the position of the next byte, p - 2n.
  std::int64_t shift_data_bytes(const ScanRequest& scan, std::uint32_t n, std::int64_t p);

  // `count` TCK pulses with TMS unchanged; waits of more than 1000000 clocks
  // are written at once and followed by a 100 ms pause.
  void clock_tck(std::uint64_t count);
  // Queues a new TCK divisor and records the frequency it gives.
  void set_tck_divisor(std::uint16_t divisor);
  double tck_hz() const { return tck_hz_; }

  // The script line the following scans come from; each pending answer
  // keeps the line of its scan.
  void set_source_line(std::uint32_t line) { source_line_ = line; }
  // Line of the scan whose answer differed in the last failed read-back, 0
  // when the last failure was no mismatch.
  std::uint32_t failed_line() const { return failed_line_; }
  // A write failed since the open: nothing more is written until the next open.
  bool write_failed() const { return write_failed_; }
  std::uint32_t pending_read_count() const { return pending_read_count_; }
  std::uint32_t check_failure_count() const { return check_failure_count_; }
  FtStatus last_status() const { return last_status_; }

 private:
  bool configure_port();
  bool synchronise();
  void send_initial_commands();
  void drain_input();
  bool wait_for_answers(std::uint32_t expected, std::uint32_t& waiting);
  bool write_all(const std::uint8_t* bytes, std::size_t length);

  void queue_tms(std::uint8_t clocks, std::uint8_t levels, bool tdi_high = false, bool read_tdo = false);
  void enter_idle_for_scan();
  void record_answer(std::uint8_t expected, std::uint8_t mask);
  static std::uint8_t mask_byte(const ScanRequest& scan, std::uint32_t k);
  // The controller's state is unknown (a run stopped inside a scan or a
  // write failed); the next move starts from Test-Logic-Reset.
  bool tap_lost() const;

  FtdiPort& port_;
  Clock& clock_;
  DiagnosticSink& sink_;

  bool open_ = false;
  FtStatus last_status_ = kFtOk;
  std::uint32_t device_count_ = 0;
  std::uint32_t device_type_ = 0;
  std::array<char, kFtDescriptionSize> description_{};
  std::array<char, kFtSerialSize> serial_{};
  std::array<std::uint8_t, 1024> input_buffer_{};

  std::array<std::uint8_t, 256> output_buffer_{};
  std::size_t wr_buf_ptr_ = 0;
  bool write_failed_ = false;

  std::uint32_t pending_read_count_ = 0;
  std::array<std::uint8_t, 1024> expect_buffer_{};
  std::array<std::uint8_t, 1024> mask_buffer_{};
  std::array<std::uint8_t, 1024> compare_buffer_{};
  std::array<std::uint32_t, 1024> pending_line_{};
  std::uint32_t source_line_ = 0;
  std::uint32_t failed_line_ = 0;
  std::uint32_t check_failure_count_ = 0;
  bool scan_check_failed_ = false;  // a read-back inside the current SDR failed

  TapState tap_state_ = TapState::IDLE;
  bool tap_lost_ = false;
  TapState end_ir_state_ = TapState::IDLE;
  TapState end_dr_state_ = TapState::IDLE;

  double tck_hz_ = 1'000'000.0;
  // TCK clocks queued since the last completed read-back: how long the
  // cable may need before the answers can be there.
  std::uint64_t clocks_since_read_back_ = 0;
};

}  // namespace marvolt
