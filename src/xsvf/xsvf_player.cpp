#include "xsvf/xsvf_player.h"

#include <algorithm>
#include <cmath>

#include "jtag/mpsse.h"
#include "svf/run_commands.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// The XC9500 ISP instructions the reach of a run is judged by.
constexpr std::uint8_t kIspen = 0xe8, kFpgm = 0xea, kFpgmi = 0xeb, kFerase = 0xec, kFbulk = 0xed, kIspex = 0xf0,
                       kIdcode = 0xfe;

// The format numbers the TAP states 0 to 15; the engine stops in four.
std::optional<TapState> StableState(std::uint8_t state) {
  switch (state) {
    case 0:
      return TapState::RESET;
    case 1:
      return TapState::IDLE;
    case 6:
      return TapState::DRPAUSE;
    case 13:
      return TapState::IRPAUSE;
    default:
      return std::nullopt;
  }
}

bool AnySet(const BitVector& bits) { return !bits.empty() && !bits.all(false); }

// `source` at `length` bits: cut, or filled with zeros.
void Fit(const BitVector& source, std::size_t length, BitVector& out) {
  out.assign(length);
  out.copy_from(source, 0, std::min(length, source.size()), 0);
}

// value += addend, as numbers of value.size() bits.
void Add(BitVector& value, const BitVector& addend) {
  unsigned carry = 0;
  for (std::size_t first = 0; first < value.size(); first += 64) {
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(64, value.size() - first));
    const std::uint64_t a = value.field(first, count);
    const std::uint64_t b = addend.field(first, count);
    std::uint64_t sum = a + b;
    const unsigned carry_out = sum < a ? 1U : 0U;
    sum += carry;
    const unsigned carry_in = carry != 0 && sum == 0 ? 1U : 0U;
    value.set_field(first, count, sum);
    carry = carry_out | carry_in;
    if (count < 64) break;
  }
}

std::uint32_t Tag(std::uint64_t offset) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, 0xffffffffU));
}

std::string Damage(const XsvfReader& reader) {
  return Format(Tr("the XSVF file is damaged at byte %llu: %s"), static_cast<unsigned long long>(reader.error_offset()),
                reader.error().c_str());
}

}  // namespace

bool LooksLikeXsvf(std::istream& in) {
  const int c = in.peek();
  if (c == std::char_traits<char>::eof()) return false;
  // Tab, line feed, vertical tab, form feed and carriage return start text.
  return c <= xsvf::kWait && (c < 0x09 || c > 0x0d);
}

XsvfSurvey SurveyXsvf(std::istream& in) {
  XsvfSurvey survey;
  XsvfReader reader(in);
  XsvfInstruction op;
  XsvfReader::Status status;
  bool idcodeLoaded = false;
  BitVector mask;
  while ((status = reader.Next(op)) == XsvfReader::Status::Instruction) {
    if (survey.idcodeCheck) continue;
    switch (op.opcode) {
      case xsvf::kSir:
      case xsvf::kSir2:
        idcodeLoaded = op.tdi.size() == 8 && op.tdi.field(0, 8) == kIdcode;
        break;
      case xsvf::kTdoMask:
        mask = op.tdi;
        break;
      case xsvf::kSdrTdo:
        if (idcodeLoaded && op.number == 32) {
          BitVector fitted;
          Fit(mask, 32, fitted);
          survey.idcodeCheck = IdcodeCheck{Tag(op.offset), static_cast<std::uint32_t>(op.tdo.field(0, 32)),
                                           static_cast<std::uint32_t>(fitted.field(0, 32))};
        }
        break;
      default:
        break;
    }
  }
  if (status == XsvfReader::Status::Error) survey.damage = Damage(reader);
  return survey;
}

XsvfPlayer::XsvfPlayer(JtagCable& cable, DiagnosticSink& sink) : cable_(cable), sink_(sink) {}

PlayResult XsvfPlayer::play_file(std::istream& in) {
  stopped_byte_ = 0;
  malformed_ = false;
  retries_ = 0;
  reach_ = RunReach{};
  loaded_ = 0xff;
  leaving_isp_ = false;
  run_test_us_ = 0;
  repeat_ = 0;
  tdo_mask_.clear();
  tdo_expected_.clear();
  address_mask_.clear();
  data_mask_.clear();
  pieces_open_ = false;
  compared_.clear();

  // Looked through first where the stream can be read again.
  std::uint64_t total = 0;
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1)) {
    XsvfReader look(in);
    XsvfInstruction op;
    XsvfReader::Status status;
    while ((status = look.Next(op)) == XsvfReader::Status::Instruction) {
    }
    if (status == XsvfReader::Status::Error) return refuse(look);
    in.clear();
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    if (end != std::istream::pos_type(-1)) total = static_cast<std::uint64_t>(end - start);
    in.clear();
    in.seekg(start);
  }

  if (!cable_.open_cable()) return PlayResult::NoCable;
  if (const std::optional<FrequencyChoice> choice = ChooseFrequency("FREQUENCY 1E6 HZ;")) {
    cable_.set_tck_divisor(choice->divisor);
  }
  cable_.set_end_ir_state(TapState::IDLE);
  cable_.set_end_dr_state(TapState::IDLE);
  for (std::size_t k = 0; k < 4; ++k) cable_.set_script_padding(static_cast<PaddingKind>(k), Padding{});
  cable_.set_capture_handler([this](std::uint32_t, const BitVector& bits) { captured_ = bits; });

  XsvfReader reader(in);
  XsvfInstruction op;
  PlayResult result = PlayResult::Success;
  for (;;) {
    if (stop_ != nullptr && stop_->StopRequested()) {
      static_cast<void>(cable_.flush());
      cable_.close_cable();
      stopped_byte_ = reader.offset();
      result = PlayResult::Interrupted;
      break;
    }
    const XsvfReader::Status status = reader.Next(op);
    if (progress_) progress_(reader.offset(), total);
    if (status == XsvfReader::Status::Error) {
      // A stream cut short or damaged past what was sent.
      static_cast<void>(cable_.flush());
      cable_.close_cable();
      result = refuse(reader);
      break;
    }
    if (status == XsvfReader::Status::End) {
      const bool flushed = flush_pieces();
      static_cast<void>(cable_.flush());
      const bool checked = flushed && cable_.read_back_and_compare(true);
      if (!checked || cable_.write_failed()) {
        result = flushed ? stop_at_check(reader.offset(), "XCOMPLETE")
                         : stop_at(pieces_offset_, XsvfOpcodeName(pieces_opcode_), detail_);
        cable_.close_cable();
        break;
      }
      Printf(sink_, DiagKind::Info, Tr("\nJTAG program executed successfully.\n"));
      cable_.close_cable();
      break;
    }
    cable_.set_source_line(Tag(op.offset));
    cable_.clear_last_failure();
    detail_.clear();
    if (!carry_out(op) || cable_.write_failed()) {
      result = detail_.empty() ? stop_at_check(op.offset, XsvfOpcodeName(op.opcode))
                               : stop_at(op.offset, XsvfOpcodeName(op.opcode), detail_);
      static_cast<void>(cable_.flush());
      cable_.close_cable();
      break;
    }
  }
  cable_.set_capture_handler(nullptr);
  return result;
}

bool XsvfPlayer::carry_out(const XsvfInstruction& op) {
  using namespace xsvf;
  const bool piece = op.opcode >= kSdrB && op.opcode <= kSdrTdoE;
  const bool moves = op.opcode == kSir || op.opcode == kSir2 || op.opcode == kSdr || op.opcode == kSdrTdo ||
                     op.opcode == kSdrInc || op.opcode == kState || op.opcode == kWait;
  // A piece left open ends where anything else moves the controller.
  if (moves && pieces_open_ && !flush_pieces()) return false;
  if (piece) return shift_piece(op);
  switch (op.opcode) {
    case kTdoMask:
      tdo_mask_ = op.tdi;
      return true;
    case kSir:
    case kSir2:
      return shift_ir(op);
    case kSdr:
      return shift_dr(op, op.tdi, &tdo_expected_, &tdo_mask_);
    case kSdrTdo:
      tdo_expected_ = op.tdo;
      return shift_dr(op, op.tdi, &tdo_expected_, &tdo_mask_);
    case kRunTest:
      run_test_us_ = op.number;
      return true;
    case kRepeat:
      repeat_ = op.number;
      return true;
    case kSdrSize:
      return true;
    case kSetSdrMasks:
      address_mask_ = op.tdi;
      data_mask_ = op.tdo;
      return true;
    case kSdrInc:
      return sdr_inc(op);
    case kState:
      return go_to(static_cast<std::uint8_t>(op.number));
    case kEndIr:
      cable_.set_end_ir_state(op.number != 0 ? TapState::IRPAUSE : TapState::IDLE);
      return true;
    case kEndDr:
      cable_.set_end_dr_state(op.number != 0 ? TapState::DRPAUSE : TapState::IDLE);
      return true;
    case kComment:
      sink_.Write(DiagKind::Comment, op.comment);
      sink_.Write(DiagKind::Comment, "\n");
      return true;
    case kWait: {
      const std::optional<TapState> wait = StableState(op.waitState);
      if (!wait) {
        detail_ = Format(Tr("cannot wait in TAP state %u"), static_cast<unsigned>(op.waitState));
        return false;
      }
      reach_.phase = reach_.phase == RunReach::Phase::NothingSent ? RunReach::Phase::Unchanged : reach_.phase;
      return wait_in(*wait, op.number) && go_to(op.endState);
    }
    default:
      return true;
  }
}

bool XsvfPlayer::go_to(std::uint8_t xsvfState) {
  const std::optional<TapState> state = StableState(xsvfState);
  if (reach_.phase == RunReach::Phase::NothingSent) reach_.phase = RunReach::Phase::Unchanged;
  // Test-Logic-Reset is entered again even from itself, as the format wants.
  if (state && *state != TapState::RESET && cable_.tap_state() == *state) return true;
  if (!state || !cable_.move_to_state(*state)) {
    detail_ = Format(Tr("cannot reach TAP state %u from here"), static_cast<unsigned>(xsvfState));
    return false;
  }
  return true;
}

bool XsvfPlayer::wait_in(TapState state, std::uint32_t microseconds) {
  if (microseconds == 0) return true;
  if (cable_.tap_state() != state && !cable_.move_to_state(state)) {
    detail_ = Tr("cannot reach the state of the wait");
    return false;
  }
  // At least the clocks the time takes at the clock in use, and so at least the time.
  const double clocks = std::ceil(static_cast<double>(microseconds) * cable_.tck_hz() / 1e6 - 1e-9);
  cable_.clock_tck(static_cast<std::uint64_t>(std::max(clocks, 1.0)));
  if (state == TapState::IDLE) {
    reach_.erase_cut = false;
    if (leaving_isp_) {
      reach_.in_isp = false;
      leaving_isp_ = false;
    }
  }
  return true;
}

void XsvfPlayer::note_ir(const BitVector& tdi) {
  if (reach_.phase == RunReach::Phase::NothingSent) reach_.phase = RunReach::Phase::Unchanged;
  loaded_ = tdi.size() == 8 ? static_cast<std::uint8_t>(tdi.field(0, 8)) : 0xff;
  if (tdi.size() != 8) reach_.understood = false;
  leaving_isp_ = loaded_ == kIspex && reach_.in_isp;
  if (loaded_ == kIspen) reach_.in_isp = true;
}

void XsvfPlayer::note_dr(const BitVector& tdi, bool compare) {
  if (reach_.phase == RunReach::Phase::NothingSent) reach_.phase = RunReach::Phase::Unchanged;
  const bool starts = tdi.size() >= 2 && (tdi.field(0, 2) & 2U) != 0;
  if (starts && !compare && (loaded_ == kFbulk || loaded_ == kFerase)) {
    if (reach_.phase == RunReach::Phase::Unchanged) reach_.phase = RunReach::Phase::Erased;
    reach_.erase_cut = true;
  } else if (starts && (loaded_ == kFpgm || loaded_ == kFpgmi)) {
    reach_.phase = RunReach::Phase::Programmed;
  }
}

bool XsvfPlayer::shift_ir(const XsvfInstruction& op) {
  note_ir(op.tdi);
  if (!op.tdi.empty()) {
    scan_.length = op.tdi.size();
    scan_.tdi = op.tdi;
    scan_.compare = false;
    scan_.capture = false;
    scan_.line = Tag(op.offset);
    // The short instructions go as the SVF player sends them.
    const bool short_ir = op.tdi.size() >= 8 && op.tdi.size() <= 32;
    if (short_ir ? !cable_.execute_sir(static_cast<std::int32_t>(op.tdi.size()),
                                       static_cast<std::uint32_t>(op.tdi.field(0, 32)))
                 : !cable_.execute_ir(scan_)) {
      return false;
    }
  }
  return wait_in(TapState::IDLE, run_test_us_);
}

bool XsvfPlayer::shift_dr(const XsvfInstruction& op, const BitVector& tdi, const BitVector* expected,
                          const BitVector* mask) {
  const std::size_t length = tdi.size();
  bool compare = false;
  if (mask != nullptr && length != 0) {
    Fit(*mask, length, mask_fit_);
    Fit(*expected, length, exp_fit_);
    compare = AnySet(mask_fit_);
  }
  note_dr(tdi, compare);
  if (length == 0) return wait_in(TapState::IDLE, run_test_us_);
  if (compare && repeat_ > 0 && run_test_us_ > 0) return shift_dr_with_retries(op, tdi, exp_fit_, mask_fit_);
  scan_.length = length;
  scan_.tdi = tdi;
  scan_.compare = compare;
  scan_.capture = false;
  scan_.line = Tag(op.offset);
  if (compare) {
    scan_.tdo = exp_fit_;
    scan_.mask = mask_fit_;
    compared_[scan_.line] = op.opcode;
  }
  if (!cable_.execute_sdr(scan_)) return false;
  return wait_in(TapState::IDLE, run_test_us_);
}

bool XsvfPlayer::shift_dr_with_retries(const XsvfInstruction& op, const BitVector& tdi, const BitVector& expected,
                                       const BitVector& mask) {
  const TapState end = cable_.end_dr_state();
  std::uint32_t wait = run_test_us_;
  scan_.length = tdi.size();
  scan_.tdi = tdi;
  scan_.compare = false;
  scan_.capture = true;
  scan_.line = Tag(op.offset);
  // Each try ends in Pause-DR, where a failed one can turn back to Shift-DR.
  cable_.set_end_dr_state(TapState::DRPAUSE);
  for (std::uint32_t attempt = 0;; ++attempt) {
    captured_.clear();
    if (!cable_.execute_sdr(scan_) || !cable_.read_back_and_compare(true)) {
      cable_.set_end_dr_state(end);
      return false;
    }
    std::size_t differs = captured_.size() == tdi.size() ? tdi.size() : 0;
    for (std::size_t i = 0; i < captured_.size() && differs == tdi.size(); ++i) {
      if (mask.bit(i) && captured_.bit(i) != expected.bit(i)) differs = i;
    }
    if (differs == tdi.size()) break;
    if (attempt >= repeat_) {
      cable_.set_end_dr_state(end);
      detail_ = Differs(captured_, expected, mask, differs);
      return false;
    }
    // Exit2-DR, Shift-DR, Exit1-DR, back to Pause-DR: the retry path; the
    // wait before the next try is a quarter longer.
    const std::uint8_t retry[] = {mpsse::kTmsOut, 3, 0x05};
    cable_.queue_command(retry, sizeof retry);
    wait += wait / 4;
    ++retries_;
    if (!wait_in(TapState::IDLE, wait)) {
      cable_.set_end_dr_state(end);
      return false;
    }
  }
  cable_.set_end_dr_state(end);
  if (end == TapState::IDLE && !cable_.move_to_state(TapState::IDLE)) return false;
  return wait_in(TapState::IDLE, wait);
}

bool XsvfPlayer::shift_piece(const XsvfInstruction& op) {
  using namespace xsvf;
  const bool first = op.opcode == kSdrB || op.opcode == kSdrTdoB || !pieces_open_;
  if (first && pieces_open_ && !flush_pieces()) return false;
  if (first) {
    pieces_ = Scan{};
    pieces_open_ = true;
    pieces_offset_ = op.offset;
    pieces_opcode_ = op.opcode;
  }
  const bool compare = op.opcode >= kSdrTdoB;
  note_dr(op.tdi, compare);
  pieces_.tdi.append(op.tdi);
  BitVector expected = compare ? op.tdo : BitVector(op.tdi.size());
  pieces_.tdo.append(expected);
  pieces_.mask.append(BitVector(op.tdi.size(), compare));
  // A failed check names the first piece of the scan.
  if (compare) pieces_.compare = true;
  if (op.opcode == kSdrE || op.opcode == kSdrTdoE) return flush_pieces();
  return true;
}

bool XsvfPlayer::flush_pieces() {
  if (!pieces_open_) return true;
  pieces_open_ = false;
  pieces_.length = pieces_.tdi.size();
  pieces_.line = Tag(pieces_offset_);
  if (pieces_.compare) compared_[pieces_.line] = pieces_opcode_;
  if (pieces_.length == 0) return true;
  return cable_.execute_sdr(pieces_);
}

bool XsvfPlayer::sdr_inc(const XsvfInstruction& op) {
  value_ = op.tdi;
  if (!shift_dr(op, value_, &tdo_expected_, &tdo_mask_)) return false;
  BitVector address, data;
  Fit(address_mask_, value_.size(), address);
  Fit(data_mask_, value_.size(), data);
  for (const BitVector& piece : op.data) {
    // The address mask is added to the whole value as a number; the data
    // bits then fill the data mask's ones from the lowest up.
    Add(value_, address);
    std::size_t next = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (!data.bit(i)) continue;
      value_.set(i, next < piece.size() && piece.bit(next));
      ++next;
    }
    if (!shift_dr(op, value_, &tdo_expected_, &tdo_mask_)) return false;
  }
  return true;
}

std::string XsvfPlayer::Differs(const BitVector& read, const BitVector& expected, const BitVector& mask,
                                std::size_t bit) {
  const std::size_t first = bit / 8 * 8;
  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(8, read.size() - first));
  return Format(Tr("TDO differs at bit %zu (bits %zu-%zu read %02x, expected %02x, mask %02x)"), bit, first,
                first + count - 1, static_cast<unsigned>(read.field(first, count)),
                static_cast<unsigned>(expected.field(first, count)), static_cast<unsigned>(mask.field(first, count)));
}

PlayResult XsvfPlayer::refuse(const XsvfReader& reader) {
  malformed_ = true;
  stopped_byte_ = reader.error_offset();
  if (!sink_.at_line_start()) sink_.Write(DiagKind::Error, "\n");
  Printf(sink_, DiagKind::Error, "%s\n", Damage(reader).c_str());
  return PlayResult::Failure;
}

PlayResult XsvfPlayer::stop_at_check(std::uint64_t byte, const std::string& opcode) {
  if (cable_.device_gone()) return stop_at(byte, opcode, {});
  const std::optional<CheckFailure>& failure = cable_.last_failure();
  if (!failure) return stop_at(byte, opcode, {});
  const auto named = compared_.find(failure->line);
  const std::string name = named == compared_.end() ? opcode : XsvfOpcodeName(named->second);
  const std::string detail =
      Format(Tr("TDO differs at bit %u (bits %u-%u read %02x, expected %02x, mask %02x)"),
             static_cast<unsigned>(failure->differing_bit), static_cast<unsigned>(failure->first_bit),
             static_cast<unsigned>(failure->first_bit + failure->bit_count - 1), static_cast<unsigned>(failure->actual),
             static_cast<unsigned>(failure->expected), static_cast<unsigned>(failure->mask));
  return stop_at(failure->line, name, detail);
}

PlayResult XsvfPlayer::stop_at(std::uint64_t byte, const std::string& opcode, const std::string& text) {
  stopped_byte_ = byte;
  if (cable_.device_gone()) {
    // The cable was pulled out: the caller, who knows the job, says so.
    if (cable_.written_since_open() == 0) reach_ = RunReach{};
    return reach_.phase == RunReach::Phase::NothingSent ? PlayResult::Unplugged : PlayResult::UnpluggedMidRun;
  }
  if (!sink_.at_line_start()) sink_.Write(DiagKind::Error, "\n");
  if (text.empty()) {
    Printf(sink_, DiagKind::Error, Tr("stopped at byte %llu (%s)\n"), static_cast<unsigned long long>(byte),
           opcode.c_str());
  } else {
    Printf(sink_, DiagKind::Error, Tr("stopped at byte %llu (%s): %s\n"), static_cast<unsigned long long>(byte),
           opcode.c_str(), text.c_str());
  }
  return PlayResult::Failure;
}

}  // namespace marvolt
