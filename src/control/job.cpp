#include "control/job.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "control/chain.h"
#include "control/file_kind.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// Nine digits at most: every position then fits, and a number too long to
// be one is refused as any other word.
bool IsPosition(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos &&
         text.find_first_not_of('0') != std::string::npos && text.size() <= 9;
}

}  // namespace

Result<UsercodeChoice> ParseUsercodeChoice(const UsercodeOptions& options, const std::string& file,
                                           const std::string& log) {
  auto refuse = [](std::string text) { return Refuse(RefusalKind::Usage, std::move(text)); };
  UsercodeChoice choice;
  if (!options.value.empty() && !options.serial.empty()) {
    return refuse(Tr("--usercode and --usercode-serial exclude each other"));
  }
  if (!options.value.empty()) {
    const Result<std::uint32_t> value = ParseUsercode(options.value);
    if (!value) return refuse(value.refusal().text);
    choice.fixed = *value;
  }
  if ((!options.value.empty() || !options.serial.empty()) && KindOfPath(file) != FileKind::Jed) {
    return refuse(Tr("--usercode and --usercode-serial go with a .jed file: a script's fuses are set already"));
  }
  if (!options.counter.empty() && options.serial.empty()) return refuse(Tr("--counter goes with --usercode-serial"));
  if (options.serial.empty()) return choice;
  const Result<UsercodeSeries> series = ParseUsercodeSeries(options.serial);
  if (!series) return refuse(series.refusal().text);
  if (options.counter.empty() && log.empty()) {
    return refuse(Tr("--usercode-serial needs a counter file: --counter FILE, or --log FILE.csv to keep it beside"));
  }
  if (options.counter == "-") return refuse(Format(Tr("%s takes a file name, not -"), "--counter"));
  choice.series = *series;
  choice.counter = options.counter.empty() ? CounterPathBeside(log) : options.counter;
  if (choice.counter == log) {
    return refuse(
        Format(Tr("--log %s would also be its own USERCODE counter; name the counter with --counter"), log.c_str()));
  }
  return choice;
}

std::optional<double> ParseTckHz(const std::string& text) {
  double hz = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, hz, std::chars_format::general);
  if (error != std::errc() || text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
    return std::nullopt;
  }
  const std::string_view unit(stop, static_cast<std::size_t>(end - stop));
  if (unit == "k" || unit == "K") {
    hz *= 1e3;
  } else if (unit == "M") {
    hz *= 1e6;
  } else if (unit == "G") {
    hz *= 1e9;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  if (!std::isfinite(hz) || hz < kSlowestTckHz) return std::nullopt;
  return hz;
}

ScriptOptions Job::scriptOptions() const {
  ScriptOptions options;
  options.fast = speed == Speed::Fast;
  options.noProtect = program.noProtect;
  options.verify = program.verify;
  return options;
}

Result<Placement> ParsePlacement(const std::string& position, const std::string& irLengths, bool irLengthsAlone) {
  Placement placement;
  if (position == "auto") {
    placement.kind = Placement::Kind::Auto;
  } else if (!position.empty()) {
    if (!IsPosition(position)) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("--position takes a position from 1 or auto, not \"%s\""), position.c_str()));
    }
    placement.kind = Placement::Kind::At;
    placement.position = static_cast<unsigned>(std::stoul(position));
  }
  if (!irLengths.empty()) {
    if (position.empty() && !irLengthsAlone) return Refuse(RefusalKind::Usage, Tr("--ir-lengths goes with --position"));
    if (!ParseIrLengths(irLengths, placement.irLengths)) {
      return Refuse(RefusalKind::Usage,
                    Tr("--ir-lengths takes the lengths of every position, 2 to 32 bits each, as L1,L2,..."));
    }
  }
  return placement;
}

Result<Job> ParseJob(const JobOptions& options) {
  Result<Placement> placement = ParsePlacement(options.position, options.irLengths, options.irLengthsAlone);
  if (!placement) return placement.refusal();
  Result<CableSpec> cable = ParseCableSpec(options.cable);
  if (!cable) return cable.refusal();
  if (options.cableNumber != 0) cable->sim.serialNumber = options.cableNumber;
  std::optional<double> maxTck;
  if (!options.maxTck.empty()) {
    maxTck = ParseTckHz(options.maxTck);
    if (!maxTck) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("--max-tck takes the highest TCK in Hz, from %.0f up (250000, 2.5E5, 250k or 1M), "
                              "not \"%s\""),
                           std::ceil(kSlowestTckHz), options.maxTck.c_str()));
    }
    // A higher limit would hold nothing, and says that the number was not what was meant.
    if (*maxTck > kFastestTckHz) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("--max-tck takes the highest TCK in Hz up to %s, the fastest an FTDI hi-speed cable "
                              "clocks, not \"%s\""),
                           "30M", options.maxTck.c_str()));
    }
  }
  Job job;
  job.maxTckHz = maxTck.value_or(0.0);
  job.cable = std::move(cable).value();
  if (!options.pins.empty()) {
    Result<PinSetting> pins = ParsePins(options.pins);
    if (!pins) return pins.refusal();
    job.cable.choice.pins = *pins;
  }
  job.placement = std::move(placement).value();
  job.speed = options.fast ? Speed::Fast : Speed::Scripted;
  job.program.noProtect = options.noProtect;
  job.program.verify = options.verify;
  job.trace = options.trace;
  job.simDump = options.simDump;
  job.simLoad = options.simLoad;
  return job;
}

}  // namespace marvolt
