/*
 * Turns --cable text into a CableSpec, turns a spec into a Cable with its port and clock, and
 * lists and describes the FTDI ports a spec's family can see. ParseCableSpec dispatches on the
 * family: an ftdi spec goes to ParseFtdiSpec, which reads its comma-separated keys, and a sim spec
 * goes to sim::ParseSimSpec. MakeCable then builds either a libftdi port on steady time or a
 * virtual cable on a manual clock, with an optional tracing wrapper. ListCablePorts, LookAtPort
 * and FormatCablePorts produce the cable listing, including the spec that would pick each port.
 */
#include "control/cable_factory.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "sim/ftdi_chips.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// The family prefix is used both to match specs and as the listing's default family.
constexpr std::string_view kFtdi = "ftdi";

// Wraps the text in plain double quotes; quotes inside the text are not escaped.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string UnknownCable(std::string_view spec) {
  return Format(Tr("unknown cable %s (expected %s)"), Quoted(spec).c_str(), kCableSpecForms);
}

// The comma that starts the next key; a product string or serial may hold
// commas of its own.
std::size_t NextKey(std::string_view options) {
  // A key is recognised by its name followed by '='; a comma before anything else stays inside the
  // current value. For "desc=A, B,channel=B" the comma after A is passed over and the one before
  // channel is returned.
  constexpr std::string_view kKeys[] = {"index=", "serial=", "desc=", "board=", "channel="};
  for (std::size_t comma = options.find(','); comma != std::string_view::npos; comma = options.find(',', comma + 1)) {
    const std::string_view after = options.substr(comma + 1);
    for (const std::string_view key : kKeys) {
      if (after.starts_with(key)) return comma;
    }
  }
  return std::string_view::npos;
}

bool IsFamily(std::string_view spec, std::string_view family) {
  // "ftdi" and "ftdi:..." match; "ftdix" does not, because the character after the family must be
  // ':'.
  return spec.substr(0, family.size()) == family && (spec.size() == family.size() || spec[family.size()] == ':');
}

}  // namespace

std::optional<PortSelector> ParseFtdiSpec(std::string_view spec, std::string& error, CablePick* choice) {
  if (!IsFamily(spec, kFtdi)) {
    error = UnknownCable(spec);
    return std::nullopt;
  }
  PortSelector selector;
  // Bare "ftdi" returns the default selector with no keys read.
  if (spec.size() == kFtdi.size()) return selector;
  // Expanded into one spec per cable by the commands that run several.
  if (spec == "ftdi:all") {
    error =
        Tr("ftdi:all names every cable at once, which only program, station and the device commands take; name "
           "one cable here");
    return std::nullopt;
  }

  CablePick asked;
  std::vector<std::string_view> seen;
  // `rest` is everything after "ftdi:". An empty rest, as in "ftdi:", gives an option with no '='
  // and so the malformed refusal.
  std::string_view rest = spec.substr(kFtdi.size() + 1);
  for (;;) {
    const std::size_t comma = NextKey(rest);
    const std::string_view option = rest.substr(0, comma);
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    // Both a missing '=' and an empty value, as in "serial=", are refused.
    if (equals == std::string_view::npos || value.empty()) {
      error = Format(Tr("malformed cable spec %s (expected %s)"), Quoted(spec).c_str(), kCableSpecForms);
      return std::nullopt;
    }
    // Each key may appear once, and index, serial and desc exclude one another.
    // "ftdi:serial=X,index=0" is refused with "index" named after "serial".
    const bool picksPorts = name == "index" || name == "serial" || name == "desc";
    for (const std::string_view earlier : seen) {
      const bool earlierPicks = earlier == "index" || earlier == "serial" || earlier == "desc";
      if (earlier == name || (picksPorts && earlierPicks)) {
        error = Format(Tr("malformed cable spec %s: %s after %s (index, serial and desc pick the ports one way each)"),
                       Quoted(spec).c_str(), Quoted(name).c_str(), Quoted(earlier).c_str());
        return std::nullopt;
      }
    }
    seen.push_back(name);
    if (name == "index") {
      std::uint32_t index = 0;
      // from_chars reads a decimal unsigned value. A sign, trailing text or a value beyond 32 bits
      // fails the check below.
      const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), index);
      if (result != std::errc() || end != value.data() + value.size()) {
        error = Format(Tr("malformed cable spec %s: the index must be a number from 0"), Quoted(spec).c_str());
        return std::nullopt;
      }
      selector.by = PortSelector::By::Index;
      selector.index = index;
    } else if (name == "serial") {
      selector.by = PortSelector::By::Serial;
      selector.text = value;
    } else if (name == "desc") {
      selector.by = PortSelector::By::Description;
      selector.text = value;
    } else if (name == "board") {
      // The board must be a row of the cable table. This is checked while parsing, with no USB
      // access.
      if (FindCableRow(value) == nullptr) {
        error = Format(Tr("unknown board %s (one of %s)"), Quoted(value).c_str(), CableRowNames().c_str());
        return std::nullopt;
      }
      asked.board = std::string(value);
    } else if (name == "channel") {
      // Only one upper-case letter from A to D is taken; "a" or "AB" is refused.
      if (value.size() != 1 || value[0] < 'A' || value[0] > 'D') {
        error = Format(Tr("unknown channel %s (one of A, B, C, D)"), Quoted(value).c_str());
        return std::nullopt;
      }
      asked.channel = value[0];
    } else {
      error = Format(Tr("malformed cable spec %s: unknown option %s (expected %s)"), Quoted(spec).c_str(),
                     Quoted(name).c_str(), kCableSpecForms);
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // Board and channel are copied out only once the whole spec has parsed, so a refused spec leaves
  // `choice` untouched.
  if (choice != nullptr) {
    choice->board = std::move(asked.board);
    choice->channel = asked.channel;
  }
  return selector;
}

Result<PinSetting> ParsePins(std::string_view text) {
  // Each byte is one or two hex digits. "0x1" is too long, and "0x" stops parsing short of its
  // end, so a prefix is refused.
  const auto byte = [](std::string_view digits, std::uint8_t& out) {
    if (digits.empty() || digits.size() > 2) return false;
    const auto [end, result] = std::from_chars(digits.data(), digits.data() + digits.size(), out, 16);
    return result == std::errc() && end == digits.data() + digits.size();
  };
  const auto pair = [&](std::string_view part, std::uint8_t& value, std::uint8_t& direction) {
    const std::size_t slash = part.find('/');
    return slash != std::string_view::npos && byte(part.substr(0, slash), value) &&
           byte(part.substr(slash + 1), direction);
  };
  // Without a comma the high value and direction stay 0. "e8/eb,00/60" gives low e8/eb and high
  // 00/60.
  PinSetting pins{0, 0, 0, 0};
  const std::size_t comma = text.find(',');
  const bool ok = pair(text.substr(0, comma), pins.lowValue, pins.lowDirection) &&
                  (comma == std::string_view::npos || pair(text.substr(comma + 1), pins.highValue, pins.highDirection));
  if (!ok) {
    return Refuse(RefusalKind::Usage,
                  Format(Tr("--pins takes LOW_VAL/LOW_DIR[,HIGH_VAL/HIGH_DIR] in hex, as e8/eb,00/60, not \"%s\""),
                         std::string(text).c_str()));
  }
  // Every kJtagOutputPins bit must be set in the low direction and the kTdoPin bit must be clear.
  // The high byte's direction is not checked.
  if ((pins.lowDirection & kJtagOutputPins) != kJtagOutputPins || (pins.lowDirection & kTdoPin) != 0) {
    return Refuse(RefusalKind::Usage,
                  Format(Tr("--pins %s: TCK, TDI and TMS (ADBUS0, 1, 3) must be outputs and TDO (ADBUS2) an input"),
                         std::string(text).c_str()));
  }
  return pins;
}

Result<CableSpec> ParseCableSpec(std::string_view text) {
  CableSpec spec;
  spec.text = std::string(text);
  std::string error;
  // The ftdi family is tried first and sim second; any other text is an unknown cable.
  if (IsFamily(text, kFtdi)) {
    spec.ftdi = ParseFtdiSpec(text, error, &spec.choice);
    if (!spec.ftdi) return Refuse(RefusalKind::Usage, error);
  } else if (sim::IsSimSpec(text)) {
    // Clearing the selector is what makes isVirtual() true for this spec.
    spec.ftdi.reset();
    if (!sim::ParseSimSpec(text, spec.sim, error)) {
      return Refuse(RefusalKind::Usage, Format(Tr("malformed cable spec %s: %s"), Quoted(text).c_str(), error.c_str()));
    }
  } else {
    return Refuse(RefusalKind::Usage, UnknownCable(text));
  }
  return spec;
}

std::unique_ptr<Cable> MakeCable(const CableSpec& spec, std::ostream* trace) {
  auto cable = std::make_unique<Cable>();
  if (spec.ftdi) {
    // A real cable is paced by steady time.
    cable->device = std::make_unique<LibftdiPort>(MakeLibftdiUsb(), *spec.ftdi);
    cable->clock = std::make_unique<SteadyClock>();
  } else {
    // Simulated time: the engine's pauses must not sleep on a virtual cable.
    auto clock = std::make_unique<ManualClock>();
    cable->sim = std::make_unique<sim::SimCable>(spec.sim, *clock);
    // Only the pointer moves into the Cable; the clock object stays at the address SimCable was
    // given.
    cable->clock = std::move(clock);
    // interrupt=N: the signal a user's Ctrl-C would send, at a known point of the run.
    cable->sim->SetInterruptHook([](int signal) { ::kill(::getpid(), signal); });
  }
  // The trace wraps whichever port was built.
  if (trace != nullptr) TraceCable(*cable, *trace);
  return cable;
}

void TraceCable(Cable& cable, std::ostream& trace) {
  // Wraps the real port when there is one, and the virtual cable's port otherwise. Cable::port()
  // then hands out the trace first.
  cable.trace = std::make_unique<TracingPort>(cable.device ? *cable.device : cable.sim->port(), trace);
}

CableOrError MakeCable(std::string_view text, std::ostream* trace) {
  // A refused spec gives a null cable and the refusal text; on success `error` stays empty.
  CableOrError made;
  Result<CableSpec> spec = ParseCableSpec(text);
  if (!spec) {
    made.error = spec.refusal().text;
    return made;
  }
  made.cable = MakeCable(*spec, trace);
  return made;
}

std::vector<FtdiPortInfo> ListCablePorts(std::string_view text, std::string& error, bool* busUnreadable) {
  std::vector<FtdiPortInfo> ports;
  // Both outputs are reset first, so a reused variable does not carry an earlier failure.
  error.clear();
  if (busUnreadable != nullptr) *busUnreadable = false;
  const Result<CableSpec> spec = ParseCableSpec(text);
  if (!spec) {
    error = spec.refusal().text;
    return ports;
  }
  if (spec->isVirtual()) {
    const sim::SimOptions& options = spec->sim;
    // A virtual spec with noCable lists nothing and sets no error.
    if (options.noCable) return ports;
    // A VirtualFtdiChip built from the spec's chip and board options answers the descriptor
    // queries. The listing stops at the first port that does not answer kFtOk.
    sim::VirtualFtdiChip chip(nullptr, {}, options.chip, options.board);
    for (std::uint32_t port = 0; port < chip.chip().portCount; ++port) {
      FtPortDetail detail;
      if (chip.GetPortDetail(static_cast<int>(port), detail) != kFtOk) break;
      FtdiPortInfo info;
      info.index = port;
      info.type = detail.type;
      // The detail's id holds the vendor id in its upper 16 bits and the product id in its lower
      // 16, so 0x04036010 gives 0403:6010.
      info.vendor_id = static_cast<std::uint16_t>(detail.id >> 16);
      info.product_id = static_cast<std::uint16_t>(detail.id & 0xFFFF);
      info.chip = std::string(chip.chip().name);
      info.channel = detail.channel;
      info.serial = detail.serial;
      info.description = chip.portDescription(port);
      info.mpsse = detail.mpsse;
      ports.push_back(info);
    }
    return ports;
  }
  const std::unique_ptr<FtdiUsb> usb = MakeLibftdiUsb();
  // A negative count marks the bus unreadable. That case sets both `error` and `busUnreadable`,
  // while a refused spec sets only `error`.
  if (ListFtdiPorts(*usb, ports) < 0) {
    error = Tr("the USB bus cannot be read");
    if (busUnreadable != nullptr) *busUnreadable = true;
  }
  return ports;
}

CablePortLook LookAtPort(const FtdiPortInfo& port, std::string_view family) {
  CablePortLook look;
  // The listing shows the product string the chip gives for port A with its letter.
  std::string product = port.description;
  // "JTAG Cable B" on channel B becomes "JTAG Cable" before the table lookup. Descriptions of two
  // characters or fewer are kept whole.
  if (product.size() > 2 && product[product.size() - 2] == ' ' && product.back() == port.channel) {
    product.resize(product.size() - 2);
  }
  Recognition found = RecogniseCable(port.vendor_id, port.product_id, product);
  if (!found.byString && found.row != nullptr && !found.row->bare) found.byString = true;
  const CableRow* row = found.row;
  // With no row, or a bare chip's row, the port is named after its chip, and its JTAG channel is
  // its own channel when it has an MPSSE.
  if (row == nullptr || row->bare) {
    look.name = Format(Tr("%s module"), port.chip.c_str());
    look.jtag = port.mpsse ? port.channel : '-';
  } else {
    look.name = std::string(row->name);
    look.jtag = row->channel;
  }
  // A port other than the one carrying JTAG gets no spec, and the listing then shows "-".
  if (look.jtag != port.channel) return look;
  // In a virtual family the spec is the family text itself, and a bare chip gets it only on port
  // A.
  if (family != kFtdi) {
    // The virtual cable's spec opens the port Marvolt picks by itself: a bare chip's first.
    if (row == nullptr || !row->bare || port.channel == 'A') look.spec = std::string(family);
  } else if (!port.serial.empty()) {
    // Ports with a serial are picked by it. A bare chip's port other than A also needs its
    // channel, as in ftdi:serial=X,channel=B.
    look.spec = "ftdi:serial=" + port.serial;
    if (row != nullptr && row->bare && port.channel != 'A') look.spec += std::string(",channel=") + port.channel;
  } else {
    // Without a serial the spec falls back to the listing's index, the same position ftdi:index=
    // counts.
    look.spec = "ftdi:index=" + std::to_string(port.index);
  }
  return look;
}

std::string FormatCablePorts(const std::vector<FtdiPortInfo>& ports, std::string_view family) {
  std::string text =
      Tr("index  chip     channel  serial            description                       bus  address"
         "  cable                  usb ids    jtag  spec\n");
  for (const FtdiPortInfo& port : ports) {
    const CablePortLook look = LookAtPort(port, family);
    // "%04x:%04x" needs 10 bytes with the terminator, well inside 16.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(port.vendor_id),
                  static_cast<unsigned>(port.product_id));
    char line[512];
    // The fixed left-aligned widths match the header. A longer value pushes later columns right,
    // and snprintf cuts the whole line at 511 characters.
    std::snprintf(line, sizeof line, "%-6u %-8s %-8c %-17s %-33s %-4u %-8u %-22s %-10s %-5c %s%s\n",
                  static_cast<unsigned>(port.index), port.chip.c_str(), port.channel,
                  port.serial.empty() ? "-" : port.serial.c_str(),
                  port.description.empty() ? "-" : port.description.c_str(), static_cast<unsigned>(port.bus),
                  static_cast<unsigned>(port.address), look.name.c_str(), ids, look.jtag,
                  look.spec.empty() ? "-" : look.spec.c_str(), port.mpsse ? "" : Tr("  no MPSSE"));
    text += line;
  }
  return text;
}

}  // namespace marvolt
