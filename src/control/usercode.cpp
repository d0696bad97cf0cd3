#include "control/usercode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

#include "util/atomic_file.h"
#include "util/hex.h"
#include "util/i18n.h"
#include "util/text_format.h"
#include "util/unique_fd.h"

namespace marvolt {

namespace {

constexpr std::uint64_t kUsercodeLimit = std::uint64_t{1} << 32;

// Decimal, or hex after 0x; below 2^32.
std::optional<std::uint64_t> ParseNumber(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8U : 10U)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (hex) {
      const std::optional<std::uint8_t> digit = HexDigitValue(c);
      if (!digit) return std::nullopt;
      value = value * 16 + *digit;
    } else {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  if (value >= kUsercodeLimit) return std::nullopt;
  return value;
}

std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace

Result<std::uint32_t> ParseUsercode(const std::string& text) {
  std::uint32_t value = 0;
  bool ok = text.size() == 8;
  for (const char c : text) {
    const std::optional<std::uint8_t> digit = HexDigitValue(c);
    ok = ok && digit.has_value();
    if (digit) value = (value << 4) | *digit;
  }
  if (!ok) {
    return Refuse(RefusalKind::Usage,
                  Format(Tr("--usercode takes exactly 8 hex digits (such as 0000002a), not \"%s\""), text.c_str()));
  }
  return value;
}

std::string UsercodeReplacedText(std::uint32_t stamped, std::uint32_t replaced, const std::string& file) {
  if (stamped == replaced) {
    return Format(Tr("USERCODE %08x is the one %s already held"), static_cast<unsigned>(stamped), file.c_str());
  }
  return Format(Tr("USERCODE %08x replaces %08x, which %s held"), static_cast<unsigned>(stamped),
                static_cast<unsigned>(replaced), file.c_str());
}

Result<UsercodeSeries> ParseUsercodeSeries(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::optional<std::uint64_t> start = ParseNumber(text.substr(0, colon));
  const std::optional<std::uint64_t> step =
      colon == std::string::npos ? std::optional<std::uint64_t>(1) : ParseNumber(text.substr(colon + 1));
  if (!start || !step || *step == 0) {
    return Refuse(RefusalKind::Usage,
                  Format(Tr("--usercode-serial takes START[:STEP], each decimal or hex with 0x below 2^32, STEP "
                            "from 1, not \"%s\""),
                         text.c_str()));
  }
  return UsercodeSeries{static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(*step)};
}

std::string CounterPathBeside(const std::string& logPath) {
  std::filesystem::path path(logPath);
  path.replace_extension(".counter");
  return path.string();
}

std::string FormatCounter(const CounterState& state) {
  std::string text = "# marvolt USERCODE counter\n";
  text += Format("next %llx\n", static_cast<unsigned long long>(state.next));
  text += "returned";
  for (const std::uint32_t number : state.returned) text += Format(" %08x", static_cast<unsigned>(number));
  return text + "\n";
}

bool ParseCounter(const std::string& text, CounterState& state, std::string& reason) {
  state = {};
  std::istringstream lines(text);
  std::string line;
  bool sawNext = false;
  unsigned number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, word;
    words >> key;
    std::vector<std::uint64_t> values;
    bool good = key == "next" || key == "returned";
    while (good && words >> word) {
      const std::optional<std::uint64_t> value = ParseNumber("0x" + word);
      // "next" may stand one past the last number: the series is spent.
      if (!value && !(key == "next" && word == "100000000")) {
        good = false;
        break;
      }
      values.push_back(value.value_or(kUsercodeLimit));
    }
    if (good && key == "next" && values.size() == 1 && !sawNext) {
      state.next = values[0];
      sawNext = true;
    } else if (good && key == "returned") {
      for (const std::uint64_t value : values) state.returned.push_back(static_cast<std::uint32_t>(value));
    } else {
      reason = Format(Tr("line %u is not \"next HEX\" or \"returned HEX...\""), number);
      return false;
    }
  }
  if (!sawNext) {
    reason = Tr("it has no \"next\" line");
    return false;
  }
  // A number given back twice would go to two boards; one not below "next"
  // was never given out.
  std::vector<std::uint32_t> sorted = state.returned;
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    reason = Format(Tr("it is damaged: %08x is given back twice"), static_cast<unsigned>(*twice));
    return false;
  }
  if (!sorted.empty() && sorted.back() >= state.next) {
    reason = Format(Tr("it is damaged: %08x is given back, but only numbers below %llx were given out"),
                    static_cast<unsigned>(sorted.back()), static_cast<unsigned long long>(state.next));
    return false;
  }
  return true;
}

UsercodeCounter::UsercodeCounter(std::string path, UsercodeSeries series, Clock& clock, LockWait wait)
    : path_(std::move(path)), series_(series), clock_(clock), wait_(wait) {}

template <typename Change>
Outcome UsercodeCounter::Update(Change&& change) {
  UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  std::error_code error;
  switch (LockExclusively(fd.get(), clock_, wait_, error)) {
    case LockOutcome::Taken:
      break;
    case LockOutcome::HeldElsewhere:
      return Refuse(RefusalKind::CannotCreate, LockedMessage(path_, fd.get(), wait_));
    case LockOutcome::Failed:
      return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, error));
  }
  // Closing the file releases the lock, on every path.
  std::string text;
  char piece[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd.get(), piece, sizeof piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Refuse(RefusalKind::BadInput, Format(Tr("cannot read %s"), path_.c_str()));
    if (got == 0) break;
    text.append(piece, static_cast<std::size_t>(got));
    at += got;
  }
  CounterState state;
  if (text.empty()) {
    state.next = series_.start;
  } else if (std::string reason; !ParseCounter(text, state, reason)) {
    return Refuse(RefusalKind::BadInput, Format(Tr("%s is no USERCODE counter: %s"), path_.c_str(), reason.c_str()));
  }
  if (Outcome changed = change(state); !changed) return changed;
  const std::string written = FormatCounter(state);
  // Rewritten in place: the lock lives on this file, and a rename would
  // leave a waiting process locking the old one.
  const ssize_t wrote = ::pwrite(fd.get(), written.data(), written.size(), 0);
  if (wrote != static_cast<ssize_t>(written.size()) || ::ftruncate(fd.get(), static_cast<off_t>(written.size())) != 0 ||
      ::fsync(fd.get()) != 0) {
    return Refuse(RefusalKind::CannotCreate,
                  CannotWrite(path_, wrote < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device)));
  }
  return Done{};
}

Result<std::uint32_t> UsercodeCounter::Take() {
  std::uint32_t taken = 0;
  const Outcome updated = Update([&](CounterState& state) -> Outcome {
    if (!state.returned.empty()) {
      taken = state.returned.front();
      state.returned.erase(state.returned.begin());
      return Done{};
    }
    if (state.next >= kUsercodeLimit) {
      // The counter can give no more: an output that cannot be written, as a full one.
      return Refuse(RefusalKind::CannotCreate,
                    Format(Tr("%s has given out every USERCODE up to ffffffff"), path_.c_str()));
    }
    taken = static_cast<std::uint32_t>(state.next);
    state.next = std::min(state.next + series_.step, kUsercodeLimit);
    return Done{};
  });
  if (!updated) return updated.refusal();
  return taken;
}

Outcome UsercodeCounter::GiveBack(std::uint32_t number) {
  return Update([&](CounterState& state) -> Outcome {
    if (std::find(state.returned.begin(), state.returned.end(), number) == state.returned.end()) {
      state.returned.push_back(number);
    }
    return Done{};
  });
}

}  // namespace marvolt
