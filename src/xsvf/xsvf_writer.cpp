#include "xsvf/xsvf_writer.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "jtag/scan.h"
#include "jtag/tap_state.h"
#include "svf/run_commands.h"
#include "svf/scan_parser.h"
#include "svf/scan_request.h"
#include "svf/statement_reader.h"
#include "svf/text_scan.h"
#include "util/bit_vector.h"
#include "util/diag.h"
#include "util/i18n.h"
#include "util/text_format.h"
#include "xsvf/xsvf_reader.h"

namespace marvolt {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::string_view kMarkers[] = {"!CHECKING", "!BULK", "!PROGRAM", "!VERIFY"};

std::optional<std::uint8_t> XsvfState(TapState state) {
  switch (state) {
    case TapState::RESET:
      return 0;
    case TapState::IDLE:
      return 1;
    case TapState::DRPAUSE:
      return 6;
    case TapState::IRPAUSE:
      return 13;
    default:
      return std::nullopt;
  }
}

// A scan as it will be written, with the header and trailer bits around it.
struct PendingScan {
  bool instruction = false;
  BitVector tdi;
  bool compare = false;
  BitVector tdo;
  BitVector mask;
};

struct PaddingBits {
  BitVector tdi;
  bool compare = false;
  BitVector tdo;
  BitVector mask;
};

class Writer {
 public:
  Writer(const XsvfWriteOptions& options, const XsvfChunkWriter& write) : options_(options), write_(write) {}

  Outcome Run(std::istream& svf);

 private:
  Outcome Statement(std::string_view text, std::uint32_t line);
  Outcome Refused(std::uint32_t line, const std::string& why) {
    return Refuse(RefusalKind::BadInput, Format(Tr("line %u: %s"), static_cast<unsigned>(line), why.c_str()), line);
  }

  void Put(std::uint8_t byte) { out_.push_back(static_cast<char>(byte)); }
  void PutNumber(std::uint32_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) Put(static_cast<std::uint8_t>(value >> (8 * k)));
  }
  void PutValue(const BitVector& bits, std::size_t length) {
    const std::size_t count = (length + 7) / 8;
    for (std::size_t k = count; k-- > 0;) {
      const std::size_t first = k * 8;
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(8, length - first));
      Put(static_cast<std::uint8_t>(bits.field(first, n)));
    }
  }
  bool Drain(bool all) {
    if (out_.size() < kChunkBytes && !all) return true;
    if (out_.empty()) return true;
    const bool taken = write_(out_);
    out_.clear();
    return taken;
  }

  void SetRunTest(std::uint32_t us) {
    if (us == run_test_) return;
    Put(xsvf::kRunTest);
    PutNumber(us, 4);
    run_test_ = us;
  }
  // Writes the scan held back for the wait that may follow it.
  void FlushScan(std::uint32_t us);
  void Wait(std::uint8_t state, std::uint8_t end, std::uint32_t us) {
    Put(xsvf::kWait);
    Put(state);
    Put(end);
    PutNumber(us, 4);
  }
  // Microseconds of `clocks` at the script's clock, or of `seconds`.
  std::uint32_t Microseconds(double clocks, double seconds) const {
    const double us = std::max(std::ceil(1e6 * clocks / frequency_ - 1e-6), std::ceil(seconds * 1e6 - 1e-6));
    return static_cast<std::uint32_t>(std::min(us, 4294967295.0));
  }
  void Fold(const PaddingBits& header, const BitVector& tdi, bool compare, const BitVector& tdo, const BitVector& mask,
            std::size_t length, const PaddingBits& trailer, PendingScan& out) const;

  const XsvfWriteOptions& options_;
  const XsvfChunkWriter& write_;
  std::string out_;
  double frequency_ = 1e6;
  std::uint32_t run_test_ = 0;
  std::optional<std::uint32_t> sdr_size_;
  std::optional<BitVector> tdo_mask_;
  std::optional<BitVector> tdo_expected_;
  std::uint8_t end_ir_ = 0, end_dr_ = 0;
  TapState run_test_state_ = TapState::IDLE;
  bool marker_seen_ = false;
  std::optional<PendingScan> pending_;
  ScanRequest request_;
  std::array<PaddingBits, 4> padding_;  // HIR, TIR, HDR, TDR as PaddingKind orders them
  std::string upper_;
};

void Writer::Fold(const PaddingBits& header, const BitVector& tdi, bool compare, const BitVector& tdo,
                  const BitVector& mask, std::size_t length, const PaddingBits& trailer, PendingScan& out) const {
  // The header goes first, so it takes the low bits.
  out.tdi.assign(0);
  out.tdo.assign(0);
  out.mask.assign(0);
  out.compare = compare || header.compare || trailer.compare;
  BitVector own(length);
  own.copy_from(tdi, 0, length, 0);
  out.tdi.append(header.tdi);
  out.tdi.append(own);
  out.tdi.append(trailer.tdi);
  if (!out.compare) return;
  auto add = [&out](bool checked, const BitVector& expected, const BitVector& bits, std::size_t size) {
    if (checked) {
      BitVector e(size), m(size);
      e.copy_from(expected, 0, size, 0);
      m.copy_from(bits, 0, size, 0);
      out.tdo.append(e);
      out.mask.append(m);
    } else {
      out.tdo.append(BitVector(size));
      out.mask.append(BitVector(size));
    }
  };
  add(header.compare, header.tdo, header.mask, header.tdi.size());
  add(compare, tdo, mask, length);
  add(trailer.compare, trailer.tdo, trailer.mask, trailer.tdi.size());
}

void Writer::FlushScan(std::uint32_t us) {
  if (!pending_) return;
  const PendingScan scan = std::move(*pending_);
  pending_.reset();
  SetRunTest(us);
  const std::size_t length = scan.tdi.size();
  if (scan.instruction) {
    if (length <= 255) {
      Put(xsvf::kSir);
      Put(static_cast<std::uint8_t>(length));
    } else {
      Put(xsvf::kSir2);
      PutNumber(static_cast<std::uint32_t>(length), 2);
    }
    PutValue(scan.tdi, length);
    return;
  }
  if (sdr_size_ != length) {
    Put(xsvf::kSdrSize);
    PutNumber(static_cast<std::uint32_t>(length), 4);
    sdr_size_ = static_cast<std::uint32_t>(length);
    // A mask or TDO read at the old length no longer fits.
    tdo_mask_.reset();
    tdo_expected_.reset();
  }
  const BitVector none(length);
  const BitVector& mask = scan.compare ? scan.mask : none;
  if (!tdo_mask_ || !(*tdo_mask_ == mask)) {
    Put(xsvf::kTdoMask);
    PutValue(mask, length);
    tdo_mask_ = mask;
  }
  // XSDR checks against the last XSDRTDO's TDO: a check that expects the
  // same needs only its TDI.
  if (scan.compare && tdo_expected_ && *tdo_expected_ == scan.tdo) {
    Put(xsvf::kSdr);
    PutValue(scan.tdi, length);
  } else if (scan.compare) {
    tdo_expected_ = scan.tdo;
    Put(xsvf::kSdrTdo);
    PutValue(scan.tdi, length);
    PutValue(scan.tdo, length);
  } else {
    Put(xsvf::kSdr);
    PutValue(scan.tdi, length);
  }
}

Outcome Writer::Run(std::istream& svf) {
  Put(xsvf::kRepeat);
  Put(options_.repeat);
  for (PaddingBits& p : padding_) p = PaddingBits{};
  StatementReader reader(svf, {});
  StatementReader::Item item;
  while (reader.Next(item)) {
    using Kind = StatementReader::Item::Kind;
    switch (item.kind) {
      case Kind::CommentLine: {
        std::size_t begin = 0;
        while (begin < item.text.size() && IsSvfSpace(item.text[begin])) ++begin;
        const std::string_view text = item.text.substr(begin);
        for (std::string_view marker : kMarkers) {
          if (text.substr(0, marker.size()) == marker &&
              (text.size() == marker.size() || IsSvfSpace(text[marker.size()]))) {
            marker_seen_ = true;
          }
        }
        if (options_.comments) {
          FlushScan(0);
          Put(xsvf::kComment);
          for (const char c : text) {
            if (c != '\0') out_.push_back(c);
          }
          Put(0);
        }
        continue;
      }
      case Kind::CommentMore:
      case Kind::BlankLine:
        continue;
      case Kind::TooLong:
        return Refused(item.line, Format(Tr("statement longer than %zu bytes"), StatementReader::kMaxStatementBytes));
      case Kind::Unterminated:
        return Refused(item.line, Tr("the script ends inside a statement (no ';')"));
      case Kind::ReadError:
        return Refused(item.line, Tr("error reading the script"));
      case Kind::Statement:
        break;
    }
    if (Outcome done = Statement(item.text, item.line); !done) return done;
    if (!Drain(false)) return Refuse(RefusalKind::CannotCreate, Tr("the XSVF file could not be written"));
  }
  FlushScan(0);
  Put(xsvf::kComplete);
  if (!Drain(true)) return Refuse(RefusalKind::CannotCreate, Tr("the XSVF file could not be written"));
  return Done{};
}

Outcome Writer::Statement(std::string_view text, std::uint32_t line) {
  upper_.assign(text);
  for (char& c : upper_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::size_t end = 0;
  while (end < upper_.size() && !IsSvfSpace(upper_[end]) && upper_[end] != ';') ++end;
  const std::string keyword = upper_.substr(0, end);
  StringSink said;
  auto first_line = [&text]() {
    const std::size_t stop = text.find_first_of("\r\n");
    return std::string(stop == std::string_view::npos ? text : text.substr(0, stop));
  };
  auto no_form = [&]() { return Refused(line, Format(Tr("no XSVF form: %s"), first_line().c_str())); };
  auto did_not_parse = [&]() {
    std::string why = said.text();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return Refused(line, why.empty() ? first_line() : why + ": " + first_line());
  };

  if (keyword == "RUNTEST") {
    const std::optional<RunTestCommand> command = ParseRunTest(upper_);
    if (!command) return did_not_parse();
    const TapState state = command->state.value_or(run_test_state_);
    if (command->state) run_test_state_ = *command->state;
    const std::uint32_t us = Microseconds(static_cast<double>(command->count), command->seconds);
    // -1: no end state given.
    int end_state = -1;
    if (command->end_state) {
      const std::optional<std::uint8_t> named = XsvfState(*command->end_state);
      if (!named) return no_form();
      end_state = *named;
    }
    if (state == TapState::IDLE && pending_) {
      FlushScan(us);
      if (end_state >= 0 && end_state != 1) {
        Put(xsvf::kState);
        Put(static_cast<std::uint8_t>(end_state));
      }
      return Done{};
    }
    FlushScan(0);
    const std::optional<std::uint8_t> wait = XsvfState(state);
    if (!wait) return no_form();
    Wait(*wait, end_state >= 0 ? static_cast<std::uint8_t>(end_state) : *wait, us);
    return Done{};
  }
  FlushScan(0);
  if (keyword == "SIR") {
    const std::optional<SirCommand> sir = ParseSir(upper_, said);
    if (!sir) return did_not_parse();
    BitVector bits(static_cast<std::size_t>(sir->bit_count));
    bits.set_field(0, static_cast<unsigned>(std::min(sir->bit_count, 32)), sir->value);
    PendingScan scan;
    scan.instruction = true;
    Fold(padding_[static_cast<std::size_t>(PaddingKind::HeaderIr)], bits, false, {}, {}, bits.size(),
         padding_[static_cast<std::size_t>(PaddingKind::TrailerIr)], scan);
    if (scan.compare) return no_form();
    if (scan.tdi.size() > xsvf::kMaxSirBits) return no_form();
    pending_ = std::move(scan);
    return Done{};
  }
  if (keyword == "SDR") {
    if (!ParseScan("SDR", upper_, request_, marker_seen_, said)) return did_not_parse();
    Scan parsed;
    request_.to_scan(parsed);
    PendingScan scan;
    Fold(padding_[static_cast<std::size_t>(PaddingKind::HeaderDr)], parsed.tdi, parsed.compare, parsed.tdo, parsed.mask,
         parsed.length, padding_[static_cast<std::size_t>(PaddingKind::TrailerDr)], scan);
    if (scan.tdi.size() > xsvf::kMaxSdrBits) return no_form();
    pending_ = std::move(scan);
    return Done{};
  }
  if (keyword == "HDR" || keyword == "HIR" || keyword == "TDR" || keyword == "TIR") {
    ScanRequest request;
    if (!ParseScan(keyword, upper_, request, marker_seen_, said)) return did_not_parse();
    const PaddingKind kind = keyword == "HIR"   ? PaddingKind::HeaderIr
                             : keyword == "TIR" ? PaddingKind::TrailerIr
                             : keyword == "HDR" ? PaddingKind::HeaderDr
                                                : PaddingKind::TrailerDr;
    PaddingBits& padding = padding_[static_cast<std::size_t>(kind)];
    Scan parsed;
    request.to_scan(parsed);
    padding = PaddingBits{};
    const bool instruction = kind == PaddingKind::HeaderIr || kind == PaddingKind::TrailerIr;
    padding.tdi.assign(parsed.length, instruction && !request.has_tdi);
    if (request.has_tdi) padding.tdi.copy_from(parsed.tdi, 0, parsed.length, 0);
    padding.compare = parsed.compare && parsed.length != 0;
    if (padding.compare) {
      padding.tdo = parsed.tdo;
      padding.mask = parsed.mask;
    }
    return Done{};
  }
  if (keyword == "STATE") {
    const std::optional<TapState> target = ParseStateTarget(upper_);
    const std::optional<std::uint8_t> state = target ? XsvfState(*target) : std::nullopt;
    if (!state) return no_form();
    Put(xsvf::kState);
    Put(*state);
    return Done{};
  }
  if (keyword == "ENDIR" || keyword == "ENDDR") {
    const bool instruction = keyword == "ENDIR";
    const std::optional<TapState> state = ParseEndState(upper_, instruction);
    if (!state) return did_not_parse();
    const TapState pause = instruction ? TapState::IRPAUSE : TapState::DRPAUSE;
    if (*state != TapState::IDLE && *state != pause) return no_form();
    const std::uint8_t value = *state == pause ? 1 : 0;
    std::uint8_t& current = instruction ? end_ir_ : end_dr_;
    if (value != current) {
      Put(instruction ? xsvf::kEndIr : xsvf::kEndDr);
      Put(value);
      current = value;
    }
    return Done{};
  }
  if (keyword == "FREQUENCY") {
    const std::optional<FrequencyChoice> choice = ChooseFrequency(upper_);
    if (!choice || choice->requested_hz <= 0) return did_not_parse();
    frequency_ = choice->requested_hz;
    return Done{};
  }
  if (keyword == "TRST") {
    // The TMS reset stands for TRST ON; the other forms leave the TAP alone.
    if (upper_.find(" ON") != std::string::npos) {
      Put(xsvf::kState);
      Put(0);
      Put(xsvf::kState);
      Put(1);
    }
    return Done{};
  }
  return no_form();
}

}  // namespace

Outcome WriteXsvfFromSvf(std::istream& svf, const XsvfWriteOptions& options, const XsvfChunkWriter& write) {
  Writer writer(options, write);
  return writer.Run(svf);
}

}  // namespace marvolt
