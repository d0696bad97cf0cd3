#include "svf/svf_player.h"

#include <algorithm>
#include <cmath>

#include "svf/run_commands.h"
#include "svf/scan_parser.h"
#include "svf/text_scan.h"

namespace marvolt {

namespace {

constexpr std::string_view kMarkers[] = {"!CHECKING", "!BULK", "!PROGRAM", "!VERIFY"};

bool IsMarker(std::string_view word) {
  for (std::string_view marker : kMarkers) {
    if (word == marker) return true;
  }
  return false;
}

bool IsEchoedComment(std::string_view word) { return word.substr(0, 2) == "//"; }

bool IsComment(std::string_view word) { return word.substr(0, 1) == "!" || IsEchoedComment(word); }

std::string_view FirstWord(std::string_view line) {
  std::size_t begin = 0;
  while (begin < line.size() && IsSvfSpace(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !IsSvfSpace(line[end])) ++end;
  return line.substr(begin, end - begin);
}

constexpr double kMaxRunTestClocks = 0x7FFFFFFF;
// Times are converted at the TCK frequency; this much below a whole clock
// still counts as that clock, so that 1E-3 SEC at 1 MHz is 1000 clocks.
constexpr double kClockRounding = 1e-9;

}  // namespace

const std::array<SvfPlayer::Command, 12> SvfPlayer::kCommands{{
    {"SIR", &SvfPlayer::handle_sir},
    {"SDR", &SvfPlayer::handle_sdr},
    {"RUNTEST", &SvfPlayer::handle_runtest},
    {"STATE", &SvfPlayer::handle_state},
    {"TRST", &SvfPlayer::handle_trst},
    {"ENDDR", &SvfPlayer::handle_enddr},
    {"ENDIR", &SvfPlayer::handle_endir},
    {"FREQUENCY", &SvfPlayer::handle_frequency},
    {"HDR", &SvfPlayer::handle_padding},
    {"TDR", &SvfPlayer::handle_padding},
    {"HIR", &SvfPlayer::handle_padding},
    {"TIR", &SvfPlayer::handle_padding},
}};

SvfPlayer::SvfPlayer(JtagCable& cable, DiagnosticSink& sink) : cable_(cable), sink_(sink) {}

PlayResult SvfPlayer::play_script(std::istream& script) {
  if (cable_.open_cable() != 0) return kPlayNoCable;
  marker_seen_ = false;
  // A state left by one script must not steer the next one; where the
  // controller is carries over.
  run_test_state_ = TapState::IDLE;
  cable_.set_end_ir_state(TapState::IDLE);
  cable_.set_end_dr_state(TapState::IDLE);

  LineReader reader(script, progress_);
  while (reader.next(line_)) {
    line_number_ = reader.line_number();
    TrimLineEnd(line_);
    cable_.set_source_line(line_number_);
    open_line_ = false;

    const std::string_view word = FirstWord(line_);
    if (word.empty()) {
      // A blank line is a checkpoint after a comment and nothing otherwise.
      if (IsComment(word_buffer_) && !handle_comment(word_buffer_, reader)) {
        return stop_at_check(line_number_, line_);
      }
      continue;
    }
    word_buffer_.assign(word);
    if (IsComment(word)) {
      if (!handle_comment(word, reader)) return stop_at_check(line_number_, line_);
      continue;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
      if (c.keyword == word) {
        command = &c;
        break;
      }
    }
    if (command == nullptr) {
      Printf(sink_, DiagKind::Error, "Unknown command in line: %s\n", line_.c_str());
      return stop(line_number_, line_);
    }
    const bool done = (this->*command->handler)(reader);
    if (!done || cable_.write_failed()) {
      if (cable_.write_failed() && done) open_line_ = true;
      const std::string& text = command->handler == &SvfPlayer::handle_sdr ? scan_first_line_ : line_;
      return stop_at_check(line_number_, text);
    }
  }
  return finish(reader);
}

bool SvfPlayer::handle_comment(std::string_view word, LineReader&) {
  if (cable_.read_back_and_compare(1) == 0) {
    Printf(sink_, DiagKind::Error, "error on check TDO answer\n");
    return false;
  }
  const bool marker = IsMarker(word);
  if (marker || IsEchoedComment(word)) Printf(sink_, DiagKind::Comment, "%s\n", line_.c_str());
  if (marker) marker_seen_ = true;
  return true;
}

bool SvfPlayer::handle_sir(LineReader&) {
  const std::optional<SirCommand> sir = ParseSir(line_, sink_);
  if (!sir) return false;
  return cable_.execute_sir(sir->bit_count, sir->value) != 0;
}

bool SvfPlayer::handle_sdr(LineReader& reader) {
  scan_first_line_.assign(line_);
  if (!ParseSdr(line_, reader, scan_, marker_seen_, sink_)) return false;
  if (scan_.has_tdo && scan_.bit_count > 0) remember_checked_scan(line_number_, scan_first_line_);
  return cable_.execute_sdr(scan_) != 0;
}

bool SvfPlayer::handle_runtest(LineReader&) {
  const std::optional<RunTestCommand> command = ParseRunTest(line_);
  double clocks = 0;
  if (command) {
    clocks = static_cast<double>(command->count);
    if (command->seconds > 0) {
      clocks = std::max(clocks, std::ceil(command->seconds * cable_.tck_hz() - kClockRounding));
    }
  }
  if (!command || clocks > kMaxRunTestClocks) {
    Printf(sink_, DiagKind::Error, "error processing RUNTEST\n");
    return false;
  }
  const TapState target = command->state.value_or(run_test_state_);
  if (cable_.tap_state() != target) {
    run_test_state_ = target;
    // Clocks given elsewhere than asked would not be the wait the script wants.
    if (!cable_.navigate_tap(target)) return false;
  }
  cable_.clock_tck(static_cast<std::uint64_t>(clocks));
  if (command->end_state && *command->end_state != cable_.tap_state()) {
    return cable_.navigate_tap(*command->end_state);
  }
  return true;
}

bool SvfPlayer::handle_state(LineReader&) {
  const std::optional<TapState> target = ParseStateTarget(line_);
  if (!target || !cable_.move_to_state(*target)) {
    Printf(sink_, DiagKind::Error, "cannot reach state in line: %s\n", line_.c_str());
    return false;
  }
  return true;
}

bool SvfPlayer::handle_trst(LineReader&) {
  // The cable has no TRST line; the TMS reset stands for every form.
  cable_.reset_tap();
  return true;
}

bool SvfPlayer::handle_enddr(LineReader&) { return handle_end_state(false); }

bool SvfPlayer::handle_endir(LineReader&) { return handle_end_state(true); }

bool SvfPlayer::handle_end_state(bool instruction) {
  const std::optional<TapState> state = ParseEndState(line_, instruction);
  if (!state) {
    Printf(sink_, DiagKind::Error,
           instruction ? "unknown ENDIR command parameter in line: %s" : "unknown ENDDR command parameter in line: %s",
           line_.c_str());
    open_line_ = true;
    return false;
  }
  if (instruction) {
    cable_.set_end_ir_state(*state);
  } else {
    cable_.set_end_dr_state(*state);
  }
  return true;
}

bool SvfPlayer::handle_frequency(LineReader&) {
  const std::optional<FrequencyChoice> choice = ChooseFrequency(line_);
  if (!choice) {
    Printf(sink_, DiagKind::Error, "Oops: %s\n", line_.c_str());
    Printf(sink_, DiagKind::Error, "WARNING: Frequency set was ignored, cannot recognize value!\n");
    return false;
  }
  Printf(sink_, DiagKind::Info, "Frequency is set to %.2gMHz (FTDI clk divider %04X), requred %.2gMHz\n",
         static_cast<double>(choice->tck_hz / 1000000.0F), static_cast<unsigned>(choice->divisor),
         static_cast<double>(choice->requested_hz / 1000000.0F));
  cable_.set_tck_divisor(choice->divisor);
  return true;
}

bool SvfPlayer::handle_padding(LineReader&) {
  // Without chain padding a non-zero header or trailer would shift wrong lengths.
  if (!IsZeroLengthPadding(line_)) {
    Printf(sink_, DiagKind::Error, "not supported: %s\n", line_.c_str());
    return false;
  }
  return true;
}

PlayResult SvfPlayer::finish(LineReader& reader) {
  if (reader.failed()) {
    // The rest of the script was never carried out.
    Printf(sink_, DiagKind::Error, "error reading the script\n");
    return stop(reader.line_number() + 1, "cannot be read");
  }
  scan_.release();
  cable_.flush();
  const int checked = cable_.read_back_and_compare(1);
  if (checked == 0 || cable_.write_failed()) {
    if (checked == 0) {
      Printf(sink_, DiagKind::Error, "error on check TDO answer\n");
    } else {
      open_line_ = true;
    }
    cable_.close_cable();
    return stop_at_check(reader.line_number(), "end of script");
  }
  Printf(sink_, DiagKind::Info, "\nJTAG program executed successfully.\n");
  Printf(sink_, DiagKind::Info, "Press <Enter> to continue\n");
  cable_.close_cable();
  return kPlaySuccess;
}

void SvfPlayer::remember_checked_scan(std::uint32_t line, const std::string& text) {
  CheckedScan& slot = checked_scans_[next_checked_scan_ % checked_scans_.size()];
  slot.line = line;
  // Slots grow at once to the longest text seen (and room for a usual scan
  // line), so that the ring soon stops allocating.
  constexpr std::size_t kUsualScanText = 256;
  longest_checked_text_ = std::max({longest_checked_text_, text.size(), kUsualScanText});
  if (slot.text.capacity() < text.size()) slot.text.reserve(longest_checked_text_);
  slot.text.assign(text);
  ++next_checked_scan_;
}

PlayResult SvfPlayer::stop_at_check(std::uint32_t line, std::string_view text) {
  const std::uint32_t failed = cable_.failed_line();
  if (failed == 0) return stop(line, text);
  // The answer that differed names the scan it came from.
  for (std::size_t back = 1; back <= checked_scans_.size() && back <= next_checked_scan_; ++back) {
    const CheckedScan& scan = checked_scans_[(next_checked_scan_ - back) % checked_scans_.size()];
    if (scan.line == failed) return stop(failed, scan.text);
  }
  return stop(failed, "");
}

PlayResult SvfPlayer::stop(std::uint32_t line, std::string_view text) {
  Printf(sink_, DiagKind::Error, "%sstopped at line %u: %.*s\n", open_line_ ? "\n" : "", static_cast<unsigned>(line),
         static_cast<int>(text.size()), text.data());
  open_line_ = false;
  return kPlayFailure;
}

}  // namespace marvolt
