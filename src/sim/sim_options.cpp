// Parsing of the virtual cable's spec: every number checked, every name
// exact, every option in its place.
#include "sim/sim_options.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "sim/foreign_tap.h"
#include "util/hex.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::sim {
namespace {

constexpr std::string_view kPrefix = "sim";
constexpr std::string_view kTapPrefix = "tap:";
constexpr std::string_view kNoIdcode = "-";
constexpr int kMaxRevision = 15;
constexpr std::size_t kIdcodeDigits = 8;

constexpr std::array<std::string_view, 6> kDeviceOptions = {"idcode", "rev", "stuck", "decay", "misread", "slow"};
constexpr std::array<std::string_view, 10> kCableOptions = {"nocable", "nosync",    "nodevice", "chip",  "unplug",
                                                            "silent",  "interrupt", "noise",    "board", "boards"};
constexpr std::string_view kBoardPrefix = "board";

struct SignalName {
  std::string_view name;
  int number;
};
constexpr std::array<SignalName, 3> kSignals = {{{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// std::string_view arguments of a format.
std::string Str(std::string_view text) { return std::string(text); }

std::string DeviceList() {
  std::string list;
  for (const SimDevice& device : kSimDevices) {
    if (!list.empty()) list += ", ";
    list += device.name;
  }
  return list;
}

std::string BoardList() {
  std::string list;
  for (const VirtualBoard& board : kVirtualBoards) {
    if (!list.empty()) list += ", ";
    list += board.name;
  }
  return list;
}

std::string ChipList() {
  std::string list;
  for (const FtdiChipInfo& chip : kFtdiChips) {
    if (!list.empty()) list += ", ";
    list += chip.specName;
  }
  return list;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end;
}

// Splits at every separator outside brackets.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    if (text[i] == ']' && depth > 0) --depth;
    if (text[i] == separator && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string_view OptionName(std::string_view option) { return option.substr(0, option.find('=')); }

bool ParseFuses(std::string_view name, std::string_view value, const SimDevice& device,
                std::vector<std::uint32_t>& fuses, std::string& error) {
  const std::size_t fuseCount = JedFuseCount(device);
  for (const std::string_view item : Split(value, '+')) {
    std::uint32_t fuse = 0;
    if (!ParseNumber(item, fuse)) {
      error = Format(Tr("%s=: %s is not a fuse number"), Str(name).c_str(), Quoted(item).c_str());
      return false;
    }
    if (fuse >= fuseCount) {
      error = Format(Tr("%s=: fuse %s is beyond the %s's %zu fuses"), Str(name).c_str(), Str(item).c_str(),
                     Str(device.name).c_str(), fuseCount);
      return false;
    }
    fuses.push_back(fuse);
  }
  return true;
}

bool ParseCount(std::string_view name, std::string_view value, std::uint64_t& out, std::string& error) {
  if (!ParseNumber(value, out) || out == 0) {
    error = Format(Tr("%s=: %s is not a count from 1 up"), Str(name).c_str(), Quoted(value).c_str());
    return false;
  }
  return true;
}

// The options that belong to one CPLD, and the names already given to it.
struct CpldItem {
  const SimDevice* device = nullptr;
  CpldSettings settings;
  std::vector<std::string_view> seen;
};

bool ParseDeviceOption(std::string_view option, CpldItem& item, std::string& error) {
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  if (equals == std::string_view::npos || !IsOneOf(name, kDeviceOptions)) {
    error = Format(Tr("unknown sim option %s"), Quoted(option).c_str());
    return false;
  }
  const std::string_view value = option.substr(equals + 1);
  CpldSettings& settings = item.settings;
  if (name == "idcode") {
    settings.answerAs = FindSimDevice(value);
    if (settings.answerAs == nullptr) {
      error = Format(Tr("idcode=: unknown device %s (one of %s)"), Quoted(value).c_str(), DeviceList().c_str());
      return false;
    }
    return true;
  }
  if (name == "rev") {
    int revision = 0;
    if (!ParseNumber(value, revision) || revision < 0 || revision > kMaxRevision) {
      error = Format(Tr("rev=: %s is not a revision from 0 to 15"), Quoted(value).c_str());
      return false;
    }
    settings.revision = revision;
    return true;
  }
  std::vector<std::uint32_t>& fuses = name == "stuck"   ? settings.stuckFuses
                                      : name == "decay" ? settings.decayFuses
                                      : name == "slow"  ? settings.slowFuses
                                                        : settings.misreadFuses;
  return ParseFuses(name, value, *item.device, fuses, error);
}

bool ParseCableOption(std::string_view option, SimOptions& options, std::string& error) {
  const std::size_t equals = option.find('=');
  const std::string_view name = option.substr(0, equals);
  const bool hasValue = equals != std::string_view::npos;
  const std::string_view value = hasValue ? option.substr(equals + 1) : std::string_view{};
  if (!hasValue) {
    bool* flag = name == "nocable"    ? &options.noCable
                 : name == "nosync"   ? &options.noSync
                 : name == "nodevice" ? &options.noDevice
                                      : nullptr;
    if (flag != nullptr) {
      *flag = true;
      return true;
    }
  } else if (name == "chip") {
    const FtdiChipInfo* chip = FindChip(value);
    if (chip == nullptr) {
      error = Format(Tr("chip=: %s is not one of %s"), Quoted(value).c_str(), ChipList().c_str());
      return false;
    }
    options.chip = chip->chip;
    return true;
  } else if (name == "board") {
    options.board = FindVirtualBoard(value);
    if (options.board == nullptr) {
      error = Format(Tr("board=: unknown board %s (one of %s)"), Quoted(value).c_str(), BoardList().c_str());
      return false;
    }
    return true;
  } else if (name == "boards") {
    return ParseCount(name, value, options.boards, error);
  } else if (name == "unplug") {
    return ParseCount(name, value, options.unplugAtWrite, error);
  } else if (name == "silent") {
    return ParseCount(name, value, options.silentFromReadBack, error);
  } else if (name == "noise") {
    double p = -1;
    const char* end = value.data() + value.size();
    const auto [stop, failed] = std::from_chars(value.data(), end, p, std::chars_format::general);
    if (value.empty() || failed != std::errc() || stop != end || !(p >= 0 && p <= 1)) {
      error = Format(Tr("noise=: %s is not a probability from 0 to 1"), Quoted(value).c_str());
      return false;
    }
    options.tdoNoise = p;
    return true;
  } else if (name == "interrupt") {
    const std::size_t colon = value.find(':');
    if (!ParseCount(name, value.substr(0, colon), options.interruptAtWrite, error)) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view signal = value.substr(colon + 1);
    for (const SignalName& known : kSignals) {
      if (known.name == signal) {
        options.interruptSignal = known.number;
        return true;
      }
    }
    error = Format(Tr("interrupt=: signal %s is not INT, TERM or HUP"), Quoted(signal).c_str());
    return false;
  }
  error = Format(Tr("unknown sim option %s"), Quoted(option).c_str());
  return false;
}

// A device option joins its CPLD unless that CPLD already has it.
bool AddDeviceOption(std::string_view option, CpldItem& item, std::string& error) {
  const std::string_view name = OptionName(option);
  if (std::find(item.seen.begin(), item.seen.end(), name) != item.seen.end()) {
    error = Format(Tr("sim option %s given twice"), Quoted(name).c_str());
    return false;
  }
  item.seen.push_back(name);
  return ParseDeviceOption(option, item, error);
}

bool ParseTap(std::string_view text, SimChainItem& item, std::string& error) {
  const std::vector<std::string_view> parts = Split(text.substr(kTapPrefix.size()), ':');
  if (parts.size() != 2) {
    error = Format(Tr("%s is not tap:IDCODE:IRLEN"), Quoted(text).c_str());
    return false;
  }
  if (parts[0] != kNoIdcode) {
    std::uint32_t idcode = 0;
    if (parts[0].size() != kIdcodeDigits || !ParseNumber(parts[0], idcode, 16)) {
      error = Format(Tr("tap IDCODE %s is not 8 hex digits or -"), Quoted(parts[0]).c_str());
      return false;
    }
    if ((idcode & 1u) == 0) {
      error = Format(Tr("tap IDCODE %s has bit 0 clear; every IDCODE ends in 1"), Str(parts[0]).c_str());
      return false;
    }
    item.tapIdcode = idcode;
  }
  if (!ParseNumber(parts[1], item.tapIrLength) || item.tapIrLength < ForeignTap::kMinIrLength ||
      item.tapIrLength > ForeignTap::kMaxIrLength) {
    error = Format(Tr("tap IR length %s is not from 2 to 32"), Quoted(parts[1]).c_str());
    return false;
  }
  return true;
}

// One item: NAME, NAME[options] or tap:IDCODE:IRLEN.
bool ParseItem(std::string_view text, SimChainItem& item, CpldItem& cpld, std::string& error) {
  std::string_view name = text;
  std::string_view bracketed;
  const std::size_t open = text.find('[');
  if (open != std::string_view::npos) {
    if (text.back() != ']' || text.find_first_of("[]", open + 1) != text.size() - 1) {
      error = Format(Tr("%s is not DEVICE[option,...]"), Quoted(text).c_str());
      return false;
    }
    name = text.substr(0, open);
    bracketed = text.substr(open + 1, text.size() - open - 2);
  } else if (text.find(']') != std::string_view::npos) {
    error = Format(Tr("%s is not DEVICE[option,...]"), Quoted(text).c_str());
    return false;
  }
  if (name.substr(0, kTapPrefix.size()) == kTapPrefix) {
    if (open != std::string_view::npos) {
      error = Format(Tr("foreign TAP %s takes no options"), Quoted(name).c_str());
      return false;
    }
    return ParseTap(name, item, error);
  }
  cpld.device = FindSimDevice(name);
  if (cpld.device == nullptr) {
    error = Format(Tr("unknown sim device %s (one of %s)"), Quoted(name).c_str(), DeviceList().c_str());
    return false;
  }
  if (open == std::string_view::npos) return true;
  for (const std::string_view option : Split(bracketed, ',')) {
    const std::string_view optionName = OptionName(option);
    if (IsOneOf(optionName, kCableOptions)) {
      error = Format(Tr("cable option %s goes after the last comma, not in a device's brackets"),
                     Quoted(optionName).c_str());
      return false;
    }
    if (!AddDeviceOption(option, cpld, error)) return false;
  }
  return true;
}

// ITEM[/ITEM...]: at most 8 items, at least one of them a CPLD.
bool ParseChain(std::string_view text, std::vector<SimChainItem>& items, std::vector<CpldItem>& cplds,
                std::string& error) {
  const std::vector<std::string_view> texts = Split(text, '/');
  if (texts.size() > kMaxChainLength) {
    error = Format(Tr("sim chain of %zu devices; at most %zu"), texts.size(), kMaxChainLength);
    return false;
  }
  for (const std::string_view one : texts) {
    SimChainItem& item = items.emplace_back();
    CpldItem& cpld = cplds.emplace_back();
    if (!ParseItem(one, item, cpld, error)) return false;
  }
  if (std::none_of(cplds.begin(), cplds.end(), [](const CpldItem& cpld) { return cpld.device != nullptr; })) {
    error = Format(Tr("sim chain has no CPLD; at least one of %s is needed"), DeviceList().c_str());
    return false;
  }
  return true;
}

void TakeSettings(std::vector<SimChainItem>& items, std::vector<CpldItem>& cplds) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].device = cplds[i].device;
    items[i].settings = std::move(cplds[i].settings);
  }
}

// The K of "boardK", or 0 when the name is no such option.
std::uint64_t BoardNumber(std::string_view name) {
  if (name.size() <= kBoardPrefix.size() || name.substr(0, kBoardPrefix.size()) != kBoardPrefix) return 0;
  std::uint64_t board = 0;
  const std::string_view digits = name.substr(kBoardPrefix.size());
  if (digits.front() == '0' || !ParseNumber(digits, board)) return 0;
  return board;
}

// boardK=ITEM[/ITEM...]: board K's own chain.
bool ParseBoardChain(std::string_view option, std::uint64_t board, SimOptions& options, std::string& error) {
  const std::string_view name = OptionName(option);
  if (option.size() == name.size()) {
    error = Format(Tr("%s= takes the board's chain, as %s=XC9536XL"), Str(name).c_str(), Str(name).c_str());
    return false;
  }
  for (const SimOptions::OwnChain& own : options.boardChains) {
    if (own.board == board) {
      error = Format(Tr("sim option %s given twice"), Quoted(name).c_str());
      return false;
    }
  }
  std::vector<SimChainItem> items;
  std::vector<CpldItem> cplds;
  if (!ParseChain(option.substr(name.size() + 1), items, cplds, error)) {
    error = Str(name) + "=: " + error;
    return false;
  }
  TakeSettings(items, cplds);
  options.boardChains.push_back({board, std::move(items)});
  return true;
}

}  // namespace

std::vector<SimChainItem> ChainItems(const SimOptions& options) {
  if (!options.chain.empty()) return options.chain;
  SimChainItem item;
  item.device = options.device;
  item.settings.answerAs = options.answerAs;
  item.settings.revision = options.revision;
  item.settings.stuckFuses = options.stuckFuses;
  item.settings.decayFuses = options.decayFuses;
  item.settings.misreadFuses = options.misreadFuses;
  item.settings.slowFuses = options.slowFuses;
  return {item};
}

std::vector<SimChainItem> BoardChainItems(const SimOptions& options, std::uint64_t board) {
  for (const SimOptions::OwnChain& own : options.boardChains) {
    if (own.board == board) return own.chain;
  }
  return ChainItems(options);
}

std::string ItemName(const SimChainItem& item) {
  if (item.device != nullptr) return std::string(item.device->name);
  char idcode[9] = "-";
  if (item.tapIdcode) {
    for (int i = 0; i < 8; ++i) idcode[i] = kHexLower[(*item.tapIdcode >> (28 - 4 * i)) & 0xf];
    idcode[8] = '\0';
  }
  return std::string(kTapPrefix) + idcode + ":" + std::to_string(item.tapIrLength);
}

bool IsSimSpec(std::string_view spec) {
  return spec == kPrefix || (spec.size() > kPrefix.size() && spec.substr(0, kPrefix.size()) == kPrefix &&
                             (spec[kPrefix.size()] == ':' || spec[kPrefix.size()] == ','));
}

bool ParseSimSpec(std::string_view spec, SimOptions& options, std::string& error) {
  options = SimOptions{};
  if (!IsSimSpec(spec)) {
    error = Format(Tr("not a sim cable spec: %s"), Quoted(spec).c_str());
    return false;
  }
  // The items run up to the first comma outside brackets; the cable options
  // follow it.
  std::vector<std::string_view> parts = Split(spec.substr(kPrefix.size()), ',');
  std::vector<SimChainItem> items;
  std::vector<CpldItem> cplds;
  if (!parts[0].empty()) {
    if (!ParseChain(parts[0].substr(1), items, cplds, error)) return false;
  } else {
    items.emplace_back();
    cplds.emplace_back().device = options.device;
  }

  std::vector<std::string_view> seen;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view name = OptionName(parts[i]);
    if (IsOneOf(name, kDeviceOptions)) {
      if (items.size() > 1) {
        error = Format(Tr("device option %s must follow its device in brackets in a chain of several"),
                       Quoted(name).c_str());
        return false;
      }
      if (!AddDeviceOption(parts[i], cplds[0], error)) return false;
      continue;
    }
    if (const std::uint64_t board = BoardNumber(name); board != 0) {
      if (!ParseBoardChain(parts[i], board, options, error)) return false;
      continue;
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      error = Format(Tr("sim option %s given twice"), Quoted(name).c_str());
      return false;
    }
    seen.push_back(name);
    if (!ParseCableOption(parts[i], options, error)) return false;
  }
  for (const SimOptions::OwnChain& own : options.boardChains) {
    if (own.board > options.boards) {
      error = options.boards == 0
                  ? Format(Tr("board%llu= needs a schedule of boards: boards=N"),
                           static_cast<unsigned long long>(own.board))
                  : Format(Tr("board%llu= is beyond the schedule of boards=%llu"),
                           static_cast<unsigned long long>(own.board), static_cast<unsigned long long>(options.boards));
      return false;
    }
  }
  if (options.boards != 0 && options.noDevice) {
    error = Tr("nodevice leaves the socket of boards= empty for good: give one or the other");
    return false;
  }
  if (options.board != nullptr && std::find(seen.begin(), seen.end(), "chip") != seen.end()) {
    error = Tr("board= brings its own chip: give board= or chip=, not both");
    return false;
  }

  TakeSettings(items, cplds);
  const auto first = std::find_if(items.begin(), items.end(), [](const SimChainItem& item) { return item.device; });
  options.device = first->device;
  if (items.size() > 1) {
    options.chain = std::move(items);
    return true;
  }
  const CpldSettings& settings = items[0].settings;
  options.answerAs = settings.answerAs;
  options.revision = settings.revision;
  options.stuckFuses = settings.stuckFuses;
  options.decayFuses = settings.decayFuses;
  options.misreadFuses = settings.misreadFuses;
  options.slowFuses = settings.slowFuses;
  return true;
}

}  // namespace marvolt::sim
