// The SVF player: reads a script statement by statement, checks pending TDO
// answers at comment lines, hands each command to its handler and carries
// it out on the cable engine. One player lives as long as the session; what
// the script language lets carry over (the last word, the scan arrays) does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "jtag/jtag_cable.h"
#include "jtag/play_result.h"
#include "svf/scan_request.h"
#include "svf/statement_reader.h"
#include "util/diag.h"
#include "util/stop_token.h"

namespace marvolt {

// How far a run got with the device, judged from the ISP instructions of the
// XC9500 families that its 8-bit SIRs loaded and the scans that followed them.
struct RunReach {
  enum class Phase {
    NothingSent,  // no statement was carried out
    Unchanged,    // no erase or program scan was sent
    Erased,       // an erase scan was sent, no program scan
    Programmed,   // a program scan was sent
  };
  Phase phase = Phase::NothingSent;
  bool in_isp = false;     // ISPEN loaded and no ISPEX completed since
  bool erase_cut = false;  // an erase scan was sent and no wait followed it
  bool understood = true;  // false once an SIR this cannot judge was sent
};

// The line of the first statement that sets a non-zero header or trailer
// (HDR, HIR, TDR, TIR); nothing when the script sets none. Reads the stream
// to its end.
std::optional<std::uint32_t> FindScriptPadding(std::istream& script);

// A script's check of the device it is for: its first data scan, when that
// is compared, 32 bits long and right after an 8-bit SIR of IDCODE (0xfe).
struct IdcodeCheck {
  std::uint32_t line = 0;  // the SDR's line; in an XSVF file, the byte of its XSDRTDO
  std::uint32_t idcode = 0;
  std::uint32_t mask = 0;
};

// The script's IDCODE check; reads the stream up to its first data scan.
std::optional<IdcodeCheck> FindIdcodeCheck(std::istream& script);

class SvfPlayer {
 public:
  using ProgressCallback = std::function<void(std::uint64_t consumed, std::uint64_t total)>;

  SvfPlayer(JtagCable& cable, DiagnosticSink& sink);
  SvfPlayer(const SvfPlayer&) = delete;
  SvfPlayer& operator=(const SvfPlayer&) = delete;

  // Plays the script from its current position to its end, to the first
  // failure or to a stop request.
  [[nodiscard]] PlayResult play_script(std::istream& script);
  // Bytes of the script consumed and its size (0 when unknown), after
  // every statement or line read.
  void set_progress_callback(ProgressCallback callback) { progress_ = std::move(callback); }
  // Polled before every statement; may be null.
  void set_stop_token(StopToken* stop) { stop_ = stop; }
  // Refuse a script's own non-zero header or trailer (the caller puts the
  // device's own in place).
  void set_refuse_padding(bool refuse) { refuse_padding_ = refuse; }

  // The line of the statement a stop request ended the last run before, or
  // where the cable was found pulled out.
  std::uint32_t stopped_line() const { return stopped_line_; }
  const ScanRequest& scan_request() const { return scan_; }
  TapState run_test_state() const { return run_test_state_; }
  bool marker_seen() const { return marker_seen_; }
  // What the last run had sent to the device when it ended.
  const RunReach& reach() const { return reach_; }

 private:
  using Handler = bool (SvfPlayer::*)();
  struct Command {
    std::string_view keyword;
    Handler handler;
  };
  static const std::array<Command, 12> kCommands;

  bool handle_comment(std::string_view word, std::string_view text, bool more);
  // A statement that moves the TAP or shifts is going out.
  void note_sent();
  bool handle_sir();
  bool handle_sdr();
  bool handle_runtest();
  bool handle_state();
  bool handle_trst();
  bool handle_enddr();
  bool handle_endir();
  bool handle_frequency();
  bool handle_hdr() { return handle_padding(PaddingKind::HeaderDr); }
  bool handle_hir() { return handle_padding(PaddingKind::HeaderIr); }
  bool handle_tdr() { return handle_padding(PaddingKind::TrailerDr); }
  bool handle_tir() { return handle_padding(PaddingKind::TrailerIr); }
  bool handle_padding(PaddingKind kind);
  bool handle_end_state(bool instruction);

  PlayResult finish(StatementReader& reader);
  PlayResult interrupted(std::uint32_t line);
  // The added line after a failure: where the run stopped.
  PlayResult stop(std::uint32_t line, std::string_view text);
  // The same after a failed check, which names the scan it came from.
  PlayResult stop_at_check(std::uint32_t line, std::string_view text);
  // The cable was pulled out at `line`: the caller, who knows the job, says so.
  PlayResult unplugged(std::uint32_t line);

  JtagCable& cable_;
  DiagnosticSink& sink_;
  ProgressCallback progress_;
  StopToken* stop_ = nullptr;
  bool refuse_padding_ = false;

  std::string statement_;    // the statement being carried out, as written
  std::string upper_;        // the same, folded to upper case
  std::string word_buffer_;  // first word of the last line that had one
  bool marker_seen_ = false;
  TapState run_test_state_ = TapState::IDLE;
  ScanRequest scan_;
  Scan engine_scan_;
  struct PaddingState {
    ScanRequest request;
    bool compare = false;
    Padding padding;
  };
  std::array<PaddingState, 4> padding_;
  RunReach reach_;
  std::uint8_t loaded_ = 0xff;     // the ISP instruction the last 8-bit SIR loaded
  bool leaving_isp_ = false;       // ISPEX loaded, its wait not yet given
  std::uint32_t line_number_ = 0;  // of the statement being handled
  std::uint32_t stopped_line_ = 0;
  bool padding_refused_ = false;
};

}  // namespace marvolt
