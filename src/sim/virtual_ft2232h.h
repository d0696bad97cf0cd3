// A virtual FT2232H behind the D2XX-shaped port: an MPSSE command interpreter
// that clocks a JtagTarget and queues its answers as the chip would, returned
// through GetQueueStatus and Read.
//
// It checks what a real chip needs: the MPSSE switched on by SetBitMode(...,
// 0x02) before commands arrive, TCK, TDI and TMS driven as outputs (TCK idle
// low) and TDO left an input, valid command operands, no more pending answers
// than the chip's receive buffer holds. A stream that would not work on the
// real chip is recorded in host_errors(). Commands may be split across Write
// calls anywhere; partial commands wait for their remaining bytes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "jtag/ftdi_port.h"
#include "sim/issue_log.h"
#include "sim/jtag_target.h"

namespace marvolt::sim {

// Faults of the cable itself (see SimOptions for the user's spelling).
struct CableFaults {
  bool noCable = false;  // the device list is empty
  bool noSync = false;   // the MPSSE never answers anything
  // Write calls are counted from the first one after the synchronisation
  // probe (the single bad-command byte the engine writes during the open):
  // that one is write 1. From write N on every Write call fails with
  // kFtIoError and takes nothing; the cable stays gone for later opens. 0: never.
  std::uint64_t unplugAtWrite = 0;
  // A read-back is a Read call that delivers answers of TDO-reading commands
  // (0x39, 0x3B, 0x6B); the synchronisation answer is not one. Read-backs
  // 1 .. N-1 are served; from the N-th on those answers never arrive. 0: never.
  std::uint64_t silentFromReadBack = 0;
  // Total TCK cycles delivered to the target; later clocks are dropped (TDO
  // reads 1) and recorded once as a host-side error. 0: unlimited.
  std::uint64_t tckBudget = 0;
};

struct CableFigures {
  std::uint64_t tckCycles = 0;
  std::uint64_t tckTicks = 0;  // TCK time in 60 MHz master ticks
  // TCK cycles per period (master ticks), in the order the periods were first used.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cyclesByPeriod;
  std::uint64_t writeCalls = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t readCalls = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t readBacks = 0;  // Read calls that returned bytes (each waits for the latency timer)
  std::uint64_t queueStatusPolls = 0;
  std::uint64_t badCommands = 0;
};

class VirtualFt2232h final : public FtdiPort {
 public:
  // Receive buffer of the chip's MPSSE port; more pending answers would stall it.
  static constexpr std::size_t kReceiveBufferSize = 4096;
  static constexpr std::uint32_t kPortCount = 2;  // an FT2232H has two ports

  // target may be null: nothing on the chain, TDO pulled up to 1.
  explicit VirtualFt2232h(JtagTarget* target, CableFaults faults = {});

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override;
  FtStatus Open(int index) override;
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override;
  FtStatus ResetDevice() override;
  FtStatus GetQueueStatus(std::uint32_t& waiting) override;
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override;
  FtStatus SetUSBParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) override;
  FtStatus SetChars(std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                    std::uint8_t errorEnable) override;
  FtStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  FtStatus SetLatencyTimer(std::uint8_t ms) override;
  FtStatus SetBitMode(std::uint8_t mask, std::uint8_t mode) override;
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override;
  FtStatus Close() override;

  const CableFigures& figures() const { return figures_; }
  const IssueLog& host_errors() const { return hostErrors_; }
  bool is_open() const { return open_; }
  bool mpsse_enabled() const { return mode_ == kMpsseMode; }
  std::uint16_t divisor() const { return divisor_; }
  bool divide_by_5() const { return divideBy5_; }
  std::uint64_t tck_period_ticks() const { return periodTicks_; }
  std::uint8_t latency_ms() const { return latencyMs_; }

 private:
  static constexpr std::uint8_t kMpsseMode = 0x02;

  void ResetMpsse();
  void Feed(const std::uint8_t* data, std::size_t count, bool probe);
  std::size_t CommandLength(const std::uint8_t* data, std::size_t available) const;
  void Execute(const std::uint8_t* command, bool probe);
  void ShiftBytes(const std::uint8_t* data, std::size_t count, bool readTdo);
  void ShiftBits(std::uint8_t data, int bits, bool readTdo);
  void ShiftTms(std::uint8_t data, int clocks, bool readTdo);
  void Clocks(std::uint64_t count);
  bool Edge(bool tms, bool tdi);
  std::uint64_t BudgetLeft() const;  // with a budget set
  std::uint64_t TakeBudget(std::uint64_t wanted);
  bool PinsReady();
  void UpdatePeriod();
  void AddCycles(std::uint64_t cycles);
  void Answer(std::uint8_t byte, bool tdoAnswer);

  JtagTarget* target_;
  CableFaults faults_;
  bool open_ = false;
  bool unplugged_ = false;
  bool probeSeen_ = false;
  std::uint64_t writesAfterProbe_ = 0;
  std::uint64_t tdoReadBacks_ = 0;
  std::uint8_t mode_ = 0;
  std::uint8_t latencyMs_ = 16;
  // MPSSE state.
  std::uint8_t lowValue_ = 0;
  std::uint8_t lowDirection_ = 0;
  std::uint8_t highValue_ = 0;
  std::uint8_t highDirection_ = 0;
  bool tms_ = false;
  bool tdi_ = false;
  bool loopback_ = false;
  bool adaptive_ = false;
  bool divideBy5_ = true;
  std::uint16_t divisor_ = 0;
  std::uint64_t periodTicks_ = 0;
  bool pinsChecked_ = false;
  bool pinsOk_ = false;
  bool budgetReported_ = false;
  bool overflowReported_ = false;
  std::uint64_t cyclesInCommand_ = 0;
  std::vector<std::uint8_t> pending_;  // an unfinished command
  // Answers waiting to be read; bit 8 marks answers of TDO-reading commands.
  std::vector<std::uint16_t> rx_;
  std::size_t rxHead_ = 0;
  CableFigures figures_;
  IssueLog hostErrors_;
};

}  // namespace marvolt::sim
