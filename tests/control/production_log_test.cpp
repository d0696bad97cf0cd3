// The production log and the USERCODE counter: the CSV they write and read,
// and several processes sharing one log and one counter at once.
#include "control/production_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/device_fixtures.h"
#include "control/exit_codes.h"
#include "control/flow_fixtures.h"
#include "control/usercode.h"
#include "device/device_catalogue.h"
#include "device/fitter_jed.h"
#include "device/fuse_place.h"
#include "support/lock_holder.h"
#include "util/diag.h"
#include "util/unique_fd.h"

namespace marvolt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Splits on LF only, so a CRLF row keeps its CR, which is why expected lines end in "\r"; a final
// line end adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Nineteen columns; usercode is field 6 and result field 14, counting from 0, as the concurrency
// test reads them.
constexpr const char* kHeader =
    "time,host,cable,position,device,idcode,usercode,file,sha256,fuse_checksum,fast,verify,protect,"
    "usercode_stamped,result,exit_code,seconds,line,reason";

// Fields holding a comma, quote or newline are quoted, with inner quotes doubled; empty and
// non-ASCII text stay as they are.
TEST(LogFormatTest, FieldsAreQuotedAsCsvWantsThem) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\nlines", "\"two\nlines\""},
      {"", ""},           {"Grüße", "Grüße"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(LogFormatTest, ARowHasEveryColumnInOrder) {
  LogRow row;
  row.time = "2026-12-17T17:05:28+00:00";
  row.host = "bench";
  row.cable = "FT2232H/MVSIM0001A/A/Marvolt virtual FT2232H A";
  row.position = 2;
  row.device = "XC9572XL";
  row.idcode = 0x59604093;
  row.usercode = 0x2a;
  row.file = "top, final.jed";
  row.sha256 = "ab";
  row.fuseChecksum = 0x1f2e;
  row.speed = Speed::Fast;
  row.verify = false;
  row.protect = true;
  // Gives "0000002a replacing 12345678", the new code first and the replaced one after.
  row.usercodeStamped = StampedText(0x2a, 0x12345678);
  row.result = LogResult::Failed;
  row.ending = {RefusalKind::Failure};
  row.seconds = 1.5;
  row.line = 37;
  row.reason = "compare TDO failed\n";
  EXPECT_EQ(LogHeader(), std::string(kHeader) + "\r\n");
  // Speed Fast shows as yes; the usercode is eight lower-case hex digits; the checksum is
  // upper-case hex; Failure gives exit code 2; seconds have three decimals; the reason's trailing
  // newline is dropped, not quoted.
  EXPECT_EQ(FormatLogRow(row),
            "2026-12-17T17:05:28+00:00,bench,FT2232H/MVSIM0001A/A/Marvolt virtual FT2232H A,2,XC9572XL,59604093,"
            "0000002a,\"top, final.jed\",ab,1F2E,yes,no,yes,0000002a replacing 12345678,failed,2,1.500,37,"
            "compare TDO failed\r\n");
}

// The rows carry how a job ended, the exit code column its number: every
// code a command ends with goes there and back unchanged.
TEST(LogFormatTest, ResultsFollowTheExitCodes) {
  struct Case {
    int code;
    LogResult result;
  } cases[] = {{kExitOk, LogResult::Ok},          {kExitNoCable, LogResult::Failed},
               {kExitFailure, LogResult::Failed}, {kExitBadInput, LogResult::Refused},
               {kExitUsage, LogResult::Refused},  {kExitCantCreate, LogResult::Refused},
               {130, LogResult::Interrupted},     {143, LogResult::Interrupted}};
  // Each code goes to an ending and back unchanged, and the ending decides the log result.
  for (const Case& c : cases) {
    const Ending ending = EndingOfExitCode(c.code);
    EXPECT_EQ(LogResultOf(ending), c.result) << c.code;
    EXPECT_EQ(ExitCodeOf(ending), c.code);
  }
  // An interruption with code 0 still ends with the interrupted exit code.
  EXPECT_EQ(ExitCodeOf(Ending{RefusalKind::Interrupted, 0}), kExitInterrupted);
  EXPECT_EQ(ExitCodeOf(EndingOf(PlayResult::Unplugged)), kExitNoCable);
}

TEST(LogFormatTest, TimeIsIso8601WithItsZone) {
  // Twenty-five characters: a date, T, time, then a signed offset with a colon; the sign depends
  // on the local zone.
  const std::string time = IsoTime(std::chrono::system_clock::from_time_t(0));
  ASSERT_EQ(time.size(), 25U) << time;
  EXPECT_EQ(time[10], 'T');
  EXPECT_TRUE(time[19] == '+' || time[19] == '-') << time;
  EXPECT_EQ(time[22], ':');
}

class LogFileTest : public testing::WorkingDirectoryTest {};

// The first log is closed by its scope, so the second open finds the header already there and only
// appends.
TEST_F(LogFileTest, TheHeaderOnceAndRowsOnlyAppended) {
  ManualClock clock;
  LogRow row;
  row.reason = "first";
  {
    ProductionLog log("run.csv", clock);
    ASSERT_TRUE(log.Open().ok());
    ASSERT_TRUE(log.Append(row).ok());
  }
  ProductionLog again("run.csv", clock);
  ASSERT_TRUE(again.Open().ok());
  row.reason = "second";
  ASSERT_TRUE(again.Append(row).ok());
  const std::vector<std::string> lines = Lines(testing::ReadFile("run.csv"));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], std::string(kHeader) + "\r");
  EXPECT_TRUE(lines[1].ends_with(",first\r")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(",second\r")) << lines[2];
}

// Lets `allowed` bytes reach the file, then fails as a full disk does; or
// fails the flush to disk.
class FullDisk final : public LogFileCalls {
 public:
  // Each write passes at most the remaining allowance; once it is used up every write fails with
  // ENOSPC, as a full disk does.
  explicit FullDisk(std::size_t allowed, bool syncFails = false) : allowed_(allowed), syncFails_(syncFails) {}
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (allowed_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    // Writing fewer bytes than asked makes the log see a short write partway through its row.
    const ssize_t wrote = system_.Write(fd, data, std::min(size, allowed_));
    if (wrote > 0) allowed_ -= static_cast<std::size_t>(wrote);
    return wrote;
  }
  // Truncate passes through, so the log can cut back the bytes a failed write left.
  int Truncate(int fd, off_t size) override { return system_.Truncate(fd, size); }
  // With syncFails, the bytes reach the file but the flush to disk fails with EIO.
  int Sync(int fd) override {
    if (!syncFails_) return system_.Sync(fd);
    errno = EIO;
    return -1;
  }

 private:
  SystemLogFileCalls system_;
  std::size_t allowed_;
  bool syncFails_;
};

TEST_F(LogFileTest, ARowIsWrittenWholeOrNotAtAll) {
  ManualClock clock;
  LogRow row;
  row.reason = "a row long enough to be cut part way";
  // The allowances below are measured against this row, so "all but the line end" stops one byte
  // short.
  const std::size_t rowSize = FormatLogRow(row).size();
  struct Case {
    const char* name;
    bool fresh;  // the file is new: the header goes with the row
    std::size_t allowed;
    bool syncFails;
  } cases[] = {
      {"nothing fits", false, 0, false},
      {"part of the row", false, 10, false},
      {"all but the line end", false, rowSize - 1, false},
      {"the flush fails", false, rowSize, true},
      {"part of a new file's header", true, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("run.csv");
    // For an existing log, one good row is written first with real calls; Append alone, without
    // Open, is enough for that.
    if (!c.fresh) {
      ProductionLog log("run.csv", clock);
      ASSERT_TRUE(log.Append(row).ok());
    }
    const std::string before = c.fresh ? std::string() : testing::ReadFile("run.csv");
    // Declared before the log, so the fake outlives the log that holds it by reference.
    FullDisk disk(c.allowed, c.syncFails);
    StringSink notes;
    ProductionLog log("run.csv", clock);
    log.SetFileCalls(disk);
    log.SetNotes(&notes);
    // A fresh file fails at Open, where the header is written; an existing one fails at Append.
    const Outcome appended = c.fresh ? log.Open() : log.Append(row);
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(ExitCodeOf(appended.refusal()), kExitCantCreate);
    EXPECT_NE(appended.refusal().text.find("run.csv"), std::string::npos) << appended.refusal().text;
    // Whatever part was written, the file is back to what it held before.
    EXPECT_EQ(testing::ReadFile("run.csv"), before);
    // The next writer finds nothing to repair.
    ProductionLog next("run.csv", clock);
    next.SetNotes(&notes);
    // A writer with real calls appends cleanly and makes no note, so no torn tail was left behind.
    ASSERT_TRUE(next.Append(row).ok());
    EXPECT_EQ(testing::ReadFile("run.csv"), (c.fresh ? LogHeader() : before) + FormatLogRow(row));
    EXPECT_EQ(notes.text(), "");
  }
}

TEST_F(LogFileTest, ATornLastRowIsCutOffBeforeTheNextRowWithALine) {
  ManualClock clock;
  LogRow row;
  row.reason = "next";
  const std::string header = LogHeader();
  struct Case {
    const char* name;
    std::string file;
    std::string kept;  // what the file keeps before the next row
  } cases[] = {
      {"a row without its line end", header + FormatLogRow(row) + "2026-12-17T17:05:28+00:00,bench,FT2",
       header + FormatLogRow(row)},
      {"a row cut between CR and LF", header + "x,y\r", header},
      {"a torn header", header.substr(0, 20), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile("run.csv", c.file);
    StringSink notes;
    ProductionLog log("run.csv", clock);
    log.SetNotes(&notes);
    ASSERT_TRUE(log.Open().ok());
    ASSERT_TRUE(log.Append(row).ok());
    // An empty kept value means the torn header is dropped and a whole header is written again
    // before the row.
    EXPECT_EQ(testing::ReadFile("run.csv"), (c.kept.empty() ? header : c.kept) + FormatLogRow(row));
    // One line, naming the log and how much was cut.
    const std::string cut = std::to_string(c.file.size() - c.kept.size());
    EXPECT_EQ(Lines(notes.text()).size(), 1U) << notes.text();
    EXPECT_NE(notes.text().find("run.csv"), std::string::npos) << notes.text();
    EXPECT_NE(notes.text().find(cut), std::string::npos) << notes.text();
  }
}

TEST_F(LogFileTest, AFileThatIsNoLogIsRefusedNamingItsFirstLine) {
  ManualClock clock;
  const std::string before = "name,age\r\nada,36\r\n";
  // Both a file with its line end and one without are refused and left as they were.
  for (const std::string& file : {before, std::string("name,age")}) {
    testing::WriteFile("people.csv", file);
    ProductionLog log("people.csv", clock);
    const Outcome opened = log.Open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(ExitCodeOf(opened.refusal()), kExitCantCreate);
    // The refusal quotes the first line, without its line end.
    EXPECT_NE(opened.refusal().text.find("\"name,age\""), std::string::npos) << opened.refusal().text;
    EXPECT_EQ(testing::ReadFile("people.csv"), file);
  }
  // The header with LF line ends is still a log's.
  testing::WriteFile("lf.csv", std::string(kHeader) + "\n");
  ProductionLog lf("lf.csv", clock);
  EXPECT_TRUE(lf.Open().ok());
  // The header is compared without its line end, and a prefix of it is not enough.
  EXPECT_TRUE(IsLogHeader(kHeader));
  EXPECT_FALSE(IsLogHeader("time,host"));
}

TEST_F(LogFileTest, ALogThatCannotBeWrittenIsRefusedAtOpen) {
  ManualClock clock;
  fs::create_directory("dir");
  // A missing parent directory, a directory and /dev/full, where writes fail with ENOSPC, are all
  // refused at Open, with the path in the text.
  for (const char* path : {"missing/run.csv", "dir", "/dev/full"}) {
    ProductionLog log(path, clock);
    const Outcome opened = log.Open();
    ASSERT_FALSE(opened.ok()) << path;
    EXPECT_EQ(ExitCodeOf(opened.refusal()), kExitCantCreate) << path;
    EXPECT_NE(opened.refusal().text.find(path), std::string::npos) << opened.refusal().text;
  }
}

TEST_F(LogFileTest, ALockedLogAndCounterNameTheirHolder) {
  for (const char* path : {"run.csv", "run.counter"}) {
    SCOPED_TRACE(path);
    // LockHolder holds the file's lock from another process until Release.
    testing::LockHolder holder(path);
    ManualClock clock;
    Refusal refusal;
    if (std::string(path) == "run.csv") {
      ProductionLog log(path, clock);
      const Outcome opened = log.Open();
      ASSERT_FALSE(opened.ok());
      refusal = opened.refusal();
    } else {
      UsercodeCounter counter(path, {}, clock);
      const Result<std::uint32_t> taken = counter.Take();
      ASSERT_FALSE(taken.ok());
      refusal = taken.refusal();
    }
    // The holder's pid is read before Release, and the refusal must name it.
    const pid_t child = holder.pid();
    holder.Release();
    EXPECT_EQ(ExitCodeOf(refusal), kExitCantCreate);
    EXPECT_NE(refusal.text.find("is locked by process " + std::to_string(child)), std::string::npos) << refusal.text;
    // The wait ran on the clock given, a few seconds of it.
    EXPECT_GE(clock.slept(), 4s);
  }
}

TEST(UsercodeOptionsTest, UsercodeIsEightHexDigits) {
  // Exactly eight hex digits in either case; no prefix, no spaces, no other length.
  EXPECT_EQ(ParseUsercode("0000002a").value(), 0x2aU);
  EXPECT_EQ(ParseUsercode("DEADbeef").value(), 0xdeadbeefU);
  for (const char* bad : {"", "2a", "0000002g", "0x00002a", "000000002a", " 0000002a"}) {
    const Result<std::uint32_t> parsed = ParseUsercode(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(ExitCodeOf(parsed.refusal()), kExitUsage);
  }
}

TEST(UsercodeOptionsTest, SeriesIsDecimalOrHexWithAStep) {
  struct Case {
    const char* text;
    std::uint32_t start;
    std::uint32_t step;
  } cases[] = {{"100", 100, 1}, {"0x10:0x10", 16, 16}, {"4294967295", 0xffffffff, 1}, {"7:3", 7, 3}};
  for (const Case& c : cases) {
    const Result<UsercodeSeries> series = ParseUsercodeSeries(c.text);
    ASSERT_TRUE(series.ok()) << c.text;
    EXPECT_EQ(series->start, c.start);
    EXPECT_EQ(series->step, c.step);
  }
  // A zero step, a value past 32 bits, an empty or signed part and a third part are all usage
  // refusals.
  for (const char* bad : {"", "x", "1:0", "4294967296", "0x", "0x100000000", "1:", "-1", "1:2:3"}) {
    const Result<UsercodeSeries> series = ParseUsercodeSeries(bad);
    ASSERT_FALSE(series.ok()) << bad;
    EXPECT_EQ(ExitCodeOf(series.refusal()), kExitUsage);
  }
  EXPECT_EQ(CounterPathBeside("logs/run.csv"), "logs/run.counter");
}

TEST_F(LogFileTest, TheCounterGivesReturnedNumbersFirstAndEndsAtTheLast) {
  ManualClock clock;
  // Step 8 from 0xfffffff0 gives two numbers; the next would be 0x100000000, past 32 bits.
  UsercodeCounter counter("c", {0xfffffff0, 8}, clock);
  EXPECT_EQ(counter.Take().value(), 0xfffffff0U);
  EXPECT_EQ(counter.Take().value(), 0xfffffff8U);
  ASSERT_TRUE(counter.GiveBack(0xfffffff0).ok());
  // Another series on the same file: the file's state wins.
  UsercodeCounter other("c", {5, 1}, clock);
  // The returned 0xfffffff0 comes out before any new number, even through a counter built with
  // another series.
  EXPECT_EQ(other.Take().value(), 0xfffffff0U);
  // No returned number is left and next is past 32 bits, so taking more is refused.
  const Result<std::uint32_t> spent = counter.Take();
  ASSERT_FALSE(spent.ok());
  EXPECT_NE(spent.refusal().text.find("every USERCODE"), std::string::npos);
  EXPECT_EQ(ExitCodeOf(spent.refusal()), kExitCantCreate);
  // The file keeps a comment line, next in hex (here nine digits) and an empty returned list.
  EXPECT_EQ(testing::ReadFile("c"), "# marvolt USERCODE counter\nnext 100000000\nreturned\n");

  // A counter that is none, or that would give a number twice, is left as it is.
  struct Damaged {
    const char* text;
    const char* says;
  } damaged[] = {
      {"next zz\n", "line 1"},
      {"next 10\nreturned 00000005 00000007 00000005\n", "00000005 is given back twice"},
      {"next 10\nreturned 00000010\n", "00000010 is given back"},
  };
  for (const Damaged& d : damaged) {
    testing::WriteFile(root() / "bad", d.text);
    UsercodeCounter bad("bad", {}, clock);
    const Result<std::uint32_t> refused = bad.Take();
    ASSERT_FALSE(refused.ok()) << d.text;
    // A damaged counter is bad input, and the file is left untouched.
    EXPECT_EQ(ExitCodeOf(refused.refusal()), kExitBadInput);
    EXPECT_NE(refused.refusal().text.find(d.says), std::string::npos) << refused.refusal().text;
    EXPECT_EQ(testing::ReadFile("bad"), d.text);
  }
}

// Four processes at once, each taking numbers, giving some back, and
// appending a row per number to the same log.
TEST_F(LogFileTest, FourProcessesShareOneLogAndOneCounter) {
  // With 40 rounds, i % 3 == 2 fails 13 rounds in each process, so 27 of each process's rows are
  // ok.
  constexpr int kProcesses = 4;
  constexpr int kRounds = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child runs its loop on its own log and counter objects and leaves with _exit, which
    // skips the atexit handlers and stdio flushing it shares with the test process.
    const pid_t child = ::fork();
    if (child == 0) {
      // A real clock, so lock waits between the processes actually sleep.
      SteadyClock clock;
      ProductionLog log("run.csv", clock);
      UsercodeCounter counter("run.counter", {1000, 1}, clock);
      bool good = log.Open().ok();
      for (int i = 0; i < kRounds && good; ++i) {
        const Result<std::uint32_t> taken = counter.Take();
        if (!taken) {
          good = false;
          break;
        }
        LogRow row;
        row.usercode = *taken;
        row.host = "process " + std::to_string(p);
        // Long enough that a torn write would show.
        row.reason = std::string(3000, static_cast<char>('a' + p)) + ", \"quoted\"";
        // Every third board fails: its number goes back.
        const bool failed = i % 3 == 2;
        row.result = failed ? LogResult::Failed : LogResult::Ok;
        // The number goes back only for a failed board, and only after its row was appended.
        good = log.Append(row).ok() && (!failed || counter.GiveBack(*taken).ok());
      }
      ::_exit(good ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = Lines(testing::ReadFile("run.csv"));
  // One header and one row per round from every process: 161 lines.
  ASSERT_EQ(lines.size(), 1U + kProcesses * kRounds);
  EXPECT_EQ(lines[0], std::string(kHeader) + "\r");
  std::multiset<std::uint32_t> okNumbers;
  std::multiset<std::uint32_t> failedNumbers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Whole rows only: one process's letters, its closing quote and line end.
    const std::size_t reason = line.find(",\"");
    ASSERT_NE(reason, std::string::npos) << i;
    const char letter = line[reason + 2];
    EXPECT_EQ(line.substr(reason + 2, 3000), std::string(3000, letter)) << i;
    // The tail's quotes are doubled inside the field, and the closing quote and CR must follow.
    EXPECT_TRUE(line.ends_with(", \"\"quoted\"\"\"\r")) << i;
    std::vector<std::string> fields;
    // Fields before the reason are split on plain commas, which works because none of them is
    // quoted.
    std::istringstream cells(line.substr(0, reason));
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_GE(fields.size(), 15U) << line.substr(0, 200);
    const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(fields[6], nullptr, 16));
    (fields[14] == "ok" ? okNumbers : failedNumbers).insert(number);
  }
  // No number went to two boards that passed, and every failed number was
  // given out again before the series moved on.
  EXPECT_EQ(std::set<std::uint32_t>(okNumbers.begin(), okNumbers.end()).size(), okNumbers.size());
  CounterState state;
  std::string why;
  ASSERT_TRUE(ParseCounter(testing::ReadFile("run.counter"), state, why)) << why;
  // The ok numbers and the numbers still returned must not overlap, so no returned number also
  // went to a board that passed.
  std::set<std::uint32_t> all(okNumbers.begin(), okNumbers.end());
  all.insert(state.returned.begin(), state.returned.end());
  EXPECT_EQ(all.size(), okNumbers.size() + state.returned.size());
  // Together they fill 1000 to next minus 1 without a gap, so every number handed out is either
  // kept by an ok board or still returned.
  EXPECT_EQ(state.next, 1000U + all.size());
  EXPECT_EQ(*all.begin(), 1000U);
  EXPECT_EQ(*all.rbegin(), 1000U + all.size() - 1);
}

TEST(UsercodeFusesTest, StampedOnEveryDeviceReadsBackAndSaysWhatItReplaced) {
  for (const DeviceEntry& device : DeviceCatalogue) {
    SCOPED_TRACE(std::string(device.name));
    // A random map, seeded with 7, stands in for any design.
    FuseMap map = testing::RandomMap(std::string(device.name), 7);
    map.declaredFuseCount = static_cast<std::int64_t>(device.fuseCount);
    // The fuses of the virtual CPLD's rule: 32 distinct fuses of FB 0's rows 6 and 7.
    std::set<std::size_t> fuses;
    for (unsigned bit = 0; bit < 32; ++bit) {
      fuses.insert(UsercodeFuse(device, bit));
      const std::optional<FusePlace> place = PlaceOfFuse(device, UsercodeFuse(device, bit));
      ASSERT_TRUE(place.has_value());
      // Bit 5 gives {0, false, 0, 7, 5, 7}: bits 0 to 15 sit in row 7 and 16 to 31 in row 6, two
      // bits per position counting down from 7, even bits first.
      EXPECT_EQ(*place, (FusePlace{0, false, 0, bit < 16 ? 7U : 6U, 7 - bit % 16 / 2, bit % 2 == 0 ? 6U : 7U})) << bit;
    }
    EXPECT_EQ(fuses.size(), 32U);
    for (const std::uint32_t held : {0U, 0x12345678U}) {
      // Stamps the held value first; what it replaced is thrown away.
      static_cast<void>(StampUsercode(device, map, held));
      EXPECT_EQ(UsercodeOfFuses(device, map.fuses), held);
      const std::optional<std::uint32_t> replaced = StampUsercode(device, map, 0x4d564c31);
      // A replaced value of 0 is reported as nothing replaced.
      EXPECT_EQ(replaced, held == 0 ? std::nullopt : std::optional<std::uint32_t>(held));
      EXPECT_EQ(UsercodeOfFuses(device, map.fuses), 0x4d564c31U);
      // The rows carry the same fuses as the flat list.
      const std::size_t n = device.fuseCount / kRowCount;
      for (const std::size_t fuse : fuses) EXPECT_EQ(map.rows[fuse / n * kRowSize + fuse % n], map.fuses[fuse]);
    }
    // An erased device's fuses read back as the device's blank USERCODE.
    EXPECT_EQ(UsercodeOfFuses(device, testing::ErasedFuses(std::string(device.name))), BlankUsercode(device));
  }
}

}  // namespace
}  // namespace marvolt
