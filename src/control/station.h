// A production station over one cable: it waits for a board (the chain is
// polled quietly about twice a second, on the cable's own clock), programs
// it when the file's device sits at the job's position and refuses it
// otherwise, shows the verdict and the counters, writes the board's log
// row, waits until the board is taken out, and begins again. The faces
// drive it with callbacks, so that the command line and the window share
// the loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control/chain.h"
#include "control/device_job.h"
#include "control/production_log.h"
#include "device/device_catalogue.h"
#include "util/clock.h"
#include "util/result.h"
#include "util/stop_token.h"

namespace marvolt {

struct StationTotals {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;   // refused and interrupted boards among them
  Clock::Duration elapsed{};  // on the cable's clock, since the station started
  std::uint64_t boards() const { return passed + failed; }
  // Passed boards over the time; none before a board has passed.
  std::optional<double> BoardsPerHour() const;
};

// "3 passed, 2 failed, 1200 boards per hour"; "0 passed, 2 failed".
std::string FormatStationTotals(const StationTotals& totals);

// A board found in place, for the face to program.
struct StationBoard {
  std::uint64_t number = 0;  // from 1, in the order the station found them
  unsigned position = 1;     // where the file's device sits
  Chain chain;
};

// What the face's programming came to.
struct BoardOutcome {
  Ending ending;       // as `program` would end
  std::string reason;  // why it did not pass, one line
  // The station cannot go on (a USERCODE counter that cannot be used):
  // it ends after this board with the refusal.
  std::optional<Refusal> endStation;
};

struct BoardVerdict {
  std::uint64_t number = 0;
  LogResult result = LogResult::Failed;  // ok, failed, refused (not programmed) or interrupted
  Ending ending;
  std::string reason;  // interrupted: the stop's line ("interrupted at line ...: the device ..."), when known
  bool passed() const { return result == LogResult::Ok; }
};

// "board 3: passed", "board 2: refused: XC9536XL found, the file is for XC9572XL",
// "board 2: interrupted at line 1000: the device is erased but not programmed ...".
std::string FormatVerdict(const BoardVerdict& verdict);

enum class StationEnd {
  Count,      // the boards asked for are done, or no more come (a virtual cable's schedule is used up)
  Stopped,    // a stop request (a signal, the window's toggle)
  LogFailed,  // a log row was not written: 73
  Refused,    // the cable is gone, or a board's supply failed: the refusal says
};

struct StationResult {
  StationTotals totals;
  StationEnd end = StationEnd::Stopped;
  std::optional<Refusal> refusal;  // LogFailed and Refused
  std::string unwrittenRow;        // LogFailed: the row the log did not take, as CSV
};

class Station {
 public:
  struct Faces {
    // Programs the board, filling what `row` says of the file, the run and
    // the device afterwards (the position and IDCODE the station found stand
    // where it says none).
    std::function<BoardOutcome(const StationBoard& board, LogRow& row)> program;
    std::function<void(const BoardVerdict& verdict)> verdict;
    std::function<void(const StationTotals& totals)> counters;
    // The station waits for the next board (once per board); may be empty.
    std::function<void()> waiting;
  };

  // The pause between two polls of the chain.
  static constexpr std::chrono::milliseconds kPollPause{500};

  // Over a started job; `device` is the file's (null for a script: then any
  // of the ten). The job's stop token ends the station at its next poll.
  Station(DeviceJob& job, const DeviceEntry* device, Faces faces);

  // Ends after `count` boards (0: no limit). With `shared`, the boards are
  // counted over every station that shares it (one per cable): each board
  // found takes a number from it first, and none is programmed past the count.
  void SetCount(std::uint64_t count, std::atomic<std::uint64_t>* shared = nullptr) {
    count_ = count;
    shared_ = shared;
  }
  // Every board's row goes to `log` (which must outlive the station),
  // starting from `base` (the file and the options every board shares).
  void SetLog(ProductionLog* log, LogRow base);
  // A stop request of `stop` (which must outlive the station) ends it as
  // the job's does: the window's toggle.
  void AlsoStopOn(StopToken* stop) { extraStop_ = stop; }

  StationResult Run();

 private:
  // Opens the cable and reads the chain, saying nothing; refused when the
  // cable cannot be opened.
  Result<Chain> Poll();
  // Polls until the chain answers (`present`) or no longer does; false on
  // a stop request.
  std::optional<StationEnd> WaitFor(bool present, Chain& chain, std::optional<Refusal>& refusal);
  // The position of the file's device on this board, or why the board is refused.
  Result<unsigned> Fit(const Chain& chain) const;
  bool StopRequested();

  DeviceJob& job_;
  const DeviceEntry* device_;
  Faces faces_;
  Clock& clock_;
  // The count is reached, by this station or by those it shares it with.
  bool CountReached(const StationTotals& totals) const;

  std::uint64_t count_ = 0;
  std::atomic<std::uint64_t>* shared_ = nullptr;
  ProductionLog* log_ = nullptr;
  LogRow base_;
  StopToken* extraStop_ = nullptr;
};

}  // namespace marvolt
