// A signal at known points of every command that talks to the cable: before
// anything is sent, during the erase, mid-program, at the last write, after
// the verdict. What the command says, its exit code and what the virtual
// device holds afterwards must tell one story.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "control/flow_fixtures.h"
#include "device/fitter_jed.h"
#include "jed/jed_reader.h"
#include "sim/sim_run.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// The simulated part every cable argument names and whose fuse count Fuses keeps.
constexpr const char* kDevice = "XC9572XL";
// Standard error ends with this text, after the command's name, in each row whose stop request
// came at or after the last write; those rows keep their normal exit code.
constexpr const char* kLate = "the stop request came after the job had reached its result, which stands\n";

// An empty `part` is always found, since find("") returns 0. That is why rows whose expected
// output is "" pass on any standard output.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bytes of each "write" line of a trace, as hex. Write k is the virtual
// cable's write k: the first, the synchronisation probe, it does not count.
std::vector<std::string> TraceWrites(const std::string& trace) {
  std::vector<std::string> writes;
  std::size_t from = 0;
  while (from < trace.size()) {
    // find gives npos when the last line has no newline; min clamps that to the trace's end so the
    // line is still taken.
    const std::size_t end = std::min(trace.find('\n', from), trace.size());
    // compare clips its length to what is left, so a line shorter than six characters never
    // matches. The pushed text is the line with its six-character prefix removed.
    if (trace.compare(from, 6, "write ") == 0) writes.push_back(trace.substr(from + 6, end - from - 6));
    // Skips the newline. On the final line `end` is size(), so `from` passes size() and the loop
    // stops.
    from = end + 1;
  }
  return writes;
}

// The first write that shifts the 8-bit instruction `opcode` (two hex
// digits): seven bits clocked out, the eighth with the TMS move.
std::size_t FirstShifting(const std::vector<std::string>& writes, const std::string& opcode) {
  // The hex text searched for, built around the opcode's two digits.
  const std::string bytes = "1b06" + opcode + "4b";
  for (std::size_t k = 0; k < writes.size(); ++k) {
    // After a hit at an odd offset the search resumes one character later, so a byte-aligned
    // occurrence further on is still found.
    for (std::size_t at = writes[k].find(bytes); at != std::string::npos; at = writes[k].find(bytes, at + 1)) {
      // Two hex digits make a byte, so only an even offset starts on a byte boundary. For example,
      // in "01b06e84b" the hit at offset 1 straddles bytes and is skipped.
      if (at % 2 == 0) return k;
    }
  }
  // Records a non-fatal failure and returns 0 so the rest of the test still runs.
  ADD_FAILURE() << "no write shifts " << opcode;
  return 0;
}

// The last synchronisation probe: the first write of the last opening.
std::size_t LastOpening(const std::vector<std::string>& writes) {
  // Counts down with k-- > 0 so that k never wraps and an empty trace runs no iteration. If no
  // "aa" write exists, the result is 0.
  for (std::size_t k = writes.size(); k-- > 0;) {
    if (writes[k] == "aa") return k;
  }
  return 0;
}

// Reads a JED file into its fuse list, or nullopt when the reader fails. This is used both for the
// rows' dumps and for the reference files.
std::optional<std::vector<std::uint8_t>> Fuses(const fs::path& jed) {
  FuseMap map;
  StringSink sink;
  if (!ReadJedFile(jed.string(), map, sink)) return std::nullopt;
  const std::size_t count = sim::JedFuseCount(sim::testing::Device(kDevice));
  // Keeps only the first `count` fuses, the simulated device's JED fuse count, so that dumps
  // compare on those alone.
  return std::vector<std::uint8_t>(map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(count));
}

// What the device holds after a row.
enum class Holds { Earlier, Blank, Partly, New };

// Turns a Holds into words for the failure message when a dump holds something other than
// expected.
const char* Name(Holds holds) {
  switch (holds) {
    case Holds::Earlier:
      return "the earlier design";
    case Holds::Blank:
      return "nothing (blank)";
    case Holds::Partly:
      return "part of the new design";
    case Holds::New:
      return "the new design";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// Each test runs in its own working directory, and every file it names is relative to root().
class InterruptTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    // new.jed is the design the program and play rows write; SetUp converts it to new.svf for the
    // play rows.
    WriteFile(root() / "new.jed", testing::ExampleJed());
    // A random fuse map for the XC9572XL gives earlier.jed, the design each row loads before it is
    // stopped.
    const FuseMap earlier = sim::testing::RandomFuseMap(sim::testing::Device(kDevice), 16);
    // If formatting fails, value_or writes an empty file.
    WriteFile(root() / "earlier.jed", FormatReadBackJed(*FindDevice(kDevice), earlier.fuses).value_or(""));
    // ASSERT here ends the test before any row runs if conversion fails.
    ASSERT_EQ(Run({"convert", "new.jed", "-o", "new.svf"}).code, 0);
  }

  // Runs the CLI binary with `args`, inside root(), and returns its exit code and both output
  // streams.
  testing::CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(MARVOLT_CLI, root(), args); }

  // The writes of a whole run of `args` (which name the cable last).
  std::vector<std::string> WholeRun(std::vector<std::string> args) {
    // The cable and trace options go after the command's own arguments. Every whole run overwrites
    // whole.txt, so its trace is read straight after.
    args.insert(args.end(), {"--cable", "sim:XC9572XL", "--trace", "whole.txt"});
    const testing::CliOutcome run = Run(args);
    // A whole run may end with 0 or 2; the blank check of the earlier design is one that ends with
    // 2.
    EXPECT_LE(run.code, 2) << run.err;
    return TraceWrites(ReadFile(root() / "whole.txt"));
  }

  // What the dump of a row holds, against the whole runs' dumps.
  Holds DumpHolds(const fs::path& dump) {
    // A missing dump counts as Partly after recording the failure, so the caller's comparison
    // still reports a mismatch.
    const auto fuses = Fuses(dump);
    if (!fuses) {
      ADD_FAILURE() << "no dump " << dump;
      return Holds::Partly;
    }
    // The references are tried in order. An unreadable reference becomes an empty vector, which
    // matches no dump that holds fuses.
    if (*fuses == Reference("earlier.jed")) return Holds::Earlier;
    if (*fuses == Reference("blank.jed")) return Holds::Blank;
    if (*fuses == Reference("programmed.jed")) return Holds::New;
    return Holds::Partly;
  }

  // Must run before any DumpHolds call. It makes blank.jed, the device after a complete erase, and
  // programmed.jed, the device after a complete program, both starting from earlier.jed.
  void MakeReferences() {
    ASSERT_EQ(Run({"erase", "--cable", "sim:XC9572XL", "--sim-load", "earlier.jed", "--sim-dump", "blank.jed"}).code,
              0);
    ASSERT_EQ(Run({"program", "new.jed", "--cable", "sim:XC9572XL", "--sim-load", "earlier.jed", "--sim-dump",
                   "programmed.jed"})
                  .code,
              0);
  }

 private:
  // Fuse list of a reference file in root(), or empty when it cannot be read.
  std::vector<std::uint8_t> Reference(const char* name) {
    return Fuses(root() / name).value_or(std::vector<std::uint8_t>{});
  }
};

TEST_F(InterruptTest, TextExitCodeAndDeviceTellOneStory) {
  MakeReferences();
  // These whole runs only measure the write indices; their exit codes are checked loosely in
  // WholeRun.
  const std::vector<std::string> program = WholeRun({"program", "new.jed", "--sim-load", "earlier.jed"});
  const std::vector<std::string> play = WholeRun({"play", "new.svf", "--sim-load", "earlier.jed"});
  const std::vector<std::string> erase = WholeRun({"erase", "--sim-load", "earlier.jed"});
  const std::vector<std::string> read = WholeRun({"read", "-o", "whole.jed", "--sim-load", "earlier.jed"});
  // blank-check and detect load no design here. Only their write counts are used, for the rows'
  // last-write indices.
  const std::vector<std::string> blank = WholeRun({"blank-check"});
  const std::vector<std::string> detect = WholeRun({"detect"});
  // program plays the same script, then looks at the read protection it set.
  ASSERT_GT(program.size(), play.size());
  ASSERT_TRUE(std::equal(play.begin(), play.end(), program.begin()));

  // Trace write k is the virtual cable's write k. The write before the one
  // that loads ISPEN is the last before anything but reading; the erase's
  // long wait ends the write before the first ISPEX.
  const std::size_t unchanged = FirstShifting(program, "e8") - 1;
  const std::size_t inErase = FirstShifting(program, "f0") - 1;
  // Ten writes past the erase's last write. For example, if inErase is 40, the stop comes at write
  // 50, during programming.
  const std::size_t midProgram = inErase + 10;
  // The play trace is a prefix of the program trace, so this index is play's last write in both
  // commands.
  const std::size_t last = play.size() - 1;
  // The standard output line expected when program is stopped; each program row puts this in `out`
  // or `notOut`.
  const std::string failed = "烧写开始-------------------------烧写失败-------------------------\n";
  // The standard output line expected when program completes; it is the other one of the pair.
  const std::string succeeded = "烧写开始,加密完成，烧写成功\n";

  // One stop point. `write` is the cable write at which the simulated cable raises the stop,
  // `code` the expected exit code, and `holds` what the dump must match.
  struct Row {
    const char* point;
    std::vector<std::string> args;
    std::size_t write;
    int code;
    std::string err;  // what standard error ends with
    std::string out;  // what standard output holds (part of it)
    Holds holds;
    std::string notOut = {};  // what standard output must not hold
  };
  // Rows stopped before the verdict expect 130 and a line saying what state the device was left
  // in. Rows stopped at or after the last write keep the code of a whole run: 0, or 2 for the
  // blank check of a non-blank device.
  const std::vector<Row> rows = {
      {"program: before anything is sent",
       {"program", "new.jed"},
       1,
       130,
       "interrupted at line 1: nothing was sent to the device; it was not changed and not put in ISP mode\n",
       failed,
       Holds::Earlier,
       succeeded},
      {"program: before the erase",
       {"program", "new.jed"},
       unchanged,
       130,
       ": the device was not changed (stopped before the erase) and is not in ISP mode\n",
       failed,
       Holds::Earlier,
       succeeded},
      {"program: during the erase",
       {"program", "new.jed"},
       inErase,
       130,
       ": the device is erased but not programmed and stays in ISP mode; program it again\n",
       failed,
       Holds::Blank,
       succeeded},
      {"program: mid-program",
       {"program", "new.jed"},
       midProgram,
       130,
       ": the device is not programmed completely and stays in ISP mode; program it again\n",
       failed,
       Holds::Partly,
       succeeded},
      {"program: at the script's last write",
       {"program", "new.jed"},
       last,
       0,
       std::string("marvolt-cli program: ") + kLate,
       succeeded,
       Holds::New,
       failed},
      {"program: during the look at the read protection",
       {"program", "new.jed"},
       program.size() - 1,
       0,
       std::string("marvolt-cli program: ") + kLate,
       succeeded,
       Holds::New,
       failed},
      {"play: before anything is sent",
       {"play", "new.svf"},
       1,
       130,
       "interrupted at line 1: nothing was sent to the device; it was not changed and not put in ISP mode\n",
       "",
       Holds::Earlier,
       "executed successfully"},
      {"play: during the erase",
       {"play", "new.svf"},
       inErase,
       130,
       ": the device is erased but not programmed and stays in ISP mode; program it again\n",
       "",
       Holds::Blank,
       "executed successfully"},
      {"play: mid-program",
       {"play", "new.svf"},
       midProgram,
       130,
       ": the device is not programmed completely and stays in ISP mode; program it again\n",
       "",
       Holds::Partly,
       "executed successfully"},
      {"play: at the last write",
       {"play", "new.svf"},
       last,
       0,
       std::string("marvolt-cli play: ") + kLate,
       "JTAG program executed successfully.",
       Holds::New},
      {"erase: before anything is sent",
       {"erase"},
       1,
       130,
       "interrupted at line 1: nothing was sent to the device; it was not changed and not put in ISP mode\n",
       "",
       Holds::Earlier,
       "erased"},
      {"erase: before the erase",
       {"erase"},
       FirstShifting(erase, "e8") - 1,
       130,
       ": the device was not changed (stopped before the erase) and is not in ISP mode\n",
       "",
       Holds::Earlier,
       "erased"},
      {"erase: during the erase",
       {"erase"},
       FirstShifting(erase, "f0") - 1,
       130,
       ": the device is erased but stays in ISP mode; erase it again\n",
       "",
       Holds::Blank,
       "erased"},
      {"erase: after the erase's verdict",
       {"erase"},
       LastOpening(erase),
       130,
       "interrupted: the device is erased and not in ISP mode; its blank check did not run\n",
       "erase: the XC9572XL is erased\n",
       Holds::Blank,
       "blank-check"},
      {"erase: at the last write",
       {"erase"},
       erase.size() - 1,
       0,
       std::string("marvolt-cli erase: ") + kLate,
       "erase: the XC9572XL is erased\nblank-check: the XC9572XL is blank\n",
       Holds::Blank},
      {"blank-check: before anything is sent",
       {"blank-check"},
       1,
       130,
       "interrupted: stopped before the device was put in ISP mode; it was not changed\n",
       "",
       Holds::Earlier,
       "blank-check"},
      {"blank-check: at the last write",
       {"blank-check"},
       blank.size() - 1,
       2,
       std::string("marvolt-cli blank-check: ") + kLate,
       "blank-check: not blank",
       Holds::Earlier},
      {"read: before anything is sent",
       {"read", "-o", "out.jed"},
       1,
       130,
       "interrupted: stopped before the device was put in ISP mode; it was not changed\n",
       "",
       Holds::Earlier,
       "read:"},
      {"read: mid-read",
       {"read", "-o", "out.jed"},
       read.size() / 2,
       130,
       "interrupted: stopped during the read; the device was not changed and stays in ISP mode\n",
       "",
       Holds::Earlier,
       "read:"},
      {"read: at the last write",
       {"read", "-o", "out.jed"},
       read.size() - 1,
       0,
       std::string("marvolt-cli read: ") + kLate,
       "fuses written to out.jed",
       Holds::Earlier},
      {"verify: mid-read",
       {"verify", "earlier.jed"},
       read.size() / 2,
       130,
       "interrupted: stopped during the read; the device was not changed and stays in ISP mode\n",
       "",
       Holds::Earlier,
       "verify:"},
      {"verify: at the last write",
       {"verify", "earlier.jed"},
       read.size() - 1,
       0,
       std::string("marvolt-cli verify: ") + kLate,
       "verify: all 46656 fuses match\n",
       Holds::Earlier},
      {"detect: before anything is shown",
       {"detect"},
       1,
       130,
       "interrupted: the chain is not shown; no device was changed\n",
       "",
       Holds::Earlier,
       "XC9572XL"},
      {"detect: at the last write",
       {"detect"},
       detect.size() - 1,
       0,
       std::string("marvolt-cli detect: ") + kLate,
       "1         09604093  XC9572XL",
       Holds::Earlier},
  };
  // Each row is a fresh CLI run that starts from earlier.jed and dumps the simulated device to
  // dump.jed.
  for (const Row& row : rows) {
    // Names the row and its write index in any failure message.
    SCOPED_TRACE(std::string(row.point) + ", write " + std::to_string(row.write));
    // Stale files from the previous row are removed, so the dump and the out.jed existence check
    // reflect this run only.
    fs::remove(root() / "dump.jed");
    fs::remove(root() / "out.jed");
    std::vector<std::string> args = row.args;
    // interrupt=N makes the simulated cable raise the stop at write N, counted as in the trace.
    args.insert(args.end(), {"--sim-load", "earlier.jed", "--cable",
                             "sim:XC9572XL,interrupt=" + std::to_string(row.write), "--sim-dump", "dump.jed"});
    const testing::CliOutcome run = Run(args);
    EXPECT_EQ(run.code, row.code) << run.err;
    // The interrupted line or the late request's line, after the figures.
    EXPECT_TRUE(run.err.ends_with(row.err)) << run.err;
    // The word "interrupted" must appear exactly when the exit code is above 128, tying the text
    // to the code.
    EXPECT_EQ(Contains(run.err, "interrupted"), row.code > 128) << run.err;
    EXPECT_TRUE(Contains(run.out, row.out)) << run.out;
    if (!row.notOut.empty()) {
      EXPECT_FALSE(Contains(run.out, row.notOut)) << run.out;
    }
    // Compares the dump with the three references made by MakeReferences.
    const Holds holds = DumpHolds(root() / "dump.jed");
    EXPECT_EQ(holds, row.holds) << Name(holds) << ", not " << Name(row.holds);
    // An output is written only for a read that reached its verdict.
    EXPECT_EQ(fs::exists(root() / "out.jed"), row.args[0] == "read" && row.code == 0);
  }
}

// Needs no reference files; each run starts from the simulated cable's default state.
class RepeatStopTest : public testing::WorkingDirectoryTest {
 protected:
  testing::CliOutcome Run(const std::vector<std::string>& args) { return testing::RunCli(MARVOLT_CLI, root(), args); }
};

// detect --repeat 0 runs until a stop request and ends after the round in
// progress with its totals, 0 or 2 as they say; a stop before the rounds
// asked for are done is an interruption, which still shows the chain and
// the totals so far.
TEST_F(RepeatStopTest, DetectRepeatEndsAfterTheRoundInProgress) {
  // Runs detect for a given number of rounds with a trace, and returns how many writes it made.
  const auto writes = [this](const char* rounds) {
    const testing::CliOutcome run = Run({"detect", "--repeat", rounds, "--cable", "sim:XC9572XL", "--trace", "t.txt"});
    EXPECT_EQ(run.code, 0) << run.err;
    return TraceWrites(ReadFile(root() / "t.txt")).size();
  };
  const std::size_t one = writes("1");
  // Two rounds minus one round leaves the writes of one extra round.
  const std::size_t perRound = writes("2") - one;
  // More than two writes per round puts perRound / 2 strictly inside a round, not on its edge.
  ASSERT_GT(perRound, 2u);
  // The middle of round three. For example, one = 10 and perRound = 6 give 10 + 6 + 3 = 19.
  const std::size_t inThird = one + perRound + perRound / 2;

  struct Row {
    const char* what;
    const char* rounds;
    const char* noise;
    int code;
    std::string outEnd;  // what standard output ends with
    std::string errEnd;  // what standard error ends with
  };
  // Stopped in round three, every row reports three rounds. Noise adds errors, so the unbounded
  // run ends with 2.
  const Row rows[] = {
      {"until a stop", "0", "", 0, "3 rounds, 0 errors\n", "  Host-side errors: 0\n  Estimated time"},
      {"until a stop, with noise", "0", ",noise=0.01", 2,
       "round 1 failed: 2 of the 256 pattern bits came back wrong through BYPASS: bits 69, 92\n"
       "3 rounds, 7 errors (3 rounds failed)\n",
       "  Host-side errors: 0\n  Estimated time"},
      {"five asked for", "5", "", 130, "3 rounds, 0 errors\n",
       "interrupted: 3 rounds, 0 errors, of 5 rounds asked for; no device was changed\n"},
      {"five asked for, with noise", "5", ",noise=0.01", 130, "3 rounds, 7 errors (3 rounds failed)\n",
       "interrupted: 3 rounds, 7 errors (3 rounds failed), of 5 rounds asked for; no device was changed\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const testing::CliOutcome run = Run({"detect", "--repeat", row.rounds, "--cable",
                                         std::string("sim:XC9572XL,interrupt=") + std::to_string(inThird) + row.noise});
    EXPECT_EQ(run.code, row.code) << run.err;
    // The chain table is printed even when the run is interrupted.
    EXPECT_TRUE(run.out.starts_with("position  idcode    device")) << run.out;
    EXPECT_TRUE(run.out.ends_with(row.outEnd)) << run.out;
    EXPECT_EQ(Contains(run.err, "interrupted"), row.code > 128) << run.err;
    // A stop in the middle of a round is never reported as coming after the result.
    EXPECT_FALSE(Contains(run.err, kLate)) << run.err;
    // Interrupted runs end standard error with the interruption line. For the others, text follows
    // errEnd, so it only has to be contained.
    if (row.code > 128) {
      EXPECT_TRUE(run.err.ends_with(row.errEnd)) << run.err;
    } else {
      EXPECT_TRUE(Contains(run.err, row.errEnd)) << run.err;
    }
  }
}

}  // namespace
}  // namespace marvolt
