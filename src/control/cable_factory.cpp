#include "control/cable_factory.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>

namespace marvolt {

namespace {

constexpr std::string_view kFtdi = "ftdi";
constexpr const char* kForms = kCableSpecForms;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool IsFamily(std::string_view spec, std::string_view family) {
  return spec.substr(0, family.size()) == family && (spec.size() == family.size() || spec[family.size()] == ':');
}

}  // namespace

std::optional<PortSelector> ParseFtdiSpec(std::string_view spec, std::string& error) {
  if (!IsFamily(spec, kFtdi)) {
    error = "unknown cable " + Quoted(spec) + " (expected " + kForms + ")";
    return std::nullopt;
  }
  PortSelector selector;
  if (spec.size() == kFtdi.size()) return selector;

  const std::string_view option = spec.substr(kFtdi.size() + 1);
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
  if (equals == std::string_view::npos || value.empty()) {
    error = "malformed cable spec " + Quoted(spec) + " (expected " + kForms + ")";
    return std::nullopt;
  }
  if (name == "index") {
    std::uint32_t index = 0;
    const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), index);
    if (result != std::errc() || end != value.data() + value.size()) {
      error = "malformed cable spec " + Quoted(spec) + ": the index must be a number from 0";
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
    error = "malformed cable spec " + Quoted(spec) + ": unknown option " + Quoted(name) + " (expected " + kForms + ")";
    return std::nullopt;
  }
  return selector;
}

CableOrError MakeCable(std::string_view spec, std::ostream* trace) {
  CableOrError made;
  auto cable = std::make_unique<Cable>();
  if (IsFamily(spec, kFtdi)) {
    std::optional<PortSelector> selector = ParseFtdiSpec(spec, made.error);
    if (!selector) return made;
    cable->device = std::make_unique<LibftdiPort>(MakeLibftdiUsb(), std::move(*selector));
    cable->clock = std::make_unique<SteadyClock>();
  } else if (sim::IsSimSpec(spec)) {
    sim::SimOptions options;
    std::string reason;
    if (!sim::ParseSimSpec(spec, options, reason)) {
      made.error = "malformed cable spec " + Quoted(spec) + ": " + reason;
      return made;
    }
    // Simulated time: the engine's pauses must not sleep on a virtual cable.
    auto clock = std::make_unique<ManualClock>();
    cable->sim = std::make_unique<sim::SimCable>(options, *clock);
    cable->clock = std::move(clock);
    // interrupt=N: the signal a user's Ctrl-C would send, at a known point of the run.
    cable->sim->SetInterruptHook([](int signal) { ::kill(::getpid(), signal); });
  } else {
    made.error = "unknown cable " + Quoted(spec) + " (expected " + kForms + ")";
    return made;
  }
  if (trace != nullptr) {
    cable->trace = std::make_unique<TracingPort>(cable->device ? *cable->device : cable->sim->port(), *trace);
  }
  made.cable = std::move(cable);
  return made;
}

}  // namespace marvolt
