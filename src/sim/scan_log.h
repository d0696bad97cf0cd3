// What a device on the virtual chain received: a bounded list of its last
// completed scans (the IR value loaded at Update-IR; the register, the bits
// shifted and the value latched at Update-DR) and exact counts of all of
// them, so that tests can check each device of a chain on its own.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/bit_register.h"
#include "sim/cpld_instructions.h"

namespace marvolt::sim {

struct ScanRecord {
  enum class Kind : std::uint8_t { Ir, Dr };

  Kind kind = Kind::Ir;
  DrKind reg = DrKind::Bypass;                                   // DR scans: the register that took the scan
  std::uint64_t shifted = 0;                                     // bits shifted between Capture and Update
  int length = 0;                                                // bits latched: the register's own length
  std::array<std::uint64_t, BitRegister::kMaxBits / 64> bits{};  // bit 0 first

  // Bits pos .. pos + count - 1 of the latched value (count up to 64).
  std::uint64_t Field(int pos, int count) const;
  bool bit(int index) const { return (bits[static_cast<std::size_t>(index / 64)] >> (index % 64)) & 1u; }
  // The first 64 latched bits: the whole value of an IR or a short register.
  std::uint64_t value() const { return Field(0, 64); }
};

class ScanLog {
 public:
  static constexpr std::size_t kKeptScans = 256;

  void AddIr(std::uint64_t shifted, const BitRegister& ir) { Add(ScanRecord::Kind::Ir, DrKind::Bypass, shifted, ir); }
  void AddDr(DrKind reg, std::uint64_t shifted, const BitRegister& dr) { Add(ScanRecord::Kind::Dr, reg, shifted, dr); }

  // The last kKeptScans scans, oldest first.
  const std::deque<ScanRecord>& records() const { return records_; }
  std::uint64_t ir_scans() const { return irScans_; }
  std::uint64_t dr_scans() const { return drScans_; }
  // The IR values among the kept records, oldest first.
  std::vector<std::uint64_t> IrValues() const;

 private:
  void Add(ScanRecord::Kind kind, DrKind reg, std::uint64_t shifted, const BitRegister& value);

  std::deque<ScanRecord> records_;
  std::uint64_t irScans_ = 0;
  std::uint64_t drScans_ = 0;
};

}  // namespace marvolt::sim
