// An independent count of the USB traffic a script makes, worked out from the
// command queue's rules rather than taken from the engine: the open's six
// writes and its synchronisation read; commands appended in the pieces the
// engine queues them in, a write whenever more than 128 bytes are queued; a
// read-back (one read) once 128 TDO answers are pending inside a scan, at
// every SIR, comment line and at the end, a flush before each; a flush after
// a wait of more than 1,000,000 clocks and at the end. It understands only
// the line forms the generated programming scripts use.
//
// Fast mode (QueueModel::Fast) changes three rules: the queue is written only
// when the next piece would take it past 64 KiB (or a read-back or a long
// wait needs it out); answers are read only when a reading command would
// take them past three quarters of the chip's receive buffer, or at a forced
// check; and every read-back appends a send-immediate (one byte) before its
// flush.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace marvolt::sim::testing {

struct UsbTraffic {
  std::uint64_t writes = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t reads = 0;
  std::uint64_t bytesRead = 0;
  // Fast mode: read-backs the answer limit started, and the most answers
  // one read-back brought.
  std::uint64_t readsAtLimit = 0;
  std::uint64_t largestRead = 0;
  // Bytes of each write and of each read after the open's, in order: sums
  // would hide a boundary that moved.
  std::vector<std::uint64_t> writeSizes;
  std::vector<std::uint64_t> readSizes;
};

class QueueModel {
 public:
  QueueModel() = default;
  // Fast mode on a chip with `receiveBuffer` bytes of MPSSE receive buffer.
  static QueueModel Fast(std::uint64_t receiveBuffer) {
    QueueModel model;
    model.fast_ = true;
    model.answerLimit_ = receiveBuffer * 3 / 4;
    return model;
  }

  UsbTraffic Run(std::istream& script) {
    // Open: 0xAA alone, then 8A 97 8D, 80 E0 EB, 82 00 00, 86 1D 00, 85;
    // the synchronisation answer FA AA is the one read.
    traffic_ = UsbTraffic{};
    traffic_.writes = 6;
    traffic_.bytesWritten = 1 + 3 + 3 + 3 + 3 + 1;
    traffic_.reads = 1;
    traffic_.bytesRead = 2;
    std::string line;
    bool lastWasComment = false;
    while (std::getline(script, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word.empty()) {
        if (lastWasComment) ReadBack(true);  // a blank line after a comment stays a checkpoint
        continue;
      }
      lastWasComment = word.rfind("//", 0) == 0 || word[0] == '!';
      if (lastWasComment) {
        ReadBack(true);
      } else if (word == "TRST" || word == "STATE" || word == "FREQUENCY") {
        Append(3);  // 4B 05 1F / 4B 02 07 / 4B 00 00 / 86 lo hi
        if (word != "FREQUENCY") resetRecorded_ = word == "STATE" && line.find("RESET") != std::string::npos;
      } else if (word == "SIR") {
        ReadBack(true);
        EnterFromRecordedState();
        Append(3);  // 4B 03 03
        Append(3);  // 1B 06 lo
        Append(3);  // exit with the last bit
      } else if (word == "SDR") {
        std::uint64_t bits = 0;
        words >> bits;
        Sdr(bits, line.find("TDO") != std::string::npos);
      } else if (word == "RUNTEST") {
        std::uint64_t clocks = 0;
        words >> clocks;
        RunTest(clocks);
      }
    }
    Flush();
    ReadBack(true);
    return traffic_;
  }

 private:
  void EnterFromRecordedState() {
    if (resetRecorded_) Append(3);  // 4B 00 00 out of Test-Logic-Reset
    resetRecorded_ = false;
  }
  void Sdr(std::uint64_t bits, bool tdo) {
    EnterFromRecordedState();
    Append(3);  // 4B 02 01
    std::uint64_t left = bits;
    while (left > 1024) {
      WholeBytes(128, tdo);
      left -= 1024;
    }
    if (left > 8) {
      const std::uint64_t bytes = (left - 1) / 8;
      WholeBytes(bytes, tdo);
      left -= 8 * bytes;
    }
    if (tdo) MakeRoom(left > 1 ? 2 : 1);  // the bit command and the last bit, as one
    if (left > 1) {
      Append(3);  // 1B / 3B
      if (tdo) ++pending_;
    }
    Append(3);  // the last bit with TMS 1
    if (tdo) {
      ++pending_;
      ReadBack(false);
    }
    Append(3);  // 4B 01 01
  }
  void WholeBytes(std::uint64_t count, bool tdo) {
    if (tdo) MakeRoom(count);
    Append(3);      // 19 / 39 and the count
    Append(count);  // the data, one piece
    if (tdo) {
      pending_ += count;
      ReadBack(false);
    }
  }
  void RunTest(std::uint64_t clocks) {
    std::uint64_t left = clocks;
    if (left > 8) {
      while (left >= 524288) {
        Append(3);
        left -= 524288;
      }
      if (left > 8) {
        Append(3);
        left -= 8 * (left / 8);
      }
    }
    if (left != 0) Append(2);
    if (clocks > 1000000) Flush();
  }
  void Append(std::uint64_t bytes) {
    if (fast_) {
      if (queued_ + bytes > 65536) Flush();
      queued_ += bytes;
      return;
    }
    queued_ += bytes;
    if (queued_ > 128) Flush();
  }
  // Fast mode: the answers of a command must fit beside those pending.
  void MakeRoom(std::uint64_t answers) {
    if (!fast_ || pending_ + answers <= answerLimit_) return;
    ++traffic_.readsAtLimit;
    ReadBack(true);
  }
  void Flush() {
    if (queued_ == 0) return;
    ++traffic_.writes;
    traffic_.bytesWritten += queued_;
    traffic_.writeSizes.push_back(queued_);
    queued_ = 0;
  }
  void ReadBack(bool force) {
    if (pending_ == 0 || (!force && (fast_ || pending_ < 128))) return;
    if (fast_) Append(1);  // 87
    Flush();
    ++traffic_.reads;
    traffic_.bytesRead += pending_;
    traffic_.largestRead = std::max(traffic_.largestRead, pending_);
    traffic_.readSizes.push_back(pending_);
    pending_ = 0;
  }

  UsbTraffic traffic_;
  std::uint64_t queued_ = 0;
  std::uint64_t pending_ = 0;
  bool resetRecorded_ = false;
  bool fast_ = false;
  std::uint64_t answerLimit_ = 0;
};

}  // namespace marvolt::sim::testing
