/*
 * Reads a JTAG chain and prepares to address one device on it. ReadChain resets the TAP and shifts
 * ones through the data registers to read each device's IDCODE or one-bit BYPASS. It then shifts
 * an instruction-register flush that measures the total IR length and leaves every device in
 * BYPASS. ResolveIrLengths gives each device an IR length from the catalogue, the measured total
 * or --ir-lengths, which ParseIrLengths parses. ChoosePosition picks a position, and ApplyPosition
 * turns it into BYPASS padding around every scan, using those lengths; ClearPosition removes that
 * padding. Position 1 is the device nearest TDI.
 */
#include "control/chain.h"

#include <charconv>

#include "device/isp_codes.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// Every IDCODE is 32 bits, and the parse steps over one whole word for each device that answers
// with one.
constexpr unsigned kIdcodeBits = 32;
// Room for the most devices with 32-bit IDCODEs, and the end marker.
constexpr std::size_t kIdScanBits = (kMaxChainDevices + 1) * kIdcodeBits;
// The longest IR chain the flush measures.
constexpr std::size_t kIrFlushBits = 1024;
// Thirty-two ones: the ones shifted in reappearing past the last device, or a TDO that reads
// nothing but ones.
constexpr std::uint32_t kEndMarker = 0xFFFFFFFF;
// Each instruction register is at least two bits, since it captures 01 in its two lowest.
// ParseIrLengths and the lone unknown length both keep to this.
constexpr unsigned kMinIrLength = 2;

// Joins positions with commas: {1, 3} gives "1, 3".
std::string Positions(const std::vector<unsigned>& positions) {
  std::string text;
  for (const unsigned p : positions) text += (text.empty() ? "" : ", ") + std::to_string(p);
  return text;
}

// `instruction` picks the bit: ones for an IR pad, zeros for a DR pad.
Padding Bypass(std::size_t bits, bool instruction) {
  Padding padding;
  // BYPASS is all ones in every instruction register; a BYPASS data
  // register takes any bit.
  padding.tdi.assign(bits, instruction);
  return padding;
}

}  // namespace

Chain ReadChain(JtagCable& engine) {
  Chain chain;
  BitVector ids, irs;
  engine.set_capture_handler([&](std::uint32_t line, const BitVector& bits) { (line == 1 ? ids : irs) = bits; });
  // Padding from an earlier placement is removed first; otherwise it would be shifted along with
  // these scans and skew every count.
  ClearPosition(engine);
  engine.set_end_ir_state(TapState::IDLE);
  engine.set_end_dr_state(TapState::IDLE);
  // After the reset each device holds IDCODE, whose lowest bit is 1, or BYPASS, which captures a
  // single 0. The parse below tells these two apart.
  engine.reset_tap();

  Scan scan;
  scan.length = kIdScanBits;
  // The ones shifted in follow the last device out, so the end marker appears right after the last
  // IDCODE or BYPASS bit when the chain holds at most kMaxChainDevices devices.
  scan.tdi.assign(kIdScanBits, true);
  scan.capture = true;
  scan.line = 1;
  bool done = engine.execute_sdr(scan);

  // Zeros first, then ones: the ones come out after as many bits as the
  // instruction registers hold, and leave every device in BYPASS.
  scan.length = 2 * kIrFlushBits;
  scan.tdi.assign(2 * kIrFlushBits, false);
  // With L instruction bits in all, the first one comes out at bit 1024 + L; an 8-bit chain puts
  // it at bit 1032. A chain longer than 1024 bits gives no length.
  for (std::size_t i = kIrFlushBits; i < 2 * kIrFlushBits; ++i) scan.tdi.set(i, true);
  scan.line = 2;
  done = done && engine.execute_ir(scan);
  done = done && engine.read_back_and_compare(true);
  engine.reset_tap();
  engine.set_capture_handler(nullptr);
  // Either scan failing, or an IDCODE capture of the wrong size, ends as CableFailed with nothing
  // else filled in.
  if (!done || ids.size() != kIdScanBits) {
    chain.state = Chain::State::CableFailed;
    return chain;
  }
  chain.idCapture = ids;

  // All ones at the start means no device put out a BYPASS 0 or an IDCODE: TDO reads only ones.
  if (ids.field(0, kIdcodeBits) == kEndMarker) {
    chain.state = Chain::State::StuckAtOne;
    return chain;
  }
  // The first bits out are those of the device nearest TDO.
  std::vector<ChainDevice> fromTdo;
  std::size_t at = 0;
  bool ended = false;
  // A 0 bit is a one-bit BYPASS device with no IDCODE; a 1 bit starts a 32-bit IDCODE. Devices of
  // the ten get the known IR length; others stay unknown.
  while (fromTdo.size() < kMaxChainDevices && at + kIdcodeBits <= ids.size()) {
    ChainDevice device;
    if (!ids.bit(at)) {
      at += 1;
    } else {
      const auto word = static_cast<std::uint32_t>(ids.field(at, kIdcodeBits));
      if (word == kEndMarker) {
        ended = true;
        break;
      }
      device.idcode = word;
      device.device = DeviceOfIdcode(word);
      if (device.device != nullptr) device.irLength = kIrLength;
      at += kIdcodeBits;
    }
    fromTdo.push_back(device);
  }
  // At the device limit the loop stops before reading the marker, so the marker is checked here.
  if (!ended && at + kIdcodeBits <= ids.size() && ids.field(at, kIdcodeBits) == kEndMarker) ended = true;
  // No marker at all is StuckAtZero. This happens, for example, when TDO reads zeros and every bit
  // parses as a BYPASS device up to the limit.
  if (!ended) {
    chain.state = Chain::State::StuckAtZero;
    return chain;
  }
  // Reversed so that devices[0], position 1, is the device nearest TDI.
  chain.devices.assign(fromTdo.rbegin(), fromTdo.rend());
  // The first one at or after bit 1024 gives the total length. The bits before it are the captured
  // instruction registers, kept for ResolveIrLengths. If no one is found, the length stays unset.
  for (std::size_t i = kIrFlushBits; i < irs.size(); ++i) {
    if (irs.bit(i)) {
      chain.totalIrLength = static_cast<unsigned>(i - kIrFlushBits);
      chain.irCapture.assign(*chain.totalIrLength);
      chain.irCapture.copy_from(irs, 0, *chain.totalIrLength, 0);
      break;
    }
  }
  return chain;
}

// Two reads are alike when state, measured IR length and device count agree, and then, on a sound
// chain, the IDCODE at each position (BYPASS devices compare as none). Broken chains compare their
// raw IDCODE captures instead.
bool ReadsAlike(const Chain& a, const Chain& b) {
  if (a.state != b.state || a.totalIrLength != b.totalIrLength || a.devices.size() != b.devices.size()) return false;
  if (a.state != Chain::State::Ok) return a.idCapture == b.idCapture;
  for (std::size_t i = 0; i < a.devices.size(); ++i) {
    if (a.devices[i].idcode != b.devices[i].idcode) return false;
  }
  return true;
}

// Empty for a sound chain.
std::string DescribeBrokenChain(const Chain& chain) {
  switch (chain.state) {
    case Chain::State::StuckAtOne:
      return Tr("no device answers on the chain (TDO stuck at 1)");
    case Chain::State::StuckAtZero:
      return Tr("no device answers on the chain (TDO stuck at 0)");
    case Chain::State::CableFailed:
      return Tr("the cable failed while the chain was read");
    case Chain::State::Ok:
      break;
  }
  return {};
}

std::string DescribeBrokenChain(const Chain& chain, const JtagCable& engine) {
  std::string text = DescribeBrokenChain(chain);
  // Only a stuck TDO gets the cable hint; a cable failure is told as it is.
  if (chain.state != Chain::State::StuckAtOne && chain.state != Chain::State::StuckAtZero) return text;
  const CablePick& choice = engine.cable_pick();
  const Recognition& found = engine.recognition();
  // The hint is added only when the USB ids were recognised, no board or pins were given, and the
  // ids did not fit exactly one row of the cable table.
  if (!found.known || !choice.board.empty() || choice.pins) return text;
  if (found.idMatches == 1) return text;
  if (found.idMatches == 0) {
    return text + Tr(": buffers off, wrong channel or no target power? These USB ids are in no row of the cable "
                     "table: give the pins with --pins, or a board with --cable ...,board=NAME");
  }
  std::string names;
  const CableRow* row = engine.cable_row();
  // Names every row sharing these ids, so the board can be picked from them.
  for (const CableRow* other : RowsWithIds(row->vendorId, row->productId)) {
    names += (names.empty() ? "" : ", ") + std::string(other->name);
  }
  return text + Format(Tr(": buffers off, wrong channel or no target power? USB ids %04x:%04x fit several cables: "
                          "name yours with --cable ...,board=NAME (%s)"),
                       static_cast<unsigned>(row->vendorId), static_cast<unsigned>(row->productId), names.c_str());
}

Outcome ResolveIrLengths(Chain& chain, const std::vector<unsigned>& given) {
  // Given lengths are checked four ways before any is set: their count, the length at each known
  // device, their sum against the measurement, and where each register's 01 capture falls.
  if (!given.empty()) {
    if (given.size() != chain.devices.size()) {
      return Refuse(RefusalKind::Usage, Format(Tr("--ir-lengths gives %zu lengths for a chain of %zu devices"),
                                               given.size(), chain.devices.size()));
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
      // A wrong length for one of the ten could still add up, and would put
      // the instructions of the others in the wrong devices.
      const DeviceEntry* device = chain.devices[i].device;
      if (device != nullptr && given[i] != kIrLength) {
        return Refuse(RefusalKind::Usage, Format(Tr("--ir-lengths gives position %zu %u bits, but the %s there has %u"),
                                                 i + 1, given[i], std::string(device->name).c_str(), kIrLength));
      }
    }
    unsigned sum = 0;
    for (const unsigned length : given) sum += length;
    if (!chain.totalIrLength || sum != *chain.totalIrLength) {
      if (!chain.totalIrLength) {
        return Refuse(RefusalKind::Usage,
                      Format(Tr("the IR lengths of --ir-lengths add up to %u bits; the chain measures none"), sum));
      }
      return Refuse(RefusalKind::Usage,
                    Format(Tr("the IR lengths of --ir-lengths add up to %u bits; the chain measures %u"), sum,
                           *chain.totalIrLength));
    }
    // Lengths that add up may still be split wrongly; every instruction
    // register captures 01 in its two lowest bits, which shows where each begins.
    std::vector<unsigned> misfits;
    std::size_t from = 0;  // the capture begins with the device nearest TDO
    // The capture starts with the device nearest TDO, the last in the vector, so positions are
    // walked backwards. With lengths 8,6, device 2 begins at bit 0 and device 1 at bit 6; each
    // needs a 1 there and a 0 right after. Misfits are inserted at the front to keep ascending
    // order.
    for (std::size_t i = given.size(); i-- > 0;) {
      // A register whose two lowest bits would run past the end of the capture also counts as a
      // misfit.
      if (from + 1 >= chain.irCapture.size() || !chain.irCapture.bit(from) || chain.irCapture.bit(from + 1)) {
        misfits.insert(misfits.begin(), static_cast<unsigned>(i + 1));
      }
      from += given[i];
    }
    if (!misfits.empty()) {
      std::string lengths;
      for (const unsigned length : given) lengths += (lengths.empty() ? "" : ",") + std::to_string(length);
      return Refuse(
          RefusalKind::Usage,
          Format(TrN("--ir-lengths %s does not fit the chain: the instruction register at position %s does not "
                     "capture 01 in its two lowest bits",
                     "--ir-lengths %s does not fit the chain: the instruction registers at positions %s do not "
                     "capture 01 in their two lowest bits",
                     misfits.size()),
                 lengths.c_str(), Positions(misfits).c_str()));
    }
    for (std::size_t i = 0; i < given.size(); ++i) chain.devices[i].irLength = given[i];
    return Done{};
  }
  // Without given lengths, the known lengths are summed and the positions still unknown are
  // listed.
  unsigned known = 0;
  std::vector<unsigned> unknown;
  for (std::size_t i = 0; i < chain.devices.size(); ++i) {
    if (chain.devices[i].irLength) {
      known += *chain.devices[i].irLength;
    } else {
      unknown.push_back(static_cast<unsigned>(i + 1));
    }
  }
  if (!chain.totalIrLength)
    return Refuse(RefusalKind::Usage, Tr("the instruction registers of the chain could not be measured"));
  if (unknown.empty()) {
    if (known != *chain.totalIrLength) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("the chain measures %u instruction bits, not the %u its devices have"),
                           *chain.totalIrLength, known));
    }
    return Done{};
  }
  if (unknown.size() > 1) {
    return Refuse(RefusalKind::Usage,
                  Format(Tr("the devices at positions %s are not known: give the IR length of every position with "
                            "--ir-lengths L1,L2,..."),
                         Positions(unknown).c_str()));
  }
  // The lone unknown device takes what is left: 18 measured bits with 16 known leaves 2. Seventeen
  // would leave 1, under the two-bit minimum, and is refused.
  if (*chain.totalIrLength < known + kMinIrLength) {
    return Refuse(RefusalKind::Usage,
                  Format(Tr("the chain measures %u instruction bits, too few for its devices"), *chain.totalIrLength));
  }
  chain.devices[unknown.front() - 1].irLength = *chain.totalIrLength - known;
  return Done{};
}

Result<unsigned> ChoosePosition(const Chain& chain, const Placement& placement, const DeviceEntry* device) {
  // An explicit position only has to lie within the chain. Auto looks for devices of the ten, and
  // for `device` alone when one is given.
  if (placement.kind == Placement::Kind::At) {
    if (placement.position > chain.devices.size()) {
      return Refuse(RefusalKind::Usage,
                    Format(TrN("position %u is beyond the chain of %zu device",
                               "position %u is beyond the chain of %zu devices", chain.devices.size()),
                           placement.position, chain.devices.size()));
    }
    return placement.position;
  }
  std::vector<unsigned> matches;
  for (std::size_t i = 0; i < chain.devices.size(); ++i) {
    const DeviceEntry* found = chain.devices[i].device;
    if (found != nullptr && (device == nullptr || found == device)) matches.push_back(static_cast<unsigned>(i + 1));
  }
  // One match is the answer. None or several are refused as Failure, not Usage, listing the
  // positions to choose from.
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    return Refuse(RefusalKind::Failure, device != nullptr
                                            ? Format(Tr("the chain holds no %s"), std::string(device->name).c_str())
                                            : std::string(Tr("the chain holds no device of the ten")));
  }
  if (device != nullptr) {
    return Refuse(RefusalKind::Failure,
                  Format(Tr("the chain holds %zu %s (positions %s): choose one with --position"), matches.size(),
                         std::string(device->name).c_str(), Positions(matches).c_str()));
  }
  return Refuse(RefusalKind::Failure,
                Format(Tr("the chain holds %zu devices of the ten (positions %s): choose one with --position"),
                       matches.size(), Positions(matches).c_str()));
}

// Devices before the position are nearer TDI and form the trailer; those after it, nearer TDO,
// form the header. A device with no IR length counts as 0.
void ApplyPosition(JtagCable& engine, const Chain& chain, unsigned position) {
  std::size_t headerIr = 0, trailerIr = 0;
  for (std::size_t i = 0; i < chain.devices.size(); ++i) {
    const unsigned length = chain.devices[i].irLength.value_or(0);
    if (i + 1 < position) trailerIr += length;
    if (i + 1 > position) headerIr += length;
  }
  // The header goes first, so it ends in the devices nearer TDO.
  engine.set_position_padding(PaddingKind::HeaderIr, Bypass(headerIr, true));
  engine.set_position_padding(PaddingKind::TrailerIr, Bypass(trailerIr, true));
  // Each BYPASS data register is one bit, so DR padding is one bit per device. With 3 devices of 8
  // IR bits and position 2, header and trailer IR are 8 bits each, and header and trailer DR 1 bit
  // each.
  engine.set_position_padding(PaddingKind::HeaderDr, Bypass(chain.devices.size() - position, false));
  engine.set_position_padding(PaddingKind::TrailerDr, Bypass(position - 1, false));
}

// Empty padding for all four kinds, so scans address the whole chain as it stands.
void ClearPosition(JtagCable& engine) {
  for (const PaddingKind kind :
       {PaddingKind::HeaderIr, PaddingKind::TrailerIr, PaddingKind::HeaderDr, PaddingKind::TrailerDr}) {
    engine.set_position_padding(kind, Padding{});
  }
}

// Parses "8,8,6" into its lengths; each item must be all digits and between 2 and 32. Empty text,
// an empty item as in "8,,8", a trailing comma or any other character gives false; `lengths` may
// then hold the items parsed before.
bool ParseIrLengths(const std::string& text, std::vector<unsigned>& lengths) {
  lengths.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    unsigned length = 0;
    const auto [ptr, error] = std::from_chars(text.data() + start, text.data() + end, length);
    if (error != std::errc() || ptr != text.data() + end || length < kMinIrLength || length > 32) return false;
    lengths.push_back(length);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !lengths.empty();
}

}  // namespace marvolt
