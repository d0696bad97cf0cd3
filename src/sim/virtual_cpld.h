// A virtual XC9500 / XC9500XL CPLD on the JTAG pins: TAP controller,
// instruction and data registers, ISP mode, erase / program / verify with the
// one-way rule, operations timed by TCK edges in Run-Test/Idle, protect
// latches. docs/virtual-cpld.md describes its behaviour: the device rules it
// follows and the defaults it picks where the public documents say nothing;
// the code cites them where they apply ("rule 16", "default 12").
//
// Problems a script causes on the device side (an ISP register scanned with
// the wrong length, an ISP instruction outside ISP mode, a fuse-changing
// operation cut short, ...) are recorded in errors(); silicon would not report
// them, but a run that causes one cannot be trusted. Every completed scan is
// recorded in scans().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/bit_register.h"
#include "sim/cpld_instructions.h"
#include "sim/cpld_settings.h"
#include "sim/fuse_array.h"
#include "sim/issue_log.h"
#include "sim/jtag_target.h"
#include "sim/scan_log.h"
#include "sim/sim_device.h"
#include "sim/tap_controller.h"

namespace marvolt::sim {

struct CpldCounters {
  std::uint64_t erases = 0;    // completed erase operations
  std::uint64_t programs = 0;  // completed row (XL) or byte (XC9500) programs
  std::uint64_t reads = 0;     // completed verify reads
  std::uint64_t tckEdges = 0;  // every rising TCK edge the device saw
};

// An operation waiting for its time in Run-Test/Idle.
struct PendingOp {
  enum class Kind : std::uint8_t { None, IspEnter, IspExit, Erase, ProgramRow, ProgramByte, Read, BlankCheck };
  Kind kind = Kind::None;
  std::uint32_t address = 0;
  std::uint8_t data = 0;  // XC9500 byte to program
  int block = -1;         // erase: -1 for every function block
  bool uimArea = false;   // XC9500 erase: interconnect areas instead of main areas
  std::uint64_t minEdges = 0;
  std::uint64_t minTicks = 0;  // 60 MHz master ticks
  std::uint64_t edges = 0;
  std::uint64_t ticks = 0;
};

class VirtualCpld : public TapDevice {
 public:
  static std::unique_ptr<VirtualCpld> Create(const SimDevice& device, const CpldSettings& settings = {});
  ~VirtualCpld() override = default;

  bool ClockEdge(bool tms, bool tdi) final;
  void ClockEdges(std::uint64_t n, bool tms, bool tdi) final;
  void SetTckPeriod(std::uint64_t masterTicks) final;

  const SimDevice& device() const { return *device_; }
  int revision() const { return revision_; }
  std::uint32_t idcode() const { return idcode_; }
  TapState tap_state() const final { return state_; }
  int dr_length() const final { return DrLength(drKind_); }
  void SetChainDrPadding(std::uint64_t bits) final { chainDrPadding_ = bits; }
  std::uint8_t instruction_opcode() const { return opcode_; }
  bool isp_mode() const { return ispMode_; }
  bool write_protect_latched() const { return writeProtect_; }
  bool read_protect_latched() const { return readProtect_; }
  bool override_given() const { return override_; }
  const PendingOp& pending() const { return op_; }

  const IssueLog& errors() const { return errors_; }
  const IssueLog& warnings() const { return warnings_; }
  const CpldCounters& counters() const { return counters_; }
  const ScanLog& scans() const { return scans_; }

  const FuseArray& fuses() const { return fuses_; }
  FuseArray& fuses() { return fuses_; }
  std::vector<std::uint8_t> JedFuses() const { return fuses_.ToJed(); }
  void LoadJedFuses(std::span<const std::uint8_t> jed) { fuses_.FromJed(jed); }

  // Power cycle: TAP and IR reset, ISP mode off, override cleared, protect
  // latches loaded from the fuses (also done at creation). Fuses stay.
  void PowerUp();

 protected:
  VirtualCpld(const SimDevice& device, const CpldSettings& settings);

  // Family hooks.
  virtual void CaptureIsp(DrKind kind, BitRegister& reg) = 0;
  virtual void UpdateIsp(DrKind kind, const BitRegister& reg) = 0;
  virtual void Complete(const PendingOp& op) = 0;
  // Sets the "not completed" status; returns true when the operation would
  // have changed fuses, which makes the cut a device-side error.
  virtual bool Interrupt(const PendingOp& op) = 0;
  virtual void LatchProtectFromFuses() = 0;
  virtual std::uint32_t Usercode() const = 0;
  virtual bool HasInstruction(const InstructionInfo& info) const = 0;
  virtual DrKind RegisterOf(const InstructionInfo& info) const = 0;
  virtual int IspRegisterLength(DrKind kind) const = 0;
  virtual void ResetIspState() = 0;

  // Services for the families.
  void Arm(const PendingOp& op);
  void DeviceError(std::string text) { errors_.Add(std::move(text)); }
  void DeviceWarning(std::string text) { warnings_.Add(std::move(text)); }
  Instruction current_instruction() const { return instruction_; }
  bool write_protect_active() const { return writeProtect_ && !override_; }
  static std::uint64_t MicrosecondsToTicks(std::uint64_t us) { return us * kMasterTicksPerUs; }

  FuseArray fuses_;
  bool override_ = false;
  bool writeProtect_ = false;
  bool readProtect_ = false;
  CpldCounters counters_;
  // Cells of the slow fuses whose row program has not yet been slow.
  std::vector<std::size_t> slowCells_;

 private:
  bool TdoLevel() const;
  void OnEdgeIn(TapState state, bool tdi);
  void OnEnter(TapState state);
  void IdleEdges(std::uint64_t n);
  void CompleteOp();
  void InterruptOp();
  void SelectInstruction(std::uint8_t opcode);
  void CaptureDr();
  void UpdateDr();
  void UpdateIr();
  int DrLength(DrKind kind) const;
  void CheckClockRate();

  const SimDevice* device_;
  int revision_;
  std::uint32_t idcode_;
  TapState state_ = TapState::TestLogicReset;
  BitRegister ir_;
  BitRegister dr_;
  std::uint64_t irShifts_ = 0;
  std::uint64_t drShifts_ = 0;
  std::uint64_t chainDrPadding_ = 0;  // bits of the other devices in this DR scan
  std::uint8_t opcode_ = kIdcodeOpcode;
  Instruction instruction_ = Instruction::Idcode;
  DrKind drKind_ = DrKind::Idcode;
  bool ispMode_ = false;
  PendingOp op_;
  std::uint64_t tckPeriod_ = 60;  // 1 MHz until told otherwise
  bool rateChecked_ = true;
  IssueLog errors_;
  IssueLog warnings_;
  ScanLog scans_;
};

}  // namespace marvolt::sim
