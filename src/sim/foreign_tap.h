// A device of another make on the virtual chain: a TAP controller, an
// instruction register of 2 to 32 bits that captures ...01, and no behaviour
// beyond IEEE 1149.1's minimum. Every instruction selects BYPASS; reset
// selects the IDCODE register if the device has one. Enough for a scan to
// have to pass it, and for tests to see what it was sent.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/bit_register.h"
#include "sim/cpld_instructions.h"
#include "sim/jtag_target.h"
#include "sim/scan_log.h"

namespace marvolt::sim {

class ForeignTap final : public TapDevice {
 public:
  static constexpr int kMinIrLength = 2;
  static constexpr int kMaxIrLength = 32;
  static constexpr int kIdcodeBits = 32;

  // idcode empty: the device has no IDCODE register. irLength is clamped to
  // kMinIrLength .. kMaxIrLength.
  ForeignTap(std::optional<std::uint32_t> idcode, int irLength);

  bool ClockEdge(bool tms, bool tdi) override;
  void ClockEdges(std::uint64_t n, bool tms, bool tdi) override;
  TapState tap_state() const override { return state_; }
  int dr_length() const override { return drKind_ == DrKind::Idcode ? kIdcodeBits : 1; }

  std::optional<std::uint32_t> idcode() const { return idcode_; }
  int ir_length() const { return irLength_; }
  DrKind selected_register() const { return drKind_; }
  const ScanLog& scans() const { return scans_; }
  std::uint64_t tck_edges() const { return tckEdges_; }

 private:
  void OnEdgeIn(TapState state, bool tdi);
  void OnEnter(TapState state);
  void SelectAfterReset();

  std::optional<std::uint32_t> idcode_;
  int irLength_;
  TapState state_ = TapState::TestLogicReset;
  BitRegister ir_;
  BitRegister dr_;
  std::uint64_t irShifts_ = 0;
  std::uint64_t drShifts_ = 0;
  DrKind drKind_ = DrKind::Bypass;
  std::uint64_t tckEdges_ = 0;
  ScanLog scans_;
};

}  // namespace marvolt::sim
