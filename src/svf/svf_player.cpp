#include "svf/svf_player.h"

#include <algorithm>
#include <cmath>

#include "jtag/mpsse.h"
#include "svf/run_commands.h"
#include "svf/scan_parser.h"
#include "svf/text_scan.h"
#include "util/i18n.h"
#include "util/text_format.h"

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

// A statement's keyword ends at white space or at its ';'.
std::string_view Keyword(std::string_view statement) {
  std::size_t end = 0;
  while (end < statement.size() && !IsSvfSpace(statement[end]) && statement[end] != ';') ++end;
  return statement.substr(0, end);
}

// The first line of a statement, for the line that says where a run stopped.
std::string_view FirstLine(std::string_view statement) {
  const std::size_t end = statement.find_first_of("\r\n");
  return end == std::string_view::npos ? statement : statement.substr(0, end);
}

void FoldToUpper(std::string_view text, std::string& out) {
  out.assign(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The instructions of both families' ISP and the JTAG ones their scripts use;
// what a script does with any other, or with a longer instruction register,
// cannot be told.
constexpr std::int32_t kIrBits = 8;
constexpr std::uint8_t kIspen = 0xe8, kFpgm = 0xea, kFpgmi = 0xeb, kFerase = 0xec, kFbulk = 0xed, kIspex = 0xf0;
constexpr std::uint8_t kIdcode = 0xfe;
constexpr std::uint8_t kKnownInstructions[] = {0xe5, kIspen, 0xe9,   kFpgm, kFpgmi,  kFerase, kFbulk,
                                               0xee, 0xef,   kIspex, 0xfd,  kIdcode, 0xff};

bool IsKnownInstruction(std::uint32_t opcode) {
  for (const std::uint8_t known : kKnownInstructions) {
    if (opcode == known) return true;
  }
  return false;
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
    {"HDR", &SvfPlayer::handle_hdr},
    {"TDR", &SvfPlayer::handle_tdr},
    {"HIR", &SvfPlayer::handle_hir},
    {"TIR", &SvfPlayer::handle_tir},
}};

SvfPlayer::SvfPlayer(JtagCable& cable, DiagnosticSink& sink) : cable_(cable), sink_(sink) {}

std::optional<std::uint32_t> FindScriptPadding(std::istream& script) {
  StatementReader reader(script, {});
  StatementReader::Item item;
  std::string upper;
  NullSink quiet;
  ScanRequest request;
  while (reader.Next(item)) {
    if (item.kind != StatementReader::Item::Kind::Statement) continue;
    FoldToUpper(item.text, upper);
    const std::string_view word = Keyword(upper);
    if (word != "HDR" && word != "HIR" && word != "TDR" && word != "TIR") continue;
    // One that does not parse fails the run at its line anyway.
    if (ParseScan(word, upper, request, true, quiet) && request.bit_count != 0) return item.line;
  }
  return std::nullopt;
}

std::optional<IdcodeCheck> FindIdcodeCheck(std::istream& script) {
  StatementReader reader(script, {});
  StatementReader::Item item;
  std::string upper;
  NullSink quiet;
  ScanRequest request;
  Scan scan;
  bool idcodeLoaded = false;
  while (reader.Next(item)) {
    if (item.kind != StatementReader::Item::Kind::Statement) continue;
    FoldToUpper(item.text, upper);
    const std::string_view word = Keyword(upper);
    if (word == "SIR") {
      const std::optional<SirCommand> sir = ParseSir(upper, quiet);
      idcodeLoaded = sir && sir->bit_count == kIrBits && sir->value == kIdcode;
    } else if (word == "SDR") {
      // The device is checked before any other data scan, if at all: a
      // long script is not read to its end for it.
      if (!idcodeLoaded || !ParseScan("SDR", upper, request, true, quiet) || !request.has_tdo ||
          request.bit_count != 32) {
        return std::nullopt;
      }
      request.to_scan(scan);
      return IdcodeCheck{item.line, static_cast<std::uint32_t>(scan.tdo.field(0, 32)),
                         static_cast<std::uint32_t>(scan.mask.field(0, 32))};
    }
  }
  return std::nullopt;
}

PlayResult SvfPlayer::play_script(std::istream& script) {
  if (!cable_.open_cable()) return PlayResult::NoCable;
  marker_seen_ = false;
  stopped_line_ = 0;
  reach_ = RunReach{};
  loaded_ = 0xff;
  leaving_isp_ = false;
  padding_refused_ = false;
  // A state left by one script must not steer the next one; where the
  // controller is carries over.
  run_test_state_ = TapState::IDLE;
  cable_.set_end_ir_state(TapState::IDLE);
  cable_.set_end_dr_state(TapState::IDLE);
  for (std::size_t k = 0; k < padding_.size(); ++k) {
    padding_[k] = PaddingState{};
    cable_.set_script_padding(static_cast<PaddingKind>(k), Padding{});
  }

  StatementReader reader(script, progress_);
  StatementReader::Item item;
  while (reader.Next(item)) {
    line_number_ = item.line;
    using Kind = StatementReader::Item::Kind;
    if (item.kind != Kind::CommentMore && stop_ != nullptr && stop_->StopRequested()) {
      return interrupted(item.line);
    }
    switch (item.kind) {
      case Kind::CommentLine: {
        const std::string_view word = FirstWord(item.text);
        word_buffer_.assign(word);
        if (!handle_comment(word, item.text, item.more)) return stop_at_check(item.line, item.text);
        continue;
      }
      case Kind::CommentMore:
        // The rest of a long comment line that is echoed.
        if (IsMarker(word_buffer_) || IsEchoedComment(word_buffer_)) {
          sink_.Write(DiagKind::Comment, item.text);
          if (!item.more) sink_.Write(DiagKind::Comment, "\n");
        }
        continue;
      case Kind::BlankLine:
        // A blank line is a checkpoint after a comment line and nothing otherwise.
        if (IsComment(word_buffer_) && !handle_comment(word_buffer_, "", false)) {
          return stop_at_check(item.line, "");
        }
        continue;
      case Kind::TooLong:
        Printf(sink_, DiagKind::Error, Tr("statement longer than %zu bytes\n"), StatementReader::kMaxStatementBytes);
        return stop(item.line, FirstLine(item.text));
      case Kind::Unterminated:
        Printf(sink_, DiagKind::Error, Tr("the script ends inside a statement (no ';')\n"));
        return stop(item.line, FirstLine(item.text));
      case Kind::ReadError:
        // A read that a stop request woke is an interruption, not a fault.
        if (stop_ != nullptr && stop_->StopRequested()) return interrupted(item.line);
        // The rest of the script was never carried out.
        Printf(sink_, DiagKind::Error, Tr("error reading the script\n"));
        return stop(item.line, Tr("cannot be read"));
      case Kind::Statement:
        break;
    }
    statement_.assign(item.text);
    FoldToUpper(statement_, upper_);
    const std::string_view word = Keyword(upper_);
    word_buffer_.assign(word);
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
      if (c.keyword == word) {
        command = &c;
        break;
      }
    }
    if (command == nullptr) {
      Printf(sink_, DiagKind::Error, Tr("Unknown command in line: %s\n"), statement_.c_str());
      return stop(item.line, FirstLine(statement_));
    }
    cable_.set_source_line(item.line);
    cable_.clear_last_failure();
    const bool done = (this->*command->handler)();
    if (padding_refused_) return PlayResult::Refused;
    if (!done || cable_.write_failed()) return stop_at_check(item.line, FirstLine(statement_));
  }
  return finish(reader);
}

bool SvfPlayer::handle_comment(std::string_view word, std::string_view text, bool more) {
  const bool marker = IsMarker(word);
  // Other comments that begin with '!' are remarks and nothing more.
  if (!marker && !IsEchoedComment(word)) return true;
  if (!cable_.read_back_and_compare(true)) {
    if (!cable_.device_gone()) Printf(sink_, DiagKind::Error, Tr("error on check TDO answer\n"));
    return false;
  }
  sink_.Write(DiagKind::Comment, text);
  if (!more) sink_.Write(DiagKind::Comment, "\n");
  if (marker) marker_seen_ = true;
  return true;
}

void SvfPlayer::note_sent() {
  if (reach_.phase == RunReach::Phase::NothingSent) reach_.phase = RunReach::Phase::Unchanged;
}

bool SvfPlayer::handle_sir() {
  const std::optional<SirCommand> sir = ParseSir(upper_, sink_);
  if (!sir) return false;
  note_sent();
  if (sir->bit_count != kIrBits || !IsKnownInstruction(sir->value)) {
    reach_.understood = false;
    loaded_ = 0xff;
  } else {
    loaded_ = static_cast<std::uint8_t>(sir->value);
  }
  // An ISPEX leaves ISP mode only after its wait in Run-Test/Idle.
  leaving_isp_ = loaded_ == kIspex && reach_.in_isp;
  if (loaded_ == kIspen) reach_.in_isp = true;
  return cable_.execute_sir(sir->bit_count, sir->value);
}

bool SvfPlayer::handle_sdr() {
  if (!ParseScan("SDR", upper_, scan_, marker_seen_, sink_)) return false;
  scan_.to_scan(engine_scan_);
  engine_scan_.line = line_number_;
  note_sent();
  // Bit 1 of the control field starts the erase or program in both
  // families; loads leave the fuses alone, and so does an erase's status
  // check (the one that compares TDO), whose start the next scan ends.
  const bool starts = engine_scan_.length >= 2 && (engine_scan_.tdi.field(0, 2) & 2U) != 0;
  if (starts && !engine_scan_.compare && (loaded_ == kFbulk || loaded_ == kFerase)) {
    if (reach_.phase == RunReach::Phase::Unchanged) reach_.phase = RunReach::Phase::Erased;
    reach_.erase_cut = true;
  } else if (starts && (loaded_ == kFpgm || loaded_ == kFpgmi)) {
    reach_.phase = RunReach::Phase::Programmed;
  }
  return cable_.execute_sdr(engine_scan_);
}

bool SvfPlayer::handle_padding(PaddingKind kind) {
  PaddingState& state = padding_[static_cast<std::size_t>(kind)];
  const std::uint32_t previous = state.request.bit_count;
  const std::string_view keyword = Keyword(upper_);
  if (!ParseScan(keyword, upper_, state.request, marker_seen_, sink_)) return false;
  ScanRequest& request = state.request;
  const std::uint32_t length = request.bit_count;
  if (length != 0 && refuse_padding_) {
    Printf(sink_, DiagKind::Error,
           Tr("the script sets its own %.*s; it cannot be played at a chosen position of the chain\n"),
           static_cast<int>(keyword.size()), keyword.data());
    padding_refused_ = true;
    return false;
  }
  // A field not given keeps its value while the length stays; with a new
  // length it starts over: BYPASS instructions, zero data, nothing compared.
  const bool same = length == previous;
  if (!same && !request.has_tdi) {
    request.tdi.digits.clear();
    request.tdi.count = 0;
  }
  if (!same && !request.has_mask) {
    request.mask.digits.clear();
    request.mask.count = 0;
  }
  state.compare = request.has_tdo || (same && state.compare);
  Padding& padding = state.padding;
  const bool instruction = kind == PaddingKind::HeaderIr || kind == PaddingKind::TrailerIr;
  if (request.tdi.count == 0) {
    padding.tdi.assign(length, instruction);
  } else {
    request.tdi.to_bits(length, padding.tdi);
  }
  padding.compare = state.compare && length != 0;
  if (padding.compare) {
    request.tdo.to_bits(length, padding.tdo);
    if (request.mask.count == 0) {
      padding.mask.assign(length, true);
    } else {
      request.mask.to_bits(length, padding.mask);
    }
  }
  cable_.set_script_padding(kind, padding);
  return true;
}

bool SvfPlayer::handle_runtest() {
  note_sent();
  reach_.erase_cut = false;
  if (leaving_isp_) {
    reach_.in_isp = false;
    leaving_isp_ = false;
  }
  const std::optional<RunTestCommand> command = ParseRunTest(upper_);
  double clocks = 0;
  if (command) {
    clocks = static_cast<double>(command->count);
    if (command->seconds > 0) {
      clocks = std::max(clocks, std::ceil(command->seconds * cable_.tck_hz() - kClockRounding));
    }
  }
  if (!command || clocks > kMaxRunTestClocks) {
    Printf(sink_, DiagKind::Error, Tr("error processing RUNTEST\n"));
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

bool SvfPlayer::handle_state() {
  note_sent();
  const std::optional<TapState> target = ParseStateTarget(upper_);
  if (!target || !cable_.move_to_state(*target)) {
    Printf(sink_, DiagKind::Error, Tr("cannot reach state in line: %s\n"), statement_.c_str());
    return false;
  }
  return true;
}

bool SvfPlayer::handle_trst() {
  // The cable has no TRST line; the TMS reset stands for every form.
  note_sent();
  cable_.reset_tap();
  return true;
}

bool SvfPlayer::handle_enddr() { return handle_end_state(false); }

bool SvfPlayer::handle_endir() { return handle_end_state(true); }

bool SvfPlayer::handle_end_state(bool instruction) {
  const std::optional<TapState> state = ParseEndState(upper_, instruction);
  if (!state) {
    Printf(sink_, DiagKind::Error,
           instruction ? Tr("unknown ENDIR command parameter in line: %s")
                       : Tr("unknown ENDDR command parameter in line: %s"),
           statement_.c_str());
    return false;
  }
  if (instruction) {
    cable_.set_end_ir_state(*state);
  } else {
    cable_.set_end_dr_state(*state);
  }
  return true;
}

bool SvfPlayer::handle_frequency() {
  const std::optional<FrequencyChoice> choice = ChooseFrequency(upper_);
  if (!choice) {
    Printf(sink_, DiagKind::Error, Tr("Oops: %s\n"), statement_.c_str());
    Printf(sink_, DiagKind::Error, Tr("WARNING: Frequency set was ignored, cannot recognize value!\n"));
    return false;
  }
  const std::uint16_t divisor = cable_.capped_divisor(choice->divisor);
  if (divisor == choice->divisor) {
    Printf(sink_, DiagKind::Info, Tr("Frequency is set to %.2gMHz (FTDI clk divider %04X), requred %.2gMHz\n"),
           static_cast<double>(choice->tck_hz / 1000000.0F), static_cast<unsigned>(choice->divisor),
           static_cast<double>(choice->requested_hz / 1000000.0F));
  } else {
    Printf(sink_, DiagKind::Info,
           Tr("Frequency is held at %.3gMHz (FTDI clk divider %04X) by the highest TCK allowed; %.3gMHz was asked "
              "for\n"),
           mpsse::kBaseClockHz / (divisor + 1.0) / 1000000.0, static_cast<unsigned>(divisor),
           static_cast<double>(choice->requested_hz / 1000000.0F));
  }
  cable_.set_tck_divisor(choice->divisor);
  return true;
}

PlayResult SvfPlayer::finish(StatementReader& reader) {
  scan_.release();
  // A failed write shows in write_failed(), tested with the check.
  static_cast<void>(cable_.flush());
  const bool checked = cable_.read_back_and_compare(true);
  if (!checked || cable_.write_failed()) {
    if (!checked && !cable_.device_gone()) Printf(sink_, DiagKind::Error, Tr("error on check TDO answer\n"));
    cable_.close_cable();
    return stop_at_check(reader.line_number(), Tr("end of script"));
  }
  Printf(sink_, DiagKind::Info, Tr("\nJTAG program executed successfully.\n"));
  Printf(sink_, DiagKind::Info, Tr("Press <Enter> to continue\n"));
  cable_.close_cable();
  return PlayResult::Success;
}

PlayResult SvfPlayer::interrupted(std::uint32_t line) {
  // What was queued goes out, so that a wait begun in Run-Test/Idle runs to
  // its end; nothing more is sent, not even the way out of ISP mode.
  static_cast<void>(cable_.flush());
  cable_.close_cable();
  stopped_line_ = line;
  return PlayResult::Interrupted;
}

PlayResult SvfPlayer::unplugged(std::uint32_t line) {
  cable_.close_cable();
  stopped_line_ = line;
  // What was queued but never written did not reach the device.
  if (cable_.written_since_open() == 0) reach_ = RunReach{};
  return reach_.phase == RunReach::Phase::NothingSent ? PlayResult::Unplugged : PlayResult::UnpluggedMidRun;
}

PlayResult SvfPlayer::stop_at_check(std::uint32_t line, std::string_view text) {
  if (cable_.device_gone()) return unplugged(line);
  const std::optional<CheckFailure>& failure = cable_.last_failure();
  if (!failure) return stop(line, text);
  // The answer that differed names the scan it came from.
  const std::string detail =
      Format(Tr("%s %u: TDO differs at bit %u (bits %u-%u read %02x, expected %02x, mask %02x)"),
             failure->instruction ? "SIR" : "SDR", static_cast<unsigned>(failure->scan_bits),
             static_cast<unsigned>(failure->differing_bit), static_cast<unsigned>(failure->first_bit),
             static_cast<unsigned>(failure->first_bit + failure->bit_count - 1), static_cast<unsigned>(failure->actual),
             static_cast<unsigned>(failure->expected), static_cast<unsigned>(failure->mask));
  return stop(failure->line, detail);
}

PlayResult SvfPlayer::stop(std::uint32_t line, std::string_view text) {
  if (!sink_.at_line_start()) sink_.Write(DiagKind::Error, "\n");
  Printf(sink_, DiagKind::Error, Tr("stopped at line %u: %.*s\n"), static_cast<unsigned>(line),
         static_cast<int>(text.size()), text.data());
  return PlayResult::Failure;
}

}  // namespace marvolt
