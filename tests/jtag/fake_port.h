// A test double of the FTDI port: answers the MPSSE as a cable would (the
// synchronisation probe, the TDO bytes of read commands from a configured
// source), records every write with the bytes taken, and fails on request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jtag/ftdi_port.h"

namespace marvolt::testing {

using Bytes = std::vector<std::uint8_t>;

class FakePort : public FtdiPort {
 public:
  // What the port reports and how it fails.
  std::uint32_t device_count = 1;
  FtStatus list_status = kFtOk;
  FtStatus open_status = kFtOk;
  FtStatus info_status = kFtOk;
  FtStatus config_status = kFtOk;  // returned by SetLatencyTimer
  std::uint32_t device_type = kFtDevice2232H;
  std::string description = "Dual RS232-HS";
  std::string serial = "FT5ABC";
  // Bytes waiting in the receive queue right after the open (a purge reads them).
  Bytes stale_input;
  // The answer to the synchronisation probe; nothing: the MPSSE's FA AA.
  std::optional<Bytes> sync_reply;
  // TDO bytes answered by read commands, in order; 0x00 once empty.
  std::deque<std::uint8_t> tdo;
  std::function<std::uint8_t()> tdo_source;  // overrides `tdo` when set
  // The index (over all Write calls) of a write that fails.
  int fail_write_at = -1;
  // Writes from this index on take no byte, for this many calls.
  int empty_write_at = -1;
  int empty_write_calls = 0;
  // Each write takes at most this many bytes.
  std::uint32_t max_taken = 0xFFFFFFFF;
  // Read commands answer nothing (a cable that lost its device).
  bool swallow_answers = false;
  // Queue-status polls from this index on fail, for this many calls.
  int fail_status_at = -1;
  int fail_status_calls = 0;
  // A read returns this many bytes fewer than asked.
  std::uint32_t short_read = 0;

  // What happened.
  std::vector<Bytes> writes;
  std::vector<std::string> calls;
  int status_polls = 0;
  bool open = false;

  FtStatus CreateDeviceInfoList(std::uint32_t& count) override;
  FtStatus Open(int index) override;
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override;
  FtStatus ResetDevice() override;
  FtStatus GetQueueStatus(std::uint32_t& waiting) override;
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override;
  FtStatus SetUSBParameters(std::uint32_t in, std::uint32_t out) override;
  FtStatus SetChars(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override;
  FtStatus SetTimeouts(std::uint32_t read_ms, std::uint32_t write_ms) override;
  FtStatus SetLatencyTimer(std::uint8_t ms) override;
  FtStatus SetBitMode(std::uint8_t mask, std::uint8_t mode) override;
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override;
  FtStatus Close() override;

  // The writes after the open's six (probe and five set-up commands).
  std::vector<Bytes> run_writes() const;
  // Their bytes joined.
  Bytes run_bytes() const;
  // Bytes still waiting to be read.
  std::size_t waiting() const { return rx_.size(); }

 private:
  void parse_commands();
  std::uint8_t next_tdo();

  Bytes stream_;  // written bytes not yet parsed into whole commands
  std::deque<std::uint8_t> rx_;
  int write_calls_ = 0;
};

// Hex text of bytes, upper case, separated by blanks: "4B 02 01".
std::string Hex(const Bytes& bytes);
// Parses "4B 02 01" back.
Bytes FromHex(const std::string& text);

inline constexpr std::size_t kOpenWrites = 6;

}  // namespace marvolt::testing
