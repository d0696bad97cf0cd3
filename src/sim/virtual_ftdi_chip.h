// A virtual FTDI MPSSE chip (FT2232H, FT4232H or FT232H) behind the
// D2XX-shaped port: an MPSSE command interpreter that clocks a JtagTarget and
// queues its answers as the chip would, returned through GetQueueStatus and
// Read.
//
// It checks what a real chip needs: the MPSSE switched on by SetBitMode(...,
// 0x02) before commands arrive, TCK, TDI and TMS driven as outputs (TCK idle
// low) and TDO left an input, valid command operands. A stream that would not
// work on the real chip is recorded in host_errors(). Commands may be split
// across Write calls anywhere; partial commands wait for their remaining
// bytes. A command whose answers would overflow the chip's receive buffer
// stalls the MPSSE, as on silicon: the write carrying it times out and the
// port stays dead until it is opened again.
//
// It also keeps what the time estimate needs: USB packets written, and for
// each read whether its answers waited for the latency timer or had been
// pushed out by a send-immediate command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jtag/ftdi_port.h"
#include "sim/ftdi_chips.h"
#include "sim/issue_log.h"
#include "sim/jtag_target.h"
#include "sim/virtual_boards.h"

namespace marvolt::sim {

// Faults of the cable itself (see SimOptions for the user's spelling).
struct CableFaults {
  bool noCable = false;  // the device list is empty
  bool noSync = false;   // the MPSSE never answers anything
  // Write calls are counted from the first one after the synchronisation
  // probe (the single bad-command byte the engine writes during the open):
  // that one is write 1. From write N on every Write, Read and queue poll
  // fails with kFtDeviceGone and moves nothing, as libusb's "no device" of a
  // cable pulled out; the cable stays gone for later opens. 0: never.
  std::uint64_t unplugAtWrite = 0;
  // A read-back is a Read call that delivers answers of TDO-reading commands
  // (0x39, 0x3B, 0x6B); the synchronisation answer is not one. Read-backs
  // 1 .. N-1 are served; from the N-th on those answers never arrive. 0: never.
  std::uint64_t silentFromReadBack = 0;
  // Total TCK cycles delivered to the target; later clocks are dropped (TDO
  // reads 1) and recorded once as a host-side error. 0: unlimited.
  std::uint64_t tckBudget = 0;
  // At write N (counted as for unplugAtWrite, but on through every later
  // opening of the cable, its probes included) onInterrupt is called once with
  // interruptSignal, after the write went through; the owner decides what a
  // signal means. 0: never.
  std::uint64_t interruptAtWrite = 0;
  int interruptSignal = 0;
  std::function<void(int signalNumber)> onInterrupt{};
  // Each TDO bit of a TDO-reading command's answer flips with this
  // probability, drawn from the chip's own generator, seeded alike on every
  // run; the MPSSE's own answers (the bad-command echo) never do. 0: none.
  double tdoNoise = 0;
};

struct CableFigures {
  std::uint64_t tckCycles = 0;
  std::uint64_t tckTicks = 0;  // TCK time in 60 MHz master ticks
  // TCK cycles per period (master ticks), in the order the periods were first used.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cyclesByPeriod;
  std::uint64_t writeCalls = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t writePackets = 0;  // started 512-byte USB packets, summed over the Write calls
  std::uint64_t readCalls = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t readBacks = 0;  // Read calls that returned bytes
  // Of the read-backs: those whose last byte waited for the latency timer,
  // and those whose last byte a send-immediate command had pushed out.
  std::uint64_t readBacksWaited = 0;
  std::uint64_t readBacksSentAtOnce = 0;
  std::uint64_t latencyWaitMs = 0;          // latency timer summed over the waited read-backs
  std::uint64_t readPacketsSentAtOnce = 0;  // started 510-byte packets of the others
  std::uint64_t queueStatusPolls = 0;
  std::uint64_t badCommands = 0;
};

class VirtualFtdiChip final : public FtdiPort {
 public:
  // Bytes of one hi-speed bulk packet the host sends, and answer bytes in
  // one packet the chip sends back (two of its 512 bytes are modem status).
  static constexpr std::uint64_t kWritePacketBytes = 512;
  static constexpr std::uint64_t kReadPacketAnswers = 510;

  // target may be null: nothing on the chain, TDO pulled up to 1.
  // With a board, the chip presents that cable: its ids and product string,
  // any MPSSE port may be opened, and the chain sees JTAG only through the
  // board's port while its pins are set as the board needs.
  explicit VirtualFtdiChip(JtagTarget* target, CableFaults faults = {}, SimChip chip = SimChip::Ft2232h,
                           const VirtualBoard* board = nullptr);

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override;
  FtStatus Open(int index) override;
  FtStatus GetPortDetail(int index, FtPortDetail& detail) override;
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

  const FtdiChipInfo& chip() const { return *chip_; }
  const VirtualBoard* board() const { return board_; }
  // The USB product string, and the description D2XX gives port `port`.
  std::string product() const;
  std::string portDescription(std::uint32_t port) const;
  const CableFigures& figures() const { return figures_; }
  const IssueLog& host_errors() const { return hostErrors_; }
  bool is_open() const { return open_; }
  bool stalled() const { return stalled_; }
  void SetInterruptHook(std::function<void(int signalNumber)> hook) { faults_.onInterrupt = std::move(hook); }
  // The chip's USB serial with `number` in place of its 0001: one of several
  // virtual cables tells itself from the others by it.
  void SetSerialNumber(unsigned number);
  const std::string& serial() const { return serial_; }
  bool mpsse_enabled() const { return mode_ == kMpsseMode; }
  std::uint16_t divisor() const { return divisor_; }
  bool divide_by_5() const { return divideBy5_; }
  std::uint64_t tck_period_ticks() const { return periodTicks_; }
  std::uint8_t latency_ms() const { return latencyMs_; }

 private:
  static constexpr std::uint8_t kMpsseMode = 0x02;

  void ResetMpsse();
  void ClearAnswers();
  FtStatus TakeWrite(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written);
  // Executes what is complete; returns how many of the new bytes were taken.
  std::size_t Feed(const std::uint8_t* data, std::size_t count, bool probe);
  std::size_t CommandLength(const std::uint8_t* data, std::size_t available) const;
  std::uint64_t AnswersOf(const std::uint8_t* command) const;
  bool Queues(bool tdoAnswer) const;
  void Execute(const std::uint8_t* command, bool probe);
  void ShiftBytes(const std::uint8_t* data, std::size_t count, bool readTdo);
  void ShiftBits(std::uint8_t data, int bits, bool readTdo);
  void ShiftTms(std::uint8_t data, int clocks, bool readTdo);
  void Clocks(std::uint64_t count);
  bool Edge(bool tms, bool tdi);
  std::uint64_t BudgetLeft() const;  // with a budget set
  std::uint64_t TakeBudget(std::uint64_t wanted);
  bool PinsReady();
  // The board passes JTAG from the port opened to the chain.
  bool BoardPasses() const;
  bool Drives(std::uint8_t pin, bool level) const;
  void UpdatePeriod();
  void AddCycles(std::uint64_t cycles);
  void Answer(std::uint8_t byte, bool tdoAnswer);
  std::uint8_t Noisy(std::uint8_t byte);

  JtagTarget* target_;
  CableFaults faults_;
  const FtdiChipInfo* chip_;
  const VirtualBoard* board_;
  std::string serial_;
  std::uint32_t openPort_ = 0;
  bool open_ = false;
  bool unplugged_ = false;
  bool stalled_ = false;
  bool probeSeen_ = false;
  bool interrupted_ = false;
  std::uint64_t writesAfterProbe_ = 0;
  // For the interrupt: a signal comes at a moment of the whole command,
  // which may open the cable more than once.
  bool anyProbeSeen_ = false;
  std::uint64_t writesAfterFirstProbe_ = 0;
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
  std::uint64_t cyclesInCommand_ = 0;
  std::vector<std::uint8_t> pending_;  // an unfinished command
  // Answers waiting to be read; bit 8 marks answers of TDO-reading commands.
  std::vector<std::uint16_t> rx_;
  std::size_t rxHead_ = 0;
  // Answers numbered from the first ever queued: those handed out (or
  // purged) so far, and those a send-immediate has pushed towards the host.
  std::uint64_t answersGone_ = 0;
  std::uint64_t answersSentAtOnce_ = 0;
  CableFigures figures_;
  IssueLog hostErrors_;
  std::uint64_t noiseState_ = 0x6d76'6c74'6e6f'6973;  // the noise generator's state
};

}  // namespace marvolt::sim
