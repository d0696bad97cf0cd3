// The two families' ISP logic behind VirtualCpld: registers, control and
// status codes, addresses, erase / program / read. Private to src/sim. The
// rules and defaults cited are those of docs/virtual-cpld.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/virtual_cpld.h"

namespace marvolt::sim {

// XC9500XL: word-wide registers (one byte per function block), whole rows
// programmed from a row buffer, erased = 0.
class XlCpld final : public VirtualCpld {
 public:
  XlCpld(const SimDevice& device, const CpldSettings& settings);

  // Control in: 3 starts an operation, 1 (and 0, default 2) only loads.
  static constexpr std::uint64_t kTrigger = 3;
  // Status out.
  static constexpr std::uint64_t kStatusOk = 1;
  static constexpr std::uint64_t kStatusRefused = 0;     // write-protected
  static constexpr std::uint64_t kStatusEraseCut = 2;    // erase running or interrupted
  static constexpr std::uint64_t kStatusProgramCut = 3;  // program running or interrupted
  static constexpr std::uint64_t kStatusNotBlank = 3;    // blank check found a programmed fuse
  static constexpr std::uint32_t kOverrideAddress = 0xaa55;

  struct Word {
    int row;
    int column;
  };
  // Address bits 0-2 column mod 5, 3-4 column div 5, 5-11 row; FB bits ignored.
  static std::optional<Word> DecodeAddress(std::uint32_t address);

 private:
  void CaptureIsp(DrKind kind, BitRegister& reg) override;
  void UpdateIsp(DrKind kind, const BitRegister& reg) override;
  void Complete(const PendingOp& op) override;
  bool Interrupt(const PendingOp& op) override;
  void LatchProtectFromFuses() override;
  std::uint32_t Usercode() const override;
  bool HasInstruction(const InstructionInfo& info) const override { return info.onXl; }
  DrKind RegisterOf(const InstructionInfo& info) const override { return info.xlRegister; }
  int IspRegisterLength(DrKind kind) const override;
  void ResetIspState() override;

  int width() const { return XlWordWidth(device()); }
  int blocks() const { return device().blockCount; }
  void ReadDataField(const BitRegister& reg, int pos);
  void StoreInRowBuffer(std::uint32_t address);
  void StartProgram(std::uint32_t address);
  void StartRead(std::uint32_t address);
  void StartErase(std::uint32_t address);
  void StartBlankCheck();
  std::vector<std::uint8_t> ReadWord(std::uint32_t address) const;
  bool EraseWouldChange(int block) const;
  bool ProgramWouldChange(int row) const;
  std::uint32_t NextAddress(std::uint32_t address) const;

  std::uint64_t status_ = kStatusOk;
  bool slowStatus_ = false;  // the next status read says "not completed"
  std::uint32_t address_ = 0;
  std::vector<std::uint8_t> data_;       // the data field: one byte per block
  std::vector<std::uint8_t> rowBuffer_;  // 15 columns x blocks
  std::uint16_t columnsLoaded_ = 0;      // columns stored since the last row program
  std::uint64_t ispEnable_ = 0;
};

// 5 V XC9500: byte-wide registers, self-timed byte programs with a
// self-verify, erased = 1.
class Xc9500Cpld final : public VirtualCpld {
 public:
  Xc9500Cpld(const SimDevice& device, const CpldSettings& settings);

  static constexpr std::uint64_t kTrigger = 2;  // 3 is neutral
  static constexpr std::uint64_t kStatusOk = 3;
  static constexpr std::uint64_t kStatusProgramFailed = 1;  // self-verify failed or interrupted
  static constexpr std::uint64_t kStatusEraseCut = 0;       // erase running or interrupted
  static constexpr std::uint64_t kStatusRefused = 2;        // write-protected; FVFY error
  static constexpr std::uint32_t kOverrideAddress = 0x1aa55;
  static constexpr std::uint64_t kEraseUs = 1300000;  // per bulk erase step

  struct Byte {
    int block;
    bool uim;
    int subarea;  // interconnect subarea, uim only
    int row;
    int column;
  };
  // Bits 13-16 block, 12 area; main: 5-11 row, 0-4 column code; interconnect:
  // 8-11 subarea, 3-7 row, 0-2 column.
  std::optional<Byte> DecodeAddress(std::uint32_t address) const;

 private:
  void CaptureIsp(DrKind kind, BitRegister& reg) override;
  void UpdateIsp(DrKind kind, const BitRegister& reg) override;
  void Complete(const PendingOp& op) override;
  bool Interrupt(const PendingOp& op) override;
  void LatchProtectFromFuses() override;
  std::uint32_t Usercode() const override;
  bool HasInstruction(const InstructionInfo& info) const override;
  DrKind RegisterOf(const InstructionInfo& info) const override { return info.xc9500Register; }
  int IspRegisterLength(DrKind kind) const override;
  void ResetIspState() override;

  int blocks() const { return device().blockCount; }
  std::size_t CellOf(const Byte& byte) const;
  void StartProgram(std::uint32_t address, std::uint8_t data);
  void StartRead(std::uint32_t address);
  void StartErase(std::uint32_t address, bool wholeDevice);
  std::uint8_t ProgrammedValue(std::size_t cell, std::uint8_t data) const;
  bool EraseWouldChange(const PendingOp& op) const;
  void EraseArea(const PendingOp& op);
  std::uint32_t NextAddress(std::uint32_t address) const;

  std::uint64_t status_ = kStatusOk;
  std::uint32_t address_ = 0;
  std::uint8_t data_ = 0;
};

}  // namespace marvolt::sim
