// Recording of completed scans.
#include "sim/scan_log.h"

namespace marvolt::sim {

std::uint64_t ScanRecord::Field(int pos, int count) const {
  if (pos >= length || count <= 0) return 0;
  if (count > length - pos) count = length - pos;
  if (count > 64) count = 64;
  const auto word = static_cast<std::size_t>(pos / 64);
  const int shift = pos % 64;
  std::uint64_t value = bits[word] >> shift;
  if (shift != 0 && word + 1 < bits.size()) value |= bits[word + 1] << (64 - shift);
  return count == 64 ? value : value & ((std::uint64_t{1} << count) - 1);
}

std::vector<std::uint64_t> ScanLog::IrValues() const {
  std::vector<std::uint64_t> values;
  for (const ScanRecord& record : records_) {
    if (record.kind == ScanRecord::Kind::Ir) values.push_back(record.value());
  }
  return values;
}

void ScanLog::Add(ScanRecord::Kind kind, DrKind reg, std::uint64_t shifted, const BitRegister& value) {
  ++(kind == ScanRecord::Kind::Ir ? irScans_ : drScans_);
  if (records_.size() == kKeptScans) records_.pop_front();
  ScanRecord& record = records_.emplace_back();
  record.kind = kind;
  record.reg = reg;
  record.shifted = shifted;
  record.length = value.length();
  for (int pos = 0; pos < record.length; pos += 64) {
    const int count = record.length - pos < 64 ? record.length - pos : 64;
    record.bits[static_cast<std::size_t>(pos / 64)] = value.Field(pos, count);
  }
}

}  // namespace marvolt::sim
