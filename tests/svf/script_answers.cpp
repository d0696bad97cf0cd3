#include "svf/script_answers.h"

#include <sstream>
#include <stdexcept>

namespace marvolt::testing {

namespace {

// Where the MPSSE puts scan bit `bit` of a `bits`-long scan: answer byte and
// bit within it. Whole bytes come first (bits 0 .. 8W-1, W = (bits-1)/8), then
// the s = (bits-1) mod 8 bits of the last partial byte in the top of one
// byte, then the last bit alone in bit 7.
std::pair<std::size_t, int> Place(std::uint32_t bits, std::uint32_t bit) {
  const std::uint32_t whole = (bits - 1) / 8;
  const std::uint32_t partial = (bits - 1) % 8;
  if (bit < whole * 8) return {bit / 8, static_cast<int>(bit % 8)};
  if (bit < bits - 1) return {whole, static_cast<int>(8 - partial + (bit - whole * 8))};
  return {whole + (partial > 0 ? 1 : 0), 7};
}

std::size_t AnswerBytes(std::uint32_t bits) { return (bits - 1) / 8 + ((bits - 1) % 8 > 0 ? 1 : 0) + 1; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace

std::vector<ScanAnswer> ExpectedAnswers(const std::string& script) {
  std::vector<ScanAnswer> answers;
  std::istringstream in(script);
  std::string line;
  std::uint32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("SDR ", 0) != 0) continue;
    const std::size_t tdo = line.find(" TDO (");
    if (tdo == std::string::npos) continue;
    const auto bits = static_cast<std::uint32_t>(std::stoul(line.substr(4)));
    const std::size_t start = tdo + 6;
    const std::string hex = line.substr(start, line.find(')', start) - start);
    ScanAnswer answer{number, bits, std::vector<std::uint8_t>(AnswerBytes(bits), 0)};
    for (std::uint32_t bit = 0; bit < bits && bit / 4 < hex.size(); ++bit) {
      const int digit = HexDigit(hex[hex.size() - 1 - bit / 4]);
      if ((digit >> (bit % 4)) & 1) {
        const auto [byte, at] = Place(bits, bit);
        answer.bytes[byte] = static_cast<std::uint8_t>(answer.bytes[byte] | 1 << at);
      }
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}

void FlipAnswerBit(ScanAnswer& answer, std::uint32_t bit) {
  if (bit >= answer.bits) throw std::out_of_range("bit beyond the scan");
  const auto [byte, at] = Place(answer.bits, bit);
  answer.bytes[byte] = static_cast<std::uint8_t>(answer.bytes[byte] ^ (1 << at));
}

std::vector<std::uint8_t> Flatten(const std::vector<ScanAnswer>& answers) {
  std::vector<std::uint8_t> all;
  for (const ScanAnswer& a : answers) all.insert(all.end(), a.bytes.begin(), a.bytes.end());
  return all;
}

}  // namespace marvolt::testing
