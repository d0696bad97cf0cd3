// Ports that stand in for a cable where only the engine's speed or its
// robustness is under test: one hi-speed port is listed, every set-up call
// succeeds, every write is taken whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "jtag/ftdi_port.h"

namespace marvolt::testing {

// Lists one FT2232H and accepts every set-up call; what the port reads and
// writes is left to the class that derives from it.
class PortStub : public FtdiPort {
 public:
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override {
    count = 1;
    return kFtOk;
  }
  FtStatus Open(int) override { return kFtOk; }
  FtStatus GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) override {
    type = kFtDevice2232H;
    id = 0;
    serial[0] = description[0] = '\0';
    return kFtOk;
  }
  FtStatus ResetDevice() override { return kFtOk; }
  FtStatus SetUSBParameters(std::uint32_t, std::uint32_t) override { return kFtOk; }
  FtStatus SetChars(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return kFtOk; }
  FtStatus SetTimeouts(std::uint32_t, std::uint32_t) override { return kFtOk; }
  FtStatus SetLatencyTimer(std::uint8_t) override { return kFtOk; }
  FtStatus SetBitMode(std::uint8_t, std::uint8_t) override { return kFtOk; }
  FtStatus Close() override { return kFtOk; }
};

// Follows the MPSSE command stream (which a write boundary may cut anywhere)
// just far enough to answer at once: the synchronisation probe with FA AA,
// and every TDO-reading command with bytes from `tdo`.
class AnsweringPort final : public PortStub {
 public:
  explicit AnsweringPort(std::function<std::uint8_t()> tdo, std::uint64_t maxBytes = UINT64_MAX)
      : tdo_(std::move(tdo)), maxBytes_(maxBytes) {}

  // Write calls and bytes taken so far.
  std::uint64_t writes = 0;
  std::uint64_t bytes = 0;

  FtStatus Open(int) override {
    head_ = tail_ = 0;
    have_ = skip_ = 0;
    return kFtOk;
  }
  FtStatus GetQueueStatus(std::uint32_t& waiting) override {
    waiting = static_cast<std::uint32_t>(tail_ - head_);
    return kFtOk;
  }
  FtStatus Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) override {
    read = 0;
    while (read < count && head_ != tail_) buffer[read++] = ring_[head_++ % ring_.size()];
    return kFtOk;
  }
  // Past `maxBytes` in all, writes fail: a bound on what a fuzzed script
  // can make the engine send.
  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    written = 0;
    if (bytes > maxBytes_) return kFtIoError;
    ++writes;
    bytes += count;
    for (std::uint32_t i = 0; i < count; ++i) Take(buffer[i]);
    written = count;
    return kFtOk;
  }

 private:
  void Push(std::uint8_t b) {
    // The engine reads back at most 255 answers at a time; more waiting
    // means it stopped reading, and the oldest are dropped.
    if (tail_ - head_ == ring_.size()) ++head_;
    ring_[tail_++ % ring_.size()] = b;
  }
  void Take(std::uint8_t b) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    header_[have_++] = b;
    const std::uint8_t op = header_[0];
    std::size_t length = 3;
    if (op == 0x8E) length = 2;
    if (op == 0x85 || op == 0x87 || op == 0x8A || op == 0x8D || op == 0x97 || op == 0xAA) length = 1;
    if (have_ < length) return;
    have_ = 0;
    if (op == 0x19 || op == 0x39) {
      skip_ = static_cast<std::size_t>(header_[1] | header_[2] << 8) + 1;
      if (op == 0x39) {
        for (std::size_t i = 0; i < skip_; ++i) Push(tdo_());
      }
    } else if (op == 0x3B || op == 0x6B) {
      Push(tdo_());
    } else if (op == 0xAA) {
      Push(0xFA);
      Push(0xAA);
    }
  }

  std::function<std::uint8_t()> tdo_;
  std::uint64_t maxBytes_;
  std::array<std::uint8_t, 4096> ring_{};
  std::size_t head_ = 0, tail_ = 0;
  std::uint8_t header_[3] = {};
  std::size_t have_ = 0, skip_ = 0;
};

}  // namespace marvolt::testing
