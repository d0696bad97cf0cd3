// A USERCODE per board: one given on the command line, or the next of a
// series drawn from a counter file that several processes share. A number
// is taken under an exclusive lock held only while the file is read and
// rewritten; a number given back (its board failed) goes out again before
// any new one, so that none is lost and none is given twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/clock.h"
#include "util/file_lock.h"
#include "util/result.h"

namespace marvolt {

// --usercode: exactly 8 hex digits (a usage refusal otherwise).
Result<std::uint32_t> ParseUsercode(const std::string& text);

// "USERCODE 0000002a replaces 12345678, which FILE held", or that FILE
// held it already.
std::string UsercodeReplacedText(std::uint32_t stamped, std::uint32_t replaced, const std::string& file);

// --usercode-serial START[:STEP], each decimal or hex with 0x; STEP from 1.
struct UsercodeSeries {
  std::uint32_t start = 0;
  std::uint32_t step = 1;
};
Result<UsercodeSeries> ParseUsercodeSeries(const std::string& text);

// The counter beside a log: "run.csv" gives "run.counter" in the same directory.
std::string CounterPathBeside(const std::string& logPath);

// What the counter file holds: the next new number and the numbers given back.
struct CounterState {
  std::uint64_t next = 0;  // past 0xffffffff: the series is spent
  std::vector<std::uint32_t> returned;
};
std::string FormatCounter(const CounterState& state);
// False, with the reason, for text that is no counter.
bool ParseCounter(const std::string& text, CounterState& state, std::string& reason);

class UsercodeCounter {
 public:
  // `clock` paces the wait for a lock another process holds.
  UsercodeCounter(std::string path, UsercodeSeries series, Clock& clock, LockWait wait = {});

  // The next number: the oldest given back, or the next new one of the
  // series (the file starts at the series' start when it is new).
  Result<std::uint32_t> Take();
  // A number whose board failed, to be given out again first.
  Outcome GiveBack(std::uint32_t number);

  const std::string& path() const { return path_; }

 private:
  template <typename Change>
  Outcome Update(Change&& change);

  std::string path_;
  UsercodeSeries series_;
  Clock& clock_;
  LockWait wait_;
};

}  // namespace marvolt
