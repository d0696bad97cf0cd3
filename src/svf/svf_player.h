// The SVF player: reads a script line by line, checks pending TDO answers at
// comment lines, hands each command to its handler and carries it out on
// the cable engine. One player lives as long as the session; what the
// script language lets carry over (the last word, the scan arrays) does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "jtag/jtag_cable.h"
#include "svf/line_reader.h"
#include "svf/scan_request.h"
#include "util/diag.h"

namespace marvolt {

using PlayResult = int;
inline constexpr PlayResult kPlaySuccess = 0, kPlayNoCable = 1, kPlayFailure = 2;

class SvfPlayer {
 public:
  using ProgressCallback = std::function<void(std::uint64_t consumed, std::uint64_t total)>;

  SvfPlayer(JtagCable& cable, DiagnosticSink& sink);
  SvfPlayer(const SvfPlayer&) = delete;
  SvfPlayer& operator=(const SvfPlayer&) = delete;

  // Plays the script from its current position to its end or to the first
  // failure: 0 done and every check passed, 1 no cable, 2 failed.
  PlayResult play_script(std::istream& script);
  // Bytes of the script consumed and its size (0 when unknown), after
  // every line read.
  void set_progress_callback(ProgressCallback callback) { progress_ = std::move(callback); }

  const ScanRequest& scan_request() const { return scan_; }
  TapState run_test_state() const { return run_test_state_; }
  bool marker_seen() const { return marker_seen_; }

 private:
  using Handler = bool (SvfPlayer::*)(LineReader& reader);
  struct Command {
    std::string_view keyword;
    Handler handler;
  };
  static const std::array<Command, 12> kCommands;

  bool handle_comment(std::string_view word, LineReader& reader);
  bool handle_sir(LineReader& reader);
  bool handle_sdr(LineReader& reader);
  bool handle_runtest(LineReader& reader);
  bool handle_state(LineReader& reader);
  bool handle_trst(LineReader& reader);
  bool handle_enddr(LineReader& reader);
  bool handle_endir(LineReader& reader);
  bool handle_frequency(LineReader& reader);
  bool handle_padding(LineReader& reader);
  bool handle_end_state(bool instruction);

  PlayResult finish(LineReader& reader);
  // The added line after a failure: where the run stopped.
  PlayResult stop(std::uint32_t line, std::string_view text);
  PlayResult stop_at_check(std::uint32_t line, std::string_view text);
  void remember_checked_scan(std::uint32_t line, const std::string& text);

  JtagCable& cable_;
  DiagnosticSink& sink_;
  ProgressCallback progress_;

  std::string line_;         // the current line, line ends cut
  std::string word_buffer_;  // first word of the last line that had one
  bool marker_seen_ = false;
  TapState run_test_state_ = TapState::IDLE;
  ScanRequest scan_;
  std::uint32_t line_number_ = 0;  // of the command being handled
  // The last diagnostic ended without a line feed.
  bool open_line_ = false;

  // Scans whose TDO answers may still be pending, by order, so that a
  // mismatch can name the line it came from. A pending answer needs at
  // least one byte and at most 255 are pending, so 256 suffice.
  struct CheckedScan {
    std::uint32_t line = 0;
    std::string text;
  };
  std::array<CheckedScan, 256> checked_scans_;
  std::size_t next_checked_scan_ = 0;
  std::size_t longest_checked_text_ = 0;
  std::string scan_first_line_;
};

}  // namespace marvolt
