#include "control/chain_integrity.h"

#include <algorithm>

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// Ones enough for any chain the read can measure: every instruction register
// keeps the last bits shifted in, so even a chain the read got wrong ends up
// in BYPASS.
constexpr std::size_t kBypassIrBits = 1024;
// Wrong bits named in the report; the count says how many there were.
constexpr std::size_t kBitsNamed = 16;

unsigned long long Count(std::uint64_t n) { return static_cast<unsigned long long>(n); }

}  // namespace

BitVector PatternSource::Next(std::size_t bits) {
  BitVector pattern(bits);
  for (std::size_t i = 0; i < bits; i += 64) {
    // xorshift64*: enough for a test pattern, and no state beyond this one.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t word = state_ * 0x2545f4914f6cdd1dULL;
    const auto count = static_cast<unsigned>(std::min<std::size_t>(64, bits - i));
    pattern.set_field(i, count, count == 64 ? word : word & ((std::uint64_t{1} << count) - 1));
  }
  return pattern;
}

void IntegrityTotals::Add(const RoundErrors& round) {
  ++rounds;
  const std::uint64_t wrong = round.count();
  if (wrong == 0) return;
  errors += wrong;
  ++failedRounds;
  if (!firstFailedRound) {
    firstFailedRound = rounds;
    firstFailure = round;
  }
}

RoundErrors CheckChainRound(JtagCable& engine, const Chain& reference, PatternSource& patterns, bool reread) {
  RoundErrors errors;
  if (reread) {
    const Chain chain = ReadChain(engine);
    if (chain.state == Chain::State::CableFailed) {
      errors.cableFailed = true;
      return errors;
    }
    errors.chainDiffers = !ReadsAlike(chain, reference);
  }
  ClearPosition(engine);
  engine.set_end_ir_state(TapState::IDLE);
  engine.set_end_dr_state(TapState::IDLE);
  engine.reset_tap();

  // All ones in every instruction register is BYPASS.
  Scan instruction;
  instruction.length = kBypassIrBits;
  instruction.tdi.assign(instruction.length, true);

  // Each BYPASS register captures 0 and then passes the pattern on one
  // clock later: the pattern comes out after as many zeros as devices.
  const std::size_t delay = reference.devices.size();
  const BitVector pattern = patterns.Next(kIntegrityPatternBits);
  Scan data;
  data.length = kIntegrityPatternBits + delay;
  data.tdi.assign(data.length);
  data.tdi.copy_from(pattern, 0, kIntegrityPatternBits, 0);
  data.capture = true;

  BitVector came;
  engine.set_capture_handler([&came](std::uint32_t, const BitVector& bits) { came = bits; });
  const bool done = engine.execute_ir(instruction) && engine.execute_sdr(data) && engine.read_back_and_compare(true);
  engine.set_capture_handler(nullptr);
  engine.reset_tap();
  if (!done || came.size() != data.length) {
    errors.cableFailed = true;
    return errors;
  }
  for (std::size_t i = 0; i < kIntegrityPatternBits; ++i) {
    if (came.bit(delay + i) != pattern.bit(i)) errors.bits.push_back(i);
  }
  return errors;
}

std::string FormatIntegrityTotals(const IntegrityTotals& totals) {
  std::string text = Format(TrN("%llu round", "%llu rounds", totals.rounds), Count(totals.rounds)) + ", " +
                     Format(TrN("%llu error", "%llu errors", totals.errors), Count(totals.errors));
  if (totals.failedRounds > 0) {
    text +=
        Format(TrN(" (%llu round failed)", " (%llu rounds failed)", totals.failedRounds), Count(totals.failedRounds));
  }
  return text;
}

std::string FormatIntegrity(const IntegrityTotals& totals) {
  std::string text;
  if (totals.firstFailedRound) {
    const RoundErrors& first = totals.firstFailure;
    const unsigned long long round = Count(*totals.firstFailedRound);
    if (first.chainDiffers) {
      text += Format(Tr("round %llu failed: the chain read differs from the first round's\n"), round);
    }
    if (!first.bits.empty()) {
      std::string named;
      for (std::size_t i = 0; i < first.bits.size() && i < kBitsNamed; ++i) {
        named += (i == 0 ? "" : ", ") + std::to_string(first.bits[i]);
      }
      if (first.bits.size() > kBitsNamed) named += ", ...";
      text += Format(TrN("round %llu failed: %zu of the %zu pattern bits came back wrong through BYPASS: bit %s\n",
                         "round %llu failed: %zu of the %zu pattern bits came back wrong through BYPASS: bits %s\n",
                         first.bits.size()),
                     round, first.bits.size(), kIntegrityPatternBits, named.c_str());
    }
  }
  return text + FormatIntegrityTotals(totals) + "\n";
}

}  // namespace marvolt
