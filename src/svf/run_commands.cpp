/*
 * Parses the text of RUNTEST, state-target and end-state commands, and picks a clock divisor for
 * FREQUENCY. ParseRunTest splits the words after the keyword. If SEC, MAXIMUM or ENDSTATE appears,
 * it reads the keyword form: optional state, TCK count, seconds with an optional maximum, then an
 * end state. Otherwise it falls back to the fixed classic forms read with TextScanner. Both paths
 * limit the TCK count to 0 through kMaxRunTestCount.
 */
#include "svf/run_commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "svf/text_scan.h"

namespace marvolt {

namespace {

// Largest signed 32-bit value. A count above it makes both RUNTEST parsers reject the whole line.
constexpr std::int64_t kMaxRunTestCount = 0x7FFFFFFF;

struct StateName {
  std::string_view name;
  TapState state;
};

constexpr std::array<StateName, 4> kStableStates{{
    {"RESET", TapState::RESET},
    {"IDLE", TapState::IDLE},
    {"DRPAUSE", TapState::DRPAUSE},
    {"IRPAUSE", TapState::IRPAUSE},
}};

std::optional<TapState> StableState(std::string_view name) {
  for (const StateName& s : kStableStates) {
    if (s.name == name) return s.state;
  }
  return std::nullopt;
}

// Words of a command after its keyword, up to the semicolon, which is a
// word of its own. At most 16 words are kept; more make the line unusable.
struct Words {
  static constexpr std::size_t kMax = 16;
  std::array<std::string_view, kMax> word{};
  std::size_t count = 0;
  bool too_many = false;
  bool terminated = false;        // a ';' was met
  bool after_terminator = false;  // something follows the ';'
};

// The ';' only sets terminated and is not stored. For "10 TCK; x" the words are "10" and "TCK",
// and after_terminator is set. "a;b" splits the same way, because a word also ends at ';'.
Words SplitWords(std::string_view text) {
  Words words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsSvfSpace(text[i])) {
      ++i;
      continue;
    }
    if (words.terminated) {
      words.after_terminator = true;
      break;
    }
    std::size_t end = i;
    if (text[i] == ';') {
      words.terminated = true;
      ++i;
      continue;
    }
    while (end < text.size() && !IsSvfSpace(text[end]) && text[end] != ';') ++end;
    // A 17th word sets too_many and stops the split.
    if (words.count == Words::kMax) {
      words.too_many = true;
      break;
    }
    words.word[words.count++] = text.substr(i, end - i);
    i = end;
  }
  return words;
}

// Text after the first word of the line (the keyword).
std::string_view AfterKeyword(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsSvfSpace(line[i])) ++i;
  while (i < line.size() && !IsSvfSpace(line[i])) ++i;
  return line.substr(i);
}

bool ParseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  // from_chars does not take a leading '+', so one is skipped. Trailing characters make the parse
  // fail, and isfinite rejects inf and nan. For example, "+2.5" gives 2.5, but "2.5x" fails.
  std::size_t skip = text[0] == '+' ? 1 : 0;
  const char* first = text.data() + skip;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && std::isfinite(value);
}

bool HoldsGrammarWord(const Words& words) {
  for (std::size_t i = 0; i < words.count; ++i) {
    if (words.word[i] == "SEC" || words.word[i] == "MAXIMUM" || words.word[i] == "ENDSTATE") return true;
  }
  return false;
}

std::optional<RunTestCommand> ParseRunTestGrammar(const Words& words) {
  if (words.too_many || words.after_terminator) return std::nullopt;
  RunTestCommand command;
  std::size_t i = 0;
  // Past the last word, at returns an empty view, which ParseNumber rejects and no keyword equals.
  // This lets the lookaheads below run without bounds checks.
  const auto at = [&](std::size_t k) { return k < words.count ? words.word[k] : std::string_view(); };
  if (auto state = StableState(at(i))) {
    command.state = state;
    ++i;
  }
  bool clocked = false;
  double number = 0.0;
  if (ParseNumber(at(i), number) && at(i + 1) == "TCK") {
    // A fractional or out-of-range count, such as "1.5 TCK", rejects the whole command rather than
    // being rounded.
    if (number < 0 || number > static_cast<double>(kMaxRunTestCount) || number != std::floor(number)) {
      return std::nullopt;
    }
    command.count = static_cast<std::int64_t>(number);
    clocked = true;
    i += 2;
  }
  if (ParseNumber(at(i), number) && at(i + 1) == "SEC") {
    if (number < 0) return std::nullopt;
    command.seconds = number;
    clocked = true;
    i += 2;
    double maximum = 0.0;
    if (at(i) == "MAXIMUM") {
      // The MAXIMUM value is checked but not stored in the command.
      if (!ParseNumber(at(i + 1), maximum) || at(i + 2) != "SEC" || maximum < 0) return std::nullopt;
      i += 3;
    }
  }
  if (at(i) == "ENDSTATE") {
    command.end_state = StableState(at(i + 1));
    if (!command.end_state) return std::nullopt;
    i += 2;
  }
  // At least one TCK or SEC clause is required, and every word must be used. For "IDLE 10 TCK
  // ENDSTATE DRPAUSE ;", the five words bring i to 5.
  if (!clocked || i != words.count) return std::nullopt;
  return command;
}

// One of the classic forms, read as the C library's scanning would, and
// accepted only when nothing else follows.
std::optional<RunTestCommand> ParseRunTestClassic(std::string_view line) {
  using Match = TextScanner::Match;
  {
    TextScanner scanner(line);
    std::int64_t count = 0;
    if (scanner.literal("RUNTEST") == Match::Ok && scanner.integer(count) == Match::Ok) {
      // The result of this match is not checked, so a bare count before the terminator also
      // reaches the rest test.
      scanner.literal(" TCK;");
      if (!IsOnlyTerminator(scanner.rest())) return std::nullopt;
      if (count < 0 || count > kMaxRunTestCount) return std::nullopt;
      RunTestCommand command;
      command.count = count;
      return command;
    }
  }
  // Each state name gets a fresh scanner. Only a Mismatch moves on to the next name; any other
  // result continues with this one.
  for (const char* name : {"IDLE", "DRPAUSE", "IRPAUSE"}) {
    TextScanner scanner(line);
    if (scanner.literal("RUNTEST ") == Match::Mismatch) continue;
    if (scanner.literal(name) == Match::Mismatch) continue;
    // The count is optional; without one no clock is given.
    std::int64_t count = 0;
    // Without a count, count stays 0, so the command is returned with no clocks.
    if (scanner.integer(count) == Match::Ok) scanner.literal(" TCK");
    if (!IsOnlyTerminator(scanner.rest())) return std::nullopt;
    if (count < 0 || count > kMaxRunTestCount) return std::nullopt;
    RunTestCommand command;
    command.state = StableState(name);
    command.count = count;
    return command;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunTestCommand> ParseRunTest(std::string_view line) {
  const Words words = SplitWords(AfterKeyword(line));
  // Any keyword-form word switches to the grammar parser, even if the line would also fit a
  // classic form.
  if (HoldsGrammarWord(words)) return ParseRunTestGrammar(words);
  return ParseRunTestClassic(line);
}

std::optional<TapState> ParseStateTarget(std::string_view line) {
  const Words words = SplitWords(AfterKeyword(line));
  if (words.count == 0 || words.too_many) return std::nullopt;
  // Only the last word counts. "STATE DRPAUSE IDLE;" yields IDLE, since the ';' is not a word.
  return StableState(words.word[words.count - 1]);
}

std::optional<TapState> ParseEndState(std::string_view line, bool instruction) {
  // Index 7 is the second letter of the state after a six-character keyword and one space. For
  // "ENDDR DRPAUSE;" line[7] is 'R', which gives DRPAUSE for data. "IDLE" gives 'D' and "RESET"
  // gives 'E'.
  constexpr std::size_t kLetterPosition = 7;
  if (line.size() <= kLetterPosition) return std::nullopt;
  switch (line[kLetterPosition]) {
    case 'R':
      return instruction ? TapState::IRPAUSE : TapState::DRPAUSE;
    case 'D':
      return TapState::IDLE;
    case 'E':
      return TapState::RESET;
    default:
      return std::nullopt;
  }
}

std::optional<FrequencyChoice> ChooseFrequency(std::string_view line) {
  // The default of 1 MHz is used when no number follows FREQUENCY.
  constexpr float kDefaultHz = 1000000.0F;
  constexpr float kBaseHz = 30000000.0F;
  FrequencyChoice choice;
  choice.requested_hz = kDefaultHz;
  TextScanner scanner(line);
  float requested = 0.0F;
  if (scanner.literal("FREQUENCY") == TextScanner::Match::Ok && scanner.real(requested) == TextScanner::Match::Ok) {
    choice.requested_hz = requested;
  }
  // This picks the first, and so fastest, 30 MHz / (d+1) that is not above the request. A 7 MHz
  // request skips 7.5 MHz at d=3 and takes 6 MHz at d=4. A request of 1 MHz gets d=29. A request
  // below about 457.8 Hz finds no divisor and returns nullopt.
  for (std::uint32_t d = 0; d <= 0xFFFF; ++d) {
    const float tck = kBaseHz / static_cast<float>(d + 1);
    if (choice.requested_hz >= tck) {
      choice.tck_hz = tck;
      choice.divisor = static_cast<std::uint16_t>(d);
      return choice;
    }
  }
  return std::nullopt;
}

}  // namespace marvolt
