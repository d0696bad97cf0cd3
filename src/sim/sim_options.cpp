// Parsing of the virtual cable's spec: every number checked, every name exact.
#include "sim/sim_options.h"

#include <charconv>
#include <limits>

namespace marvolt::sim {
namespace {

constexpr std::string_view kPrefix = "sim";
constexpr int kMaxRevision = 15;

std::string DeviceList() {
  std::string list;
  for (const SimDevice& device : kSimDevices) {
    if (!list.empty()) list += ", ";
    list += device.name;
  }
  return list;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool ParseStuck(std::string_view value, const SimDevice& device, SimOptions& options, std::string& error) {
  const std::size_t fuseCount = JedFuseCount(device);
  for (const std::string_view item : Split(value, '+')) {
    std::uint32_t fuse = 0;
    if (!ParseNumber(item, fuse)) {
      error = "stuck=: \"" + std::string(item) + "\" is not a fuse number";
      return false;
    }
    if (fuse >= fuseCount) {
      error = "stuck=: fuse " + std::string(item) + " is beyond the " + std::string(device.name) + "'s " +
              std::to_string(fuseCount) + " fuses";
      return false;
    }
    options.stuckFuses.push_back(fuse);
  }
  return true;
}

bool ParseCount(std::string_view name, std::string_view value, std::uint64_t& out, std::string& error) {
  if (!ParseNumber(value, out) || out == 0) {
    error = std::string(name) + "=: \"" + std::string(value) + "\" is not a count from 1 up";
    return false;
  }
  return true;
}

bool ParseOption(std::string_view option, const SimDevice& device, SimOptions& options, std::string& error) {
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  const bool hasValue = equals != std::string_view::npos;
  const std::string_view value = hasValue ? option.substr(equals + 1) : std::string_view{};
  if (!hasValue) {
    bool* flag = name == "nocable" ? &options.noCable
                 : name == "nosync"  ? &options.noSync
                 : name == "nodevice" ? &options.noDevice
                                      : nullptr;
    if (flag != nullptr) {
      *flag = true;
      return true;
    }
  } else if (name == "idcode") {
    options.answerAs = FindSimDevice(value);
    if (options.answerAs == nullptr) {
      error = "idcode=: unknown device \"" + std::string(value) + "\" (one of " + DeviceList() + ")";
      return false;
    }
    return true;
  } else if (name == "rev") {
    int revision = 0;
    if (!ParseNumber(value, revision) || revision < 0 || revision > kMaxRevision) {
      error = "rev=: \"" + std::string(value) + "\" is not a revision from 0 to 15";
      return false;
    }
    options.revision = revision;
    return true;
  } else if (name == "stuck") {
    return ParseStuck(value, device, options, error);
  } else if (name == "unplug") {
    return ParseCount(name, value, options.unplugAtWrite, error);
  } else if (name == "silent") {
    return ParseCount(name, value, options.silentFromReadBack, error);
  }
  error = "unknown sim option \"" + std::string(option) + "\"";
  return false;
}

}  // namespace

bool IsSimSpec(std::string_view spec) {
  return spec == kPrefix ||
         (spec.size() > kPrefix.size() && spec.substr(0, kPrefix.size()) == kPrefix &&
          (spec[kPrefix.size()] == ':' || spec[kPrefix.size()] == ','));
}

bool ParseSimSpec(std::string_view spec, SimOptions& options, std::string& error) {
  options = SimOptions{};
  if (!IsSimSpec(spec)) {
    error = "not a sim cable spec: \"" + std::string(spec) + "\"";
    return false;
  }
  std::vector<std::string_view> parts = Split(spec.substr(kPrefix.size()), ',');
  // parts[0] is "" (no device) or ":DEVICE".
  if (!parts[0].empty()) {
    const std::string_view name = parts[0].substr(1);
    options.device = FindSimDevice(name);
    if (options.device == nullptr) {
      error = "unknown sim device \"" + std::string(name) + "\" (one of " + DeviceList() + ")";
      return false;
    }
  }
  std::vector<std::string_view> seen;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view name = parts[i].substr(0, parts[i].find('='));
    for (const std::string_view earlier : seen) {
      if (earlier == name) {
        error = "sim option \"" + std::string(name) + "\" given twice";
        return false;
      }
    }
    seen.push_back(name);
    if (!ParseOption(parts[i], *options.device, options, error)) return false;
  }
  return true;
}

}  // namespace marvolt::sim
