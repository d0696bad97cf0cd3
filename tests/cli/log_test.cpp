// marvolt-cli with --log and a USERCODE per board, run as a user runs it on
// the virtual cable: the rows the log gets for each outcome, the numbers the
// counter gives out, and the USERCODE read back from every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "control/device_fixtures.h"
#include "control/flow_fixtures.h"
#include "device/device_catalogue.h"
#include "device/fitter_jed.h"
#include "jed/jed_checksum.h"
#include "util/sha256.h"
#include "util/text_format.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;
using Row = std::vector<std::string>;

// RFC 4180 rows, CR LF ended.
std::vector<Row> ParseCsv(const std::string& text) {
  // Splits text into rows of fields. A double quote opens or closes quoting, and a comma ends a
  // field. CR LF ends a row. A lone CR or LF outside quotes stays in the field, and characters
  // after a closing quote join the same field. For example, the text x,"a""b" followed by CR LF
  // gives the single row {x, a"b}.
  std::vector<Row> rows;
  Row row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, two quotes in a row stand for one literal quote, and the extra ++i steps
      // over the second one. A single quote ends the quoting instead.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // Text that does not end with CR LF leaves a field or a row pending, and the test fails here. A
  // log cut off part way through a row shows up this way.
  EXPECT_TRUE(field.empty() && row.empty()) << "an unfinished last row";
  return rows;
}

// Field indexes in the order the log's header lists them. kColumnCount, 19, is the number of
// fields every row, header included, must have.
enum Column {
  kTime,
  kHost,
  kCable,
  kPosition,
  kDevice,
  kIdcode,
  kUsercode,
  kFile,
  kSha256,
  kFuseChecksum,
  kFast,
  kVerify,
  kProtect,
  kStamped,
  kResult,
  kExitCode,
  kSeconds,
  kLine,
  kReason,
  kColumnCount
};

class LogCommandTest : public testing::WorkingDirectoryTest {
 protected:
  CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(MARVOLT_CLI, root(), args); }
  // Parses the named log and checks that the header starts with time and ends with reason. It also
  // checks that every row has kColumnCount fields, then drops the header and returns the data
  // rows. An empty file returns empty after a failed expectation, so the callers' ASSERT on the
  // size stops before any indexing.
  std::vector<Row> LogRows(const std::string& name = "run.csv") {
    std::vector<Row> rows = ParseCsv(testing::ReadFile(root() / name));
    EXPECT_FALSE(rows.empty());
    if (rows.empty()) return rows;
    EXPECT_EQ(rows[0].size(), static_cast<std::size_t>(kColumnCount));
    EXPECT_EQ(rows[0][kTime], "time");
    EXPECT_EQ(rows[0][kReason], "reason");
    for (const Row& row : rows) EXPECT_EQ(row.size(), static_cast<std::size_t>(kColumnCount));
    rows.erase(rows.begin());
    return rows;
  }
};

// The fuse of an XC9572XL's USERCODE bit (four function blocks).
std::string XlUsercodeFuse(unsigned bit) { return std::to_string(UsercodeFuse(*FindDevice("XC9572XL"), bit)); }

// Every case appends to the same run.csv, so the rows come back in case order. The detect case
// over a two-device chain writes one row per device, which is why eleven cases give twelve rows.
TEST_F(LogCommandTest, RowsSayOkFailedAndRefusedWithTheExitCodes) {
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  testing::WriteFile(root() / "bad.jed", testing::DamagedJed());
  // The digest of the file as written; the programming rows must carry it.
  const std::string sha = Sha256OfFile((root() / "top.jed").string()).value();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"ok", {"program", "top.jed", "--cable", "sim:XC9572XL", "--usercode-serial", "0x10"}, 0},
      // 0x11 has bit 0 set, whose fuse is stuck at its erased 0.
      {"failed",
       {"program", "top.jed", "--cable", "sim:XC9572XL,stuck=" + XlUsercodeFuse(0), "--usercode-serial", "0x10"},
       2},
      {"the failed board's number again",
       {"program", "top.jed", "--cable", "sim:XC9572XL", "--usercode-serial", "0x10"},
       0},
      {"interrupted",
       {"program", "top.jed", "--cable", "sim:XC9572XL,interrupt=300", "--usercode-serial", "0x10"},
       130},
      {"refused file", {"program", "bad.jed", "--cable", "sim:XC9572XL"}, 3},
      {"refused file to verify", {"verify", "bad.jed", "--cable", "sim:XC9572XL"}, 3},
      {"not blank", {"blank-check", "--cable", "sim:XC9572XL", "--sim-load", "top.jed"}, 2},
      {"no cable", {"erase", "--cable", "sim:XC9572XL,nocable"}, 1},
      {"detect", {"detect", "--cable", "sim:XC9572XL/XC95108"}, 0},
      {"protection not set", {"program", "top.jed", "--cable", "sim:XC9572XL,stuck=4854+4862+4870+4878"}, 2},
      {"another device", {"program", "top.jed", "--cable", "sim:XC95288XL"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The shared log option goes after each case's own arguments.
    args.insert(args.end(), {"--log", "run.csv"});
    const CliOutcome run = Run(args);
    EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
  }
  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 12U);
  // Per-row expectations. A null usercode means the field is not checked; that covers the
  // stuck-fuse board and the larger device, whose read-back value the test does not fix.
  struct Expected {
    const char* result;
    const char* code;
    const char* stamped;
    const char* usercode;
    const char* device;
  } expected[] = {
      {"ok", "0", "00000010 replacing 220304c0", "00000010", "XC9572XL"},
      {"failed", "2", "00000011 replacing 220304c0", nullptr, "XC9572XL"},
      {"ok", "0", "00000011 replacing 220304c0", "00000011", "XC9572XL"},
      {"interrupted", "130", "00000012 replacing 220304c0", "", "XC9572XL"},
      {"refused", "3", "", "", ""},
      {"refused", "3", "", "", ""},
      {"failed", "2", "", "", "XC9572XL"},
      {"failed", "1", "", "", ""},
      {"ok", "0", "", "00000000", "XC9572XL"},
      {"ok", "0", "", "00000000", "XC95108"},
      {"failed", "2", "", "220304c0", "XC9572XL"},
      {"failed", "2", "", nullptr, "XC95288XL"},
  };
  // The serial numbers run like this: 0x10 passes, the stuck run takes 0x11 and gives it back, and
  // the next run gets 0x11 again. The interrupted run takes 0x12 and also returns it. Runs without
  // --usercode-serial stamp nothing, so their stamped field is empty.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Row& row = rows[i];
    EXPECT_EQ(row[kResult], expected[i].result);
    EXPECT_EQ(row[kExitCode], expected[i].code);
    EXPECT_EQ(row[kStamped], expected[i].stamped);
    if (expected[i].usercode != nullptr) {
      EXPECT_EQ(row[kUsercode], expected[i].usercode);
    }
    EXPECT_EQ(row[kDevice], expected[i].device);
    // 25 characters is the length of a timestamp shaped YYYY-MM-DDTHH:MM:SS+HH:MM, with a numeric
    // offset.
    EXPECT_EQ(row[kTime].size(), 25U) << row[kTime];
    EXPECT_FALSE(row[kHost].empty());
    // A reason is present exactly when the result is not ok, whatever the command.
    EXPECT_EQ(row[kReason].empty(), row[kResult] == "ok") << row[kReason];
  }
  // What a programming row knows: the file, its digest and its fuse
  // checksum, the options, the cable and where the failed run stopped.
  const Row& ok = rows[0];
  EXPECT_EQ(ok[kFile], "top.jed");
  EXPECT_EQ(ok[kSha256], sha);
  EXPECT_EQ(ok[kIdcode], "09604093");
  EXPECT_EQ(ok[kPosition], "1");
  EXPECT_EQ(ok[kCable], "FT2232H/MVSIM0001A/A/Marvolt virtual FT2232H A");
  EXPECT_EQ(ok[kFast] + ok[kVerify] + ok[kProtect], "nonoyes");
  // The expected fuse checksum is rebuilt by hand: stamp 0x10 into the example's fuse map, then
  // checksum only the device's first fuseCount fuses. The result is printed as four upper-case hex
  // digits. static_cast<void> drops whatever StampUsercode returns.
  FuseMap stamped = testing::MapOfJed(testing::ExampleJed());
  static_cast<void>(StampUsercode(*FindDevice("XC9572XL"), stamped, 0x10));
  EXPECT_EQ(ok[kFuseChecksum],
            Format("%04X", FuseChecksum(std::span(stamped.fuses).first(FindDevice("XC9572XL")->fuseCount))));
  // Only a run that stopped names a line. The passing run leaves the line field empty.
  EXPECT_FALSE(rows[1][kLine].empty());
  EXPECT_TRUE(rows[0][kLine].empty());
  EXPECT_TRUE(rows[3][kReason].starts_with("interrupted at line ")) << rows[3][kReason];
  EXPECT_EQ(rows[3][kLine], rows[3][kReason].substr(20, rows[3][kLine].size()));
  EXPECT_EQ(rows[7][kCable], "sim:XC9572XL,nocable");
  EXPECT_EQ(rows[6][kReason], "not blank");
  // The two detect rows are positions 1 and 2 of the same chain, which concatenate to "12".
  EXPECT_EQ(rows[8][kPosition] + rows[9][kPosition], "12");
  EXPECT_EQ(rows[10][kReason], "read protection was not set: the device can still be read back");
  // The IDCODE check's line, though the chain was read again to say who answered.
  EXPECT_TRUE(rows[11][kReason].starts_with("stopped at line " + rows[11][kLine] + ":")) << rows[11][kReason];
  // The counter gave 10, 11, 11 again after its board failed, and 12, which
  // the interrupted board gave back.
  EXPECT_EQ(testing::ReadFile(root() / "run.counter"), "# marvolt USERCODE counter\nnext 13\nreturned 00000012\n");
}

// The station over a schedule of five boards on the virtual cable: board 3
// is the wrong device, board 4 has USERCODE bit 0 stuck at its erased 0.
class StationTest : public LogCommandTest {
 protected:
  // Builds the five-board schedule. Whatever more holds is appended after board 4's bracket, so it
  // adds cable-wide options such as an interrupt.
  static std::string Schedule(const std::string& more = {}) {
    return "sim:XC9572XL,boards=5,board3=XC9536XL,board4=XC9572XL[stuck=" + XlUsercodeFuse(0) + "]" + more;
  }
  // Writes top.jed afresh and runs station with run.csv as its log. Successive calls in one test
  // append to the same log unless the test removes it in between.
  CliOutcome Station(const std::string& cable, const std::vector<std::string>& more = {}) {
    testing::WriteFile(root() / "top.jed", testing::ExampleJed());
    std::vector<std::string> args = {"station", "top.jed", "--cable", cable, "--log", "run.csv"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }
  // The verdict lines and the totals, without the window's log lines.
  static std::string Verdicts(const std::string& out) {
    // Keeps only the lines that begin with "board " or "Totals: ", each with its LF restored, so
    // the checks ignore every other line the station prints.
    std::istringstream lines(out);
    std::string verdicts;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("board ") || line.starts_with("Totals: ")) verdicts += line + "\n";
    }
    return verdicts;
  }
};

// Serials start at 0x11. Boards 1 and 2 take 11 and 12, and refused board 3 takes none. Stuck
// board 4 takes 13 and gives it back, so board 5 takes 13 again. Exit code 2 reports that a board
// failed.
TEST_F(StationTest, FiveBoardsGiveTheirVerdictsTotalsRowsAndUsercodes) {
  const CliOutcome run = Station(Schedule(), {"--usercode-serial", "0x11", "--count", "5"});
  EXPECT_EQ(run.code, 2) << run.err;
  const std::string verdicts = Verdicts(run.out);
  EXPECT_TRUE(
      verdicts.starts_with("board 1: passed\n"
                           "board 2: passed\n"
                           "board 3: refused: XC9536XL found, the file is for XC9572XL\n"
                           "board 4: FAILED: stopped at line "))
      << verdicts;
  // Board 4's line continues with its stop line, which varies, so the rest of the verdicts is
  // found by search rather than by prefix.
  EXPECT_NE(verdicts.find("\nboard 5: passed\nTotals: 3 passed, 2 failed, "), std::string::npos) << verdicts;
  EXPECT_TRUE(verdicts.ends_with(" boards per hour\n")) << verdicts;
  // A pipe gets plain text: no bell, no colours.
  EXPECT_EQ(run.out.find_first_of("\a\033"), std::string::npos);

  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 5U);
  const char* results[] = {"ok", "ok", "refused", "failed", "ok"};
  const char* stamped[] = {"00000011 replacing 220304c0", "00000012 replacing 220304c0", "",
                           "00000013 replacing 220304c0", "00000013 replacing 220304c0"};
  // Null for board 4, whose read-back USERCODE is left unchecked because its bit 0 fuse is stuck.
  const char* usercodes[] = {"00000011", "00000012", "", nullptr, "00000013"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][kResult], results[i]);
    // Only rows 2 and 3, the refused and the failed board, carry exit code 2. Every passed board
    // carries 0.
    EXPECT_EQ(rows[i][kExitCode], i == 2 || i == 3 ? "2" : "0");
    EXPECT_EQ(rows[i][kStamped], stamped[i]);
    if (usercodes[i] != nullptr) {
      EXPECT_EQ(rows[i][kUsercode], usercodes[i]);
    }
    EXPECT_EQ(rows[i][kFile], "top.jed");
    EXPECT_EQ(rows[i][kPosition], "1");
    EXPECT_EQ(rows[i][kReason].empty(), rows[i][kResult] == "ok") << rows[i][kReason];
  }
  EXPECT_EQ(rows[2][kDevice] + " " + rows[2][kIdcode], "XC9536XL 09602093");
  EXPECT_EQ(rows[2][kReason], "XC9536XL found, the file is for XC9572XL");
  EXPECT_FALSE(rows[3][kLine].empty());
  // The refused board took no number; the stuck board's went to board 5.
  EXPECT_EQ(testing::ReadFile(root() / "run.counter"), "# marvolt USERCODE counter\nnext 14\nreturned\n");
}

TEST_F(StationTest, SeveralCablesAreAStationEachAndCountTheirBoardsTogether) {
  // Which cable gets how many of the five boards is the threads' affair;
  // every board of the second has a stuck USERCODE fuse.
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  // Both cables draw serials from one counter and append to one log, and five boards are shared
  // between them.
  const CliOutcome run =
      Run({"station", "top.jed", "--log", "run.csv", "--usercode-serial", "0x11", "--count", "5", "--cable",
           "sim:XC9572XL,boards=5", "--cable", "sim:XC9572XL,boards=5,stuck=" + XlUsercodeFuse(0)});
  // How many boards pass depends on which cable took them. The expected exit code and totals are
  // therefore derived from the passed rows rather than fixed.
  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 5U);
  std::set<std::string> given;
  std::size_t passed = 0;
  for (const Row& row : rows) {
    if (row[kResult] != "ok") continue;
    ++passed;
    given.insert(row[kUsercode]);
  }
  EXPECT_EQ(run.code, passed == 5 ? 0 : 2) << run.err;
  EXPECT_NE(run.out.find(Format("\nTotals: %zu passed, %zu failed, ", passed, 5 - passed)), std::string::npos)
      << run.out;
  // Each verdict on its cable's line, the summary a row per cable.
  EXPECT_NE(run.err.find(": board 1: "), std::string::npos) << run.err;
  // The summary has one numbered row per cable. A row starting with 2 and two spaces shows the
  // second cable was counted apart from the first.
  EXPECT_NE(run.out.find("\n2  FT2232H/"), std::string::npos) << run.out;
  // No number given twice, none lost: the passed boards' and those given
  // back are the series up to the next.
  EXPECT_EQ(given.size(), passed);
  // The counter file is a comment line, then the word next with a hex number, then the word
  // returned followed by any given-back numbers. The extractions follow that layout, reading the
  // number in hex.
  std::istringstream counter(testing::ReadFile(root() / "run.counter"));
  std::string line;
  std::getline(counter, line);
  std::string word;
  unsigned long next = 0;
  counter >> word >> std::hex >> next >> word;
  for (std::string back; counter >> back;) given.insert(back);
  std::set<std::string> series;
  // Every number from 0x11 up to next, exclusive, must be on a passed board or in the returned
  // list, written as eight lower-case hex digits. With next at 0x16, for example, the series is
  // 00000011 through 00000015.
  for (unsigned long number = 0x11; number < next; ++number) series.insert(Format("%08lx", number));
  EXPECT_EQ(given, series);
}

TEST_F(StationTest, ASignalOrTheEndOfTheScheduleEndsItAfterTheTotals) {
  // Without --count the station runs until the schedule is used up, which
  // ends it as a count would.
  CliOutcome run = Station("sim:XC9572XL,boards=2");
  // Two scheduled boards with no --count: the schedule runs out, the station ends with exit 0, and
  // no interruption is reported.
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(Verdicts(run.out).starts_with("board 1: passed\nboard 2: passed\nTotals: 2 passed, 0 failed, "))
      << run.out;
  EXPECT_EQ(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(LogRows().size(), 2U);
  // Removed so the second run's log holds only its own two rows.
  fs::remove(root() / "run.csv");

  // SIGTERM while board 2 is being programmed: it is interrupted, counted
  // as failed and logged so; its line says what state the device is in, as
  // program's does, and its row names the board.
  run = Station(Schedule(",interrupt=1000:TERM"));
  // 143 is 128 plus SIGTERM's number 15, the usual exit status for that signal. The interrupted
  // program run earlier gave 130, which is 128 plus SIGINT's 2.
  EXPECT_EQ(run.code, 143) << run.err;
  const std::string verdicts = Verdicts(run.out);
  EXPECT_TRUE(verdicts.starts_with("board 1: passed\nboard 2: interrupted at line ")) << run.out;
  EXPECT_NE(verdicts.find(": the device "), std::string::npos) << verdicts;
  EXPECT_NE(verdicts.find("\nTotals: 1 passed, 1 failed, "), std::string::npos) << verdicts;
  EXPECT_TRUE(run.err.ends_with("interrupted: the station stopped\n")) << run.err;
  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1][kResult] + " " + rows[1][kExitCode], "interrupted 143");
  EXPECT_TRUE(rows[1][kReason].starts_with("interrupted at line ")) << rows[1][kReason];
  // The station's verdict line for board 2 and the row's reason carry the very same text.
  EXPECT_NE(verdicts.find("\nboard 2: " + rows[1][kReason] + "\n"), std::string::npos) << verdicts;
  EXPECT_EQ(rows[1][kPosition] + " " + rows[1][kDevice] + " " + rows[1][kIdcode], "1 XC9572XL 09604093");
}

TEST_F(StationTest, SeveralVirtualCablesEachEndWithTheirOwnSchedule) {
  // No --count: each cable's station ends when its own schedule does; the
  // shorter one stops none of the others, and each cable is a port of its own.
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  const CliOutcome run = Run({"station", "top.jed", "--log", "run.csv", "--cable", "sim:XC9572XL,boards=2", "--cable",
                              "sim:XC9572XL,boards=4"});
  // Each cable stops when its own schedule runs out and the shorter one does not stop the other,
  // so 2 plus 4 boards give 6 passed.
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nTotals: 6 passed, 0 failed, "), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("interrupted"), std::string::npos) << run.err;
  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 6U);
  std::map<std::string, int> boards;
  for (const Row& row : rows) {
    EXPECT_EQ(row[kResult], "ok") << row[kReason];
    // Rows are counted per cable description. The serials inside the descriptions tell the two
    // virtual cables apart.
    ++boards[row[kCable]];
  }
  EXPECT_EQ(boards, (std::map<std::string, int>{{"FT2232H/MVSIM0001A/A/Marvolt virtual FT2232H A", 2},
                                                {"FT2232H/MVSIM0002A/A/Marvolt virtual FT2232H A", 4}}));
  EXPECT_NE(run.out.find("\n1  FT2232H/MVSIM0001A/"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n2  FT2232H/MVSIM0002A/"), std::string::npos) << run.out;
}

TEST_F(StationTest, OnATerminalTheVerdictRingsInGreenOrRed) {
  // script -V only probes whether script(1) is installed. Without it there is no way here to give
  // the CLI a terminal.
  if (std::system("script -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  const std::string command = testing::ShellQuoted(MARVOLT_CLI) +
                              " station top.jed --count 2 --cable sim:XC9572XL,boards=2,board2=XC9536XL 2>/dev/null";
  // script runs the command on a pseudo-terminal so the CLI sees a terminal. -q silences script
  // itself, -e passes the command's exit code on, -c names the command, and /dev/null takes the
  // typescript. Standard error was sent to /dev/null, so only standard output is captured.
  const CliOutcome run = testing::RunCli("script", root(), {"-qec", command, "/dev/null"});
  EXPECT_EQ(run.code, 2) << run.out;
  // Each verdict starts with a bell. ESC [32m colours a pass green, ESC [1;31m colours the refusal
  // bold red, and ESC [0m resets after each line.
  EXPECT_NE(run.out.find("\a\033[32mboard 1: passed\033[0m"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\a\033[1;31mboard 2: refused: XC9536XL found, the file is for XC9572XL\033[0m"),
            std::string::npos)
      << run.out;
}

TEST_F(StationTest, AFileOrCountThatCannotBeUsedStopsItBeforeAnyBoard) {
  // A negative count is a usage error, 64, raised before any board is awaited.
  const CliOutcome negative = Station("sim:XC9572XL,boards=2", {"--count", "-1"});
  EXPECT_EQ(negative.code, 64);
  EXPECT_EQ(negative.err, "marvolt-cli station: --count takes a number of boards, 0 for no limit\n");
  testing::WriteFile(root() / "bad.jed", testing::DamagedJed());
  // A damaged file is refused with 3 before the station ever waits for a board.
  const CliOutcome bad = Run({"station", "bad.jed", "--cable", "sim:XC9572XL,boards=2"});
  EXPECT_EQ(bad.code, 3) << bad.err;
  EXPECT_EQ(bad.out.find("Waiting for a board"), std::string::npos) << bad.out;
}

TEST_F(StationTest, TheFiguresPerHourComeFromTheCablesClock) {
  // The virtual cable's clock is simulated: the same schedule gives the same figure.
  const std::string first = Verdicts(Station("sim:XC9572XL,boards=2", {"--count", "2"}).out);
  const std::string second = Verdicts(Station("sim:XC9572XL,boards=2", {"--count", "2"}).out);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first.ends_with(" boards per hour\n")) << first;
  // Two passed boards must give a figure other than zero.
  EXPECT_EQ(first.find("Totals: 2 passed, 0 failed, 0 boards"), std::string::npos) << first;
  // Failed boards are no throughput: without a passed board, no figure.
  const CliOutcome none = Station("sim:XC9572XL,boards=1,board1=XC9536XL");
  EXPECT_EQ(none.code, 2) << none.err;
  EXPECT_TRUE(Verdicts(none.out).ends_with("\nTotals: 0 passed, 1 failed\n")) << none.out;
  // A row's seconds are the board's time on that clock, as program's are.
  std::vector<std::string> seconds;
  // The log now holds each station's two rows and then the refused board's row. Indexes 0 and 2
  // are therefore the first board of each station.
  for (const Row& row : LogRows()) seconds.push_back(row[kSeconds]);
  fs::remove(root() / "run.csv");
  // Two identical program runs on a fresh log must report the same seconds.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run({"program", "top.jed", "--cable", "sim:XC9572XL", "--log", "run.csv"}).code, 0);
  }
  const std::vector<Row> programmed = LogRows();
  ASSERT_EQ(programmed.size(), 2U);
  EXPECT_EQ(programmed[0][kSeconds], programmed[1][kSeconds]);
  EXPECT_EQ(seconds[0], seconds[2]) << "the first board of each station";
}

// The cable pulled out at the N-th write of a cable's opening: every command
// says so, with what had reached the device, and its exit, its row and its
// lines tell the same story.
TEST_F(StationTest, ACablePulledOutSaysWhatHadReachedTheDevice) {
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  const std::string nothing = "nothing was sent to the device; it was not changed and not put in ISP mode";
  const std::string partly = "the device is not programmed completely and stays in ISP mode; program it again";
  struct Case {
    std::vector<std::string> args;
    int unplug;
    int code;
    std::string words;    // on standard error after "marvolt-cli COMMAND: ", and the row's reason
    std::string verdict;  // the station's line on standard output
  };
  // unplug=N cuts the cable at the N-th write of its opening. The later the cut, the more the
  // words admit: nothing sent, then erased but not programmed, then partly programmed.
  const Case cases[] = {
      // Write 6 is the first of the run after the cable's own setup.
      {{"program", "top.jed"}, 6, 1, "the cable was disconnected at line 22: " + nothing, ""},
      {{"program", "top.jed"},
       7,
       2,
       "the cable was disconnected at line 42: the device is erased but not programmed and stays in ISP mode; program "
       "it again",
       ""},
      {{"program", "top.jed"}, 40, 2, "the cable was disconnected at line 261: " + partly, ""},
      // The polls open the cable afresh: the count starts again in board 1's run.
      {{"station", "top.jed", "--count", "2"},
       40,
       2,
       "the cable was disconnected at line 261: " + partly,
       "board 1: FAILED: the cable was disconnected at line 261: " + partly + "\n"},
      {{"detect"}, 6, 1, "the cable was disconnected: nothing was sent to the device; it was not changed", ""},
      {{"detect"}, 9, 2, "the cable was disconnected part way: no device was changed", ""},
      {{"read", "-o", "out.jed"},
       20,
       2,
       "the cable was disconnected part way: the device was not changed, but may stay in ISP mode until its power is "
       "cycled",
       ""},
      {{"verify", "top.jed"},
       6,
       1,
       "the cable was disconnected: nothing was sent to the device; it was not changed",
       ""},
      {{"blank-check"}, 9, 2, "the cable was disconnected part way: no device was changed", ""},
      // Between the erase's look at the chain and its script.
      {{"erase"}, 10, 2, "the cable was disconnected part way: no device was changed", ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " unplug=" + std::to_string(c.unplug));
    // Each case logs to its own u1.csv, u2.csv and so on, so each log must hold exactly that
    // case's single row.
    const std::string log = "u" + std::to_string(++number) + ".csv";
    std::vector<std::string> args = c.args;
    const bool station = c.args.front() == "station";
    // Station cases get boards=2 before the unplug option, so there is a second board that the
    // pulled cable must keep the station from reaching.
    args.insert(
        args.end(),
        {"--cable", "sim:XC9572XL," + std::string(station ? "boards=2," : "") + "unplug=" + std::to_string(c.unplug),
         "--log", log});
    const CliOutcome run = Run(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    // program shows the run's own lines; the others say it as the command.
    const std::string said = c.args.front() == "program" ? c.words : "marvolt-cli " + c.args.front() + ": " + c.words;
    EXPECT_NE(run.err.find(said + "\n"), std::string::npos) << run.err;
    // Neither of these two write-error texts may reach standard error. The disconnection is
    // reported only in the case's own words.
    EXPECT_EQ(run.err.find("返回错误"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Write returned an error"), std::string::npos) << run.err;
    if (station) {
      // The board is named, and its station ends: board 2 is never looked for.
      EXPECT_EQ(Verdicts(run.out).substr(0, Verdicts(run.out).find("Totals: ")), c.verdict) << run.out;
    }
    const std::vector<Row> rows = LogRows(log);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0][kResult], "failed");
    EXPECT_EQ(rows[0][kExitCode], std::to_string(c.code));
    // The row's reason holds the same words as standard error, without any command prefix.
    EXPECT_EQ(rows[0][kReason], c.words);
  }
  // The read case's output file is not left behind once the cable is pulled.
  EXPECT_FALSE(fs::exists(root() / "out.jed"));
}

TEST_F(LogCommandTest, ALogThatCannotBeWrittenStopsTheCommandBeforeAnythingIsSent) {
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  fs::create_directory(root() / "dir");
  // Three logs that cannot be written: a file in a missing directory, a directory, and /dev/full,
  // where every write fails for lack of space.
  for (const char* log : {"missing/run.csv", "dir", "/dev/full"}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"program", "top.jed"}, std::vector<std::string>{"read", "-o", "r.jed"},
          std::vector<std::string>{"detect"}}) {
      SCOPED_TRACE(std::string(log) + " " + command[0]);
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--cable", "sim:XC9572XL", "--sim-dump", "d.jed", "--log", log});
      const CliOutcome run = Run(args);
      // Each unwritable log ends the command with 73, and the error names the log's path.
      EXPECT_EQ(run.code, 73) << run.err;
      EXPECT_NE(run.err.find(log), std::string::npos) << run.err;
      // Nothing opened, staged, sent or dumped.
      EXPECT_EQ(run.out, "");
      // No USB write report, no dump, no read file and no staged temp directory. Together they
      // show the command stopped before touching the cable.
      EXPECT_EQ(run.err.find("USB writes"), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(root() / "d.jed"));
      EXPECT_FALSE(fs::exists(root() / "r.jed"));
      EXPECT_FALSE(fs::exists(root() / "temp" / "top"));
    }
  }
}

TEST_F(LogCommandTest, ACounterOrLogThatCannotServeIsRefusedAndLeftAsItIs) {
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  struct Case {
    const char* name;
    const char* file;  // the counter's or the log's
    std::string text;
    int code;
    const char* says;
  } cases[] = {
      {"a used-up counter", "run.counter", "next 100000000\nreturned\n", 73, "every USERCODE up to ffffffff"},
      {"a number given back twice", "run.counter", "next 10\nreturned 00000005 00000005\n", 3,
       "00000005 is given back twice"},
      {"a number never given out", "run.counter", "next 10\nreturned 00000012\n", 3, "00000012 is given back"},
      {"a CSV of something else", "run.csv", "name,age\r\nada,36\r\n", 73, "its first line is \"name,age\""},
  };
  // A counter already past ffffffff fails with 73, as the foreign CSV does. A returned list that
  // repeats a number, or holds one at or above next such as 0x12 with next 0x10, is refused with
  // 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first so each case starts with only its own counter or log.
    fs::remove(root() / "run.csv");
    fs::remove(root() / "run.counter");
    testing::WriteFile(root() / c.file, c.text);
    const CliOutcome run =
        Run({"program", "top.jed", "--cable", "sim:XC9572XL", "--usercode-serial", "1", "--log", "run.csv"});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The refused counter or log must be left byte for byte as it was written.
    EXPECT_EQ(testing::ReadFile(root() / c.file), c.text);
  }
}

TEST_F(LogCommandTest, ATornLastRowIsCutOffWithALineBeforeTheNextRow) {
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  ASSERT_EQ(Run({"detect", "--cable", "sim:XC9572XL", "--log", "run.csv"}).code, 0);
  const std::string whole = testing::ReadFile(root() / "run.csv");
  // What a full disk left of a row.
  testing::WriteFile(root() / "run.csv", whole + "2026-12-17T17:05:28+00:00,bench");
  const CliOutcome run = Run({"program", "top.jed", "--cable", "sim:XC9572XL", "--log", "run.csv"});
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string line = "marvolt-cli program: 日志run.csv的最后一行不完整，已截去31字节\n";
  const std::size_t said = run.err.find(line);
  EXPECT_NE(said, std::string::npos) << run.err;
  // A second search, from one past the first hit, makes sure the line is printed only once.
  EXPECT_EQ(run.err.find(line, said + 1), std::string::npos) << run.err;
  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 2U);
  // Cutting the fragment keeps everything before it intact, and the new row follows, leaving two
  // rows.
  EXPECT_TRUE(testing::ReadFile(root() / "run.csv").starts_with(whole));
  EXPECT_EQ(rows[1][kResult], "ok");
}

TEST_F(LogCommandTest, UsercodeOptionsThatMakeNoSenseAreUsageErrors) {
  testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  testing::WriteFile(root() / "top.svf", "STATE RESET;\n");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"program", "top.jed", "--usercode", "2a"}, "exactly 8 hex digits"},
      {{"program", "top.jed", "--usercode", "0000002g"}, "exactly 8 hex digits"},
      {{"program", "top.jed", "--usercode", "0x0000002a"}, "exactly 8 hex digits"},
      {{"program", "top.jed", "--usercode", "000000002a"}, "exactly 8 hex digits"},
      {{"convert", "top.jed", "--usercode", "12345"}, "exactly 8 hex digits"},
      {{"program", "top.svf", "--usercode", "0000002a"}, "a .jed file"},
      {{"program", "top.jed", "--usercode", "0000002a", "--usercode-serial", "1"}, "exclude each other"},
      {{"program", "top.jed", "--usercode-serial", "1", "--no-log"}, "needs a counter file"},
      {{"program", "top.jed", "--usercode-serial", "1:0", "--counter", "c"}, "START[:STEP]"},
      {{"program", "top.jed", "--counter", "c"}, "goes with --usercode-serial"},
      {{"program", "top.jed", "--usercode-serial", "1", "--counter", "run.csv"},
       "would also be its own USERCODE counter"},
      {{"program", "top.jed", "--usercode", ""}, "--usercode: takes a value, not an empty text"},
      {{"station", "top.jed", "--log", ""}, "--log: takes a value, not an empty text"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The log would give the counter a place: one case goes without.
    if (args.back() == "--no-log") {
      args.pop_back();
    } else if (args[0] == "program") {
      args.insert(args.end(), {"--log", "run.csv"});
    }
    // Program cases also get the virtual cable, so the option under test is the only thing wrong.
    if (args[0] == "program") args.insert(args.end(), {"--cable", "sim:XC9572XL"});
    const CliOutcome run = Run(args);
    // The fourth argument is enough to tell the cases apart in the trace.
    SCOPED_TRACE(args[3]);
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Usage errors exit 64 before any log, counter or other file is created or changed.
    EXPECT_FALSE(fs::exists(root() / "run.csv"));
    EXPECT_FALSE(fs::exists(root() / "c"));
    EXPECT_EQ(testing::ReadFile(root() / "top.svf"), "STATE RESET;\n");
  }
}

TEST_F(LogCommandTest, ConvertWritesTheStampedScriptAndSaysWhatItReplaced) {
  const FuseMap held = testing::WithXlUsercode(testing::MapOfJed(testing::ExampleJed()), 0x12345678);
  testing::WriteFile(root() / "held.jed", testing::JedText(held));
  testing::WriteFile(root() / "want.jed", testing::JedText(testing::WithXlUsercode(held, 0x4d564c31)));
  // The upper-case value is accepted and reported in lower case. The script must equal one
  // converted from a file that already holds that USERCODE.
  const CliOutcome stamped = Run({"convert", "held.jed", "--usercode", "4D564C31", "-o", "stamped.svf"});
  ASSERT_EQ(stamped.code, 0) << stamped.err;
  EXPECT_EQ(stamped.err, "marvolt-cli convert: USERCODE 4d564c31 replaces 12345678, which held.jed held\n");
  ASSERT_EQ(Run({"convert", "want.jed", "-o", "want.svf"}).code, 0);
  EXPECT_EQ(testing::ReadFile(root() / "stamped.svf"), testing::ReadFile(root() / "want.svf"));

  // The value the file holds already replaces nothing.
  const CliOutcome same = Run({"convert", "want.jed", "--usercode", "4d564c31", "-o", "same.svf"});
  ASSERT_EQ(same.code, 0) << same.err;
  // When the file already holds the value, nothing is replaced and the message says so. The
  // program run then logs the bare value without a replacing part.
  EXPECT_EQ(same.err, "marvolt-cli convert: USERCODE 4d564c31 is the one want.jed already held\n");
  EXPECT_EQ(testing::ReadFile(root() / "same.svf"), testing::ReadFile(root() / "want.svf"));
  const CliOutcome programmed =
      Run({"program", "want.jed", "--cable", "sim:XC9572XL", "--usercode", "4d564c31", "--log", "run.csv"});
  ASSERT_EQ(programmed.code, 0) << programmed.err;
  EXPECT_NE(programmed.err.find("USERCODE 4d564c31 is the one want.jed already held"), std::string::npos)
      << programmed.err;
  const std::vector<Row> rows = LogRows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][kStamped], "4d564c31");
  EXPECT_EQ(rows[0][kUsercode], "4d564c31");
}

// Every one of the ten: programmed with a USERCODE, the device answers it
// to detect, and its fuses read back hold it.
TEST_F(LogCommandTest, AStampedUsercodeReadsBackFromEveryDevice) {
  // value starts at 0x4d560000 and grows by one per device, so each device is stamped with a
  // USERCODE of its own.
  std::uint32_t value = 0x4d560000;
  for (const DeviceEntry& device : DeviceCatalogue) {
    const std::string name(device.name);
    SCOPED_TRACE(name);
    ++value;
    const FuseMap map = testing::RandomMap(name, 11);
    testing::WriteFile(root() / "board.jed", testing::JedText(map));
    const std::string usercode = Format("%08x", value);
    const std::string cable = "sim:" + name;
    fs::remove(root() / "run.csv");
    // --no-protect keeps the device readable for the read below. --sim-dump saves the programmed
    // fuses to dump.jed, which detect and read then load into a fresh virtual device.
    const CliOutcome programmed = Run({"program", "board.jed", "--cable", cable, "--no-protect", "--fast", "--usercode",
                                       usercode, "--sim-dump", "dump.jed", "--log", "run.csv"});
    ASSERT_EQ(programmed.code, 0) << programmed.err;
    // The random map holds a USERCODE of its own, which the stamp replaces.
    const std::uint32_t before = UsercodeOfFuses(device, map.fuses);
    const std::vector<Row> rows = LogRows();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0][kUsercode], usercode);
    EXPECT_EQ(rows[0][kDevice], name);
    if (before != 0) {
      EXPECT_EQ(rows[0][kStamped], usercode + Format(" replacing %08x", before));
      EXPECT_NE(
          programmed.err.find(Format("USERCODE %s replaces %08x, which board.jed held", usercode.c_str(), before)),
          std::string::npos)
          << programmed.err;
    } else {
      EXPECT_EQ(rows[0][kStamped], usercode);
    }

    const CliOutcome detected = Run({"detect", "--cable", cable, "--sim-load", "dump.jed"});
    ASSERT_EQ(detected.code, 0) << detected.err;
    EXPECT_NE(detected.out.find(name), std::string::npos);
    // detect must show the stamped value after a space, as the device answers it.
    EXPECT_NE(detected.out.find(" " + usercode), std::string::npos) << detected.out;

    const CliOutcome read = Run({"read", "--cable", cable, "--sim-load", "dump.jed", "-o", "back.jed"});
    ASSERT_EQ(read.code, 0) << read.err;
    // The fuses read back must decode to the very number that was stamped.
    EXPECT_EQ(UsercodeOfFuses(device, testing::MapOfJed(testing::ReadFile(root() / "back.jed")).fuses), value);
  }
}

}  // namespace
}  // namespace marvolt
