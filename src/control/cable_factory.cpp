#include "control/cable_factory.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "sim/ftdi_chips.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

constexpr std::string_view kFtdi = "ftdi";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string UnknownCable(std::string_view spec) {
  return Format(Tr("unknown cable %s (expected %s)"), Quoted(spec).c_str(), kCableSpecForms);
}

bool IsFamily(std::string_view spec, std::string_view family) {
  return spec.substr(0, family.size()) == family && (spec.size() == family.size() || spec[family.size()] == ':');
}

}  // namespace

std::optional<PortSelector> ParseFtdiSpec(std::string_view spec, std::string& error) {
  if (!IsFamily(spec, kFtdi)) {
    error = UnknownCable(spec);
    return std::nullopt;
  }
  PortSelector selector;
  if (spec.size() == kFtdi.size()) return selector;

  const std::string_view option = spec.substr(kFtdi.size() + 1);
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
  if (equals == std::string_view::npos || value.empty()) {
    error = Format(Tr("malformed cable spec %s (expected %s)"), Quoted(spec).c_str(), kCableSpecForms);
    return std::nullopt;
  }
  if (name == "index") {
    std::uint32_t index = 0;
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
  } else {
    error = Format(Tr("malformed cable spec %s: unknown option %s (expected %s)"), Quoted(spec).c_str(),
                   Quoted(name).c_str(), kCableSpecForms);
    return std::nullopt;
  }
  return selector;
}

Result<CableSpec> ParseCableSpec(std::string_view text) {
  CableSpec spec;
  spec.text = std::string(text);
  std::string error;
  if (IsFamily(text, kFtdi)) {
    spec.ftdi = ParseFtdiSpec(text, error);
    if (!spec.ftdi) return Refuse(RefusalKind::Usage, error);
  } else if (sim::IsSimSpec(text)) {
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
    cable->device = std::make_unique<LibftdiPort>(MakeLibftdiUsb(), *spec.ftdi);
    cable->clock = std::make_unique<SteadyClock>();
  } else {
    // Simulated time: the engine's pauses must not sleep on a virtual cable.
    auto clock = std::make_unique<ManualClock>();
    cable->sim = std::make_unique<sim::SimCable>(spec.sim, *clock);
    cable->clock = std::move(clock);
    // interrupt=N: the signal a user's Ctrl-C would send, at a known point of the run.
    cable->sim->SetInterruptHook([](int signal) { ::kill(::getpid(), signal); });
  }
  if (trace != nullptr) TraceCable(*cable, *trace);
  return cable;
}

void TraceCable(Cable& cable, std::ostream& trace) {
  cable.trace = std::make_unique<TracingPort>(cable.device ? *cable.device : cable.sim->port(), trace);
}

CableOrError MakeCable(std::string_view text, std::ostream* trace) {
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
  error.clear();
  if (busUnreadable != nullptr) *busUnreadable = false;
  const Result<CableSpec> spec = ParseCableSpec(text);
  if (!spec) {
    error = spec.refusal().text;
    return ports;
  }
  if (spec->isVirtual()) {
    const sim::SimOptions& options = spec->sim;
    if (options.noCable) return ports;
    const sim::FtdiChipInfo& chip = sim::ChipInfo(options.chip);
    std::string description(chip.description);
    for (std::uint32_t port = 0; port < chip.portCount; ++port) {
      FtdiPortInfo info;
      info.index = port;
      info.type = chip.d2xxType;
      info.chip = std::string(chip.name);
      info.channel = static_cast<char>('A' + port);
      info.serial = std::string(chip.serial);
      // The virtual chip names its port A; its other ports take their own letter.
      info.description = description;
      if (!description.empty() && description.back() == 'A') info.description.back() = info.channel;
      info.mpsse = !(chip.d2xxType == kFtDevice4232H && port >= 2);
      ports.push_back(info);
    }
    return ports;
  }
  const std::unique_ptr<FtdiUsb> usb = MakeLibftdiUsb();
  if (ListFtdiPorts(*usb, ports) < 0) {
    error = Tr("the USB bus cannot be read");
    if (busUnreadable != nullptr) *busUnreadable = true;
  }
  return ports;
}

std::string FormatCablePorts(const std::vector<FtdiPortInfo>& ports) {
  std::string text = Tr("index  chip     channel  serial            description                       bus  address\n");
  for (const FtdiPortInfo& port : ports) {
    char line[256];
    std::snprintf(line, sizeof line, "%-6u %-8s %-8c %-17s %-33s %-4u %u%s\n", static_cast<unsigned>(port.index),
                  port.chip.c_str(), port.channel, port.serial.empty() ? "-" : port.serial.c_str(),
                  port.description.empty() ? "-" : port.description.c_str(), static_cast<unsigned>(port.bus),
                  static_cast<unsigned>(port.address), port.mpsse ? "" : Tr("  no MPSSE"));
    text += line;
  }
  return text;
}

}  // namespace marvolt
