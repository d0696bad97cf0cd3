// The station's loop on the virtual cable's schedule of boards, with the
// programming left to a stand-in face: which boards reach the face, which
// are refused, how it ends, and a log that stops taking rows.
#include "control/station.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "control/device_job.h"
#include "control/flow_fixtures.h"
#include "control/job.h"
#include "util/clock.h"
#include "util/diag.h"
#include "util/stop_token.h"

namespace marvolt {
namespace {

class StationLoopTest : public testing::WorkingDirectoryTest {
 protected:
  // A job over `cable`, started, with the placement `position` ("" alone).
  DeviceJob& JobOn(const std::string& cable, const std::string& position = {}) {
    JobOptions options;
    options.cable = cable;
    options.position = position;
    Result<Job> job = ParseJob(options);
    EXPECT_TRUE(job.ok());
    job_ = std::make_unique<DeviceJob>(std::move(job).value(), sink_, &never_);
    EXPECT_TRUE(job_->Start().ok());
    return *job_;
  }
  // Faces that pass every board they are given and keep what they saw.
  Station::Faces Faces() {
    Station::Faces faces;
    faces.program = [this](const StationBoard& board, LogRow&) {
      programmed_.push_back(board.number * 10 + board.position);
      return BoardOutcome{};
    };
    faces.verdict = [this](const BoardVerdict& verdict) { verdicts_.push_back(FormatVerdict(verdict)); };
    return faces;
  }

  StringSink sink_;
  NeverStop never_;
  std::unique_ptr<DeviceJob> job_;
  std::vector<std::uint64_t> programmed_;  // board * 10 + position
  std::vector<std::string> verdicts_;
};

TEST_F(StationLoopTest, OnlyBoardsWithTheFilesDeviceAtThePositionReachTheFace) {
  DeviceJob& job = JobOn("sim:XC9536XL/XC9572XL,boards=3,board2=XC9572XL/XC9536XL", "auto");
  Station station(job, FindDevice("XC9572XL"), Faces());
  station.SetCount(3);
  const StationResult ended = station.Run();
  EXPECT_EQ(ended.end, StationEnd::Count);
  EXPECT_EQ(programmed_, (std::vector<std::uint64_t>{12, 21, 32}));
  EXPECT_EQ(ended.totals.passed, 3u);
  // Each board's poll, its removal and the next poll: the station saw every
  // board once and said nothing while polling.
  EXPECT_EQ(job.cable().sim->boardsInserted(), 3u);
  EXPECT_EQ(sink_.text(), "");

  DeviceJob& alone = JobOn("sim:XC9572XL,boards=2,board1=XC9572XL/XC9536XL");
  Station refusing(alone, FindDevice("XC9572XL"), Faces());
  refusing.SetCount(2);
  programmed_.clear();
  verdicts_.clear();
  const StationResult second = refusing.Run();
  EXPECT_EQ(programmed_, (std::vector<std::uint64_t>{21}));
  EXPECT_EQ(verdicts_, (std::vector<std::string>{
                           "board 1: refused: 2 devices found on the chain; the station was started for one (give "
                           "--position)",
                           "board 2: passed"}));
  EXPECT_EQ(second.totals.failed, 1u);
  // Board 2 is looked for at once after board 1 was seen gone, which took
  // one pause; the rest is the engine's own waits as each opening sets up.
  EXPECT_GE(second.totals.elapsed, Station::kPollPause);
  EXPECT_LT(second.totals.elapsed, 2 * Station::kPollPause);
}

TEST_F(StationLoopTest, ALogThatStopsTakingRowsStopsTheStationBeforeTheNextBoard) {
  DeviceJob& job = JobOn("sim:XC9572XL,boards=3");
  SteadyClock wall;
  ProductionLog log("station.csv", wall);
  ASSERT_TRUE(log.Open().ok());
  // The file may grow no further than its header: the first row fails.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const rlimit small{static_cast<rlim_t>(std::filesystem::file_size("station.csv")), previous.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Station station(job, FindDevice("XC9572XL"), Faces());
  LogRow base;
  base.file = "top.jed";
  station.SetLog(&log, base);
  const StationResult ended = station.Run();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(ended.end, StationEnd::LogFailed);
  ASSERT_TRUE(ended.refusal.has_value());
  EXPECT_EQ(ended.refusal->kind, RefusalKind::CannotCreate);
  EXPECT_NE(ended.unwrittenRow.find(",top.jed,"), std::string::npos) << ended.unwrittenRow;
  // Board 1 got its verdict; board 2 was never looked for.
  EXPECT_EQ(verdicts_, std::vector<std::string>{"board 1: passed"});
  EXPECT_EQ(job.cable().sim->boardsInserted(), 1u);
}

TEST_F(StationLoopTest, TheEndOfItsScheduleEndsTheStationOnThatCableAsItsCountWould) {
  // No count: the two boards of the schedule, then the end, and no signal
  // to the process (which would stop the stations of other cables).
  DeviceJob& job = JobOn("sim:XC9572XL,boards=2");
  Station station(job, FindDevice("XC9572XL"), Faces());
  const StationResult ended = station.Run();
  EXPECT_EQ(ended.end, StationEnd::Count);
  EXPECT_EQ(ended.totals.passed, 2u);
  EXPECT_EQ(verdicts_, (std::vector<std::string>{"board 1: passed", "board 2: passed"}));
  EXPECT_TRUE(job.cable().sim->scheduleEnded());
}

TEST_F(StationLoopTest, AnInterruptedBoardSaysWhatStateItWasLeftInAndItsRowNamesTheBoard) {
  DeviceJob& job = JobOn("sim:XC9572XL,boards=2");
  Station::Faces faces = Faces();
  faces.program = [](const StationBoard&, LogRow& row) {
    BoardOutcome outcome;
    outcome.ending = {RefusalKind::Interrupted, SIGTERM};
    outcome.reason = "interrupted at line 7: the device is erased but not programmed";
    row.reason = outcome.reason;
    return outcome;
  };
  SteadyClock wall;
  ProductionLog log("station.csv", wall);
  Station station(job, FindDevice("XC9572XL"), std::move(faces));
  station.SetLog(&log, LogRow{});
  const StationResult ended = station.Run();
  EXPECT_EQ(ended.end, StationEnd::Stopped);
  EXPECT_EQ(verdicts_,
            std::vector<std::string>{"board 1: interrupted at line 7: the device is erased but not programmed"});
  const std::string rows = testing::ReadFile("station.csv");
  EXPECT_NE(rows.find(",1,XC9572XL,09604093,"), std::string::npos) << rows;
  EXPECT_NE(rows.find(",interrupted,143,"), std::string::npos) << rows;
}

TEST(StationTotalsTest, TheFigurePerHourCountsPassedBoardsAndIsNoneWithoutOne) {
  using std::chrono::hours;
  struct Case {
    std::uint64_t passed;
    std::uint64_t failed;
    Clock::Duration elapsed;
    const char* text;
  } cases[] = {
      {3, 1, hours(1), "3 passed, 1 failed, 3 boards per hour"},
      {0, 2, hours(1), "0 passed, 2 failed"},
      {1, 0, Clock::Duration{}, "1 passed, 0 failed"},
  };
  for (const Case& c : cases) {
    StationTotals totals;
    totals.passed = c.passed;
    totals.failed = c.failed;
    totals.elapsed = c.elapsed;
    EXPECT_EQ(FormatStationTotals(totals), c.text);
  }
}

}  // namespace
}  // namespace marvolt
