// The job as both front ends read it, and the device job over the virtual
// cable: each operation's value and refusals, the speed reaching every
// consumer, and the cable closed on every path.
#include "control/device_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "control/device_fixtures.h"
#include "control/exit_codes.h"
#include "control/flow_fixtures.h"
#include "control/session.h"
#include "jtag/jtag_cable.h"
#include "util/clock.h"
#include "util/diag.h"

namespace marvolt {
namespace {

// Every kind of bad option, as the command line's device commands and
// detect give them. The window's own table (tests/ui/options_test.cpp)
// reads the same options through ParseWindowArguments.
TEST(ParseJobTest, EveryBadOptionIsRefusedBeforeAnythingIsOpened) {
  struct Case {
    const char* what;
    JobOptions options;
    const char* refusal;  // empty: a job
  };
  // Builds each case's options from the defaults with one lambda applied, so a case names only the
  // fields it changes; the generic lambda takes any callable that edits a JobOptions.
  const auto With = [](auto change) {
    JobOptions options;
    change(options);
    return options;
  };
  // The boundaries sit side by side: "0" and "000" are both below 1, ten digits are refused as too
  // long, "458" and "30M" pass while "0.4k" (400) and "30.1M" fail, and ir lengths alone are
  // refused unless irLengthsAlone is set.
  const Case cases[] = {
      {"defaults", {}, ""},
      {"position word", With([](JobOptions& o) { o.position = "abc"; }),
       "--position takes a position from 1 or auto, not \"abc\""},
      {"position 0", With([](JobOptions& o) { o.position = "0"; }),
       "--position takes a position from 1 or auto, not \"0\""},
      {"position 000", With([](JobOptions& o) { o.position = "000"; }),
       "--position takes a position from 1 or auto, not \"000\""},
      {"position too long", With([](JobOptions& o) { o.position = "1234567890"; }),
       "--position takes a position from 1 or auto, not \"1234567890\""},
      {"negative position", With([](JobOptions& o) { o.position = "-1"; }),
       "--position takes a position from 1 or auto, not \"-1\""},
      {"ir lengths alone", With([](JobOptions& o) { o.irLengths = "8,8"; }), "--ir-lengths goes with --position"},
      {"ir lengths alone for detect", With([](JobOptions& o) {
         o.irLengths = "8,8";
         o.irLengthsAlone = true;
       }),
       ""},
      {"ir length too short", With([](JobOptions& o) {
         o.position = "1";
         o.irLengths = "8,1";
       }),
       "--ir-lengths takes the lengths of every position, 2 to 32 bits each, as L1,L2,..."},
      {"ir lengths malformed", With([](JobOptions& o) {
         o.position = "auto";
         o.irLengths = "8,,8";
       }),
       "--ir-lengths takes the lengths of every position, 2 to 32 bits each, as L1,L2,..."},
      {"unknown cable", With([](JobOptions& o) { o.cable = "usb"; }), "unknown cable \"usb\""},
      {"malformed ftdi", With([](JobOptions& o) { o.cable = "ftdi:index=x"; }),
       "malformed cable spec \"ftdi:index=x\": the index must be a number from 0"},
      {"malformed sim", With([](JobOptions& o) { o.cable = "sim:XC2C64A"; }), "malformed cable spec \"sim:XC2C64A\""},
      {"max tck word", With([](JobOptions& o) { o.maxTck = "fast"; }),
       "--max-tck takes the highest TCK in Hz, from 458 up (250000, 2.5E5, 250k or 1M), not \"fast\""},
      {"max tck below the slowest TCK", With([](JobOptions& o) { o.maxTck = "0.4k"; }),
       "--max-tck takes the highest TCK in Hz, from 458 up"},
      {"max tck negative", With([](JobOptions& o) { o.maxTck = "-1M"; }), "--max-tck takes the highest TCK in Hz"},
      {"max tck unknown unit", With([](JobOptions& o) { o.maxTck = "1MHz"; }), "--max-tck takes the highest TCK in Hz"},
      {"max tck the slowest TCK", With([](JobOptions& o) { o.maxTck = "458"; }), ""},
      {"max tck the fastest TCK", With([](JobOptions& o) { o.maxTck = "30M"; }), ""},
      {"max tck above the fastest TCK", With([](JobOptions& o) { o.maxTck = "1G"; }),
       "--max-tck takes the highest TCK in Hz up to 30M, the fastest an FTDI hi-speed cable clocks, not \"1G\""},
      {"max tck far above", With([](JobOptions& o) { o.maxTck = "1e99"; }),
       "--max-tck takes the highest TCK in Hz up to 30M, the fastest an FTDI hi-speed cable clocks, not \"1e99\""},
      {"max tck just above", With([](JobOptions& o) { o.maxTck = "30.1M"; }),
       "--max-tck takes the highest TCK in Hz up to 30M"},
      // The position is looked at first, as the command line always has.
      {"position before cable", With([](JobOptions& o) {
         o.cable = "usb";
         o.position = "x";
       }),
       "--position takes a position from 1 or auto, not \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Job> job = ParseJob(c.options);
    // An empty refusal string, seen by its first character, marks a case that must parse; a parse
    // that fails anyway prints its refusal text.
    if (*c.refusal == '\0') {
      EXPECT_TRUE(job) << job.refusal().text;
      continue;
    }
    // ASSERT inside the loop returns from the whole test, so a case that wrongly parses ends the
    // remaining cases too.
    ASSERT_FALSE(job);
    // Kind and exit code are both checked, so a usage refusal always ends the command with the
    // usage exit code.
    EXPECT_EQ(job.refusal().kind, RefusalKind::Usage);
    EXPECT_EQ(ExitCodeOf(job.refusal()), kExitUsage);
    // Only the prefix the case gives is compared, so shortened expectations such as "max tck
    // negative" leave the quoted value unchecked; a refusal shorter than the prefix fails, since
    // substr then returns the whole shorter text.
    EXPECT_EQ(job.refusal().text.substr(0, std::string(c.refusal).size()), c.refusal);
  }
}

TEST(ParseJobTest, TheJobHoldsWhatWasAskedForParsedOnce) {
  JobOptions options;
  // A virtual chain of three entries; the test relies only on its length and on its being virtual.
  options.cable = "sim:tap:0a001093:6/XC9572XL/XC95108";
  options.position = "3";
  // One length per chain entry, matching the three positions of the spec.
  options.irLengths = "6,8,8";
  options.fast = true;
  options.noProtect = true;
  options.verify = true;
  // A capital E exponent is accepted: 2.5E5 becomes 250000, which a double holds exactly, so the
  // equality below is exact.
  options.maxTck = "2.5E5";
  const Result<Job> job = ParseJob(options);
  ASSERT_TRUE(job) << job.refusal().text;
  EXPECT_EQ(job->maxTckHz, 250000.0);
  EXPECT_TRUE(job->cable.isVirtual());
  EXPECT_EQ(job->cable.sim.chain.size(), 3u);
  EXPECT_EQ(job->placement.kind, Placement::Kind::At);
  EXPECT_EQ(job->placement.position, 3u);
  EXPECT_EQ(job->placement.irLengths, (std::vector<unsigned>{6, 8, 8}));
  // The script options are derived from the parsed job, so fast, noProtect and verify reach the
  // script writer without being read again.
  const ScriptOptions script = job->scriptOptions();
  EXPECT_TRUE(script.fast);
  EXPECT_TRUE(script.noProtect);
  EXPECT_TRUE(script.verify);

  // The same options are reused, so irLengths "6,8,8" now goes with position auto, which the
  // parser accepts.
  options.cable = "ftdi:serial=FT5ABC";
  options.position = "auto";
  const Result<Job> real = ParseJob(options);
  ASSERT_TRUE(real);
  EXPECT_FALSE(real->cable.isVirtual());
  // The serial= part of an ftdi spec ends up as the cable selector's text.
  EXPECT_EQ(real->cable.ftdi->text, "FT5ABC");
  EXPECT_EQ(real->placement.kind, Placement::Kind::Auto);
  // No limit unless asked; the units spelt as they may be.
  EXPECT_EQ(ParseJob(JobOptions{}).value().maxTckHz, 0.0);
  // Each spelling maps to Hz: k or K multiplies by a thousand, M by a million, G by a billion, and
  // plain or exponent forms are taken as they stand, so "0.01G" is 1e7.
  for (const auto& [text, hz] :
       {std::pair{"1M", 1e6}, {"250k", 250e3}, {"250K", 250e3}, {"400000", 400e3}, {"1.5e6", 1.5e6}, {"0.01G", 1e7}}) {
    EXPECT_EQ(ParseTckHz(text), hz) << text;
  }
}

// 64 and 73 are the sysexits.h values for usage and cannot-create, and 130 is the shell's 128 plus
// SIGINT.
TEST(ExitCodesTest, EveryRefusalKindHasItsCode) {
  EXPECT_EQ(ExitCodeOf(RefusalKind::Usage), 64);
  EXPECT_EQ(ExitCodeOf(RefusalKind::BadInput), 3);
  EXPECT_EQ(ExitCodeOf(RefusalKind::NoCable), 1);
  EXPECT_EQ(ExitCodeOf(RefusalKind::Failure), 2);
  EXPECT_EQ(ExitCodeOf(RefusalKind::CannotCreate), 73);
  EXPECT_EQ(ExitCodeOf(RefusalKind::Interrupted), 130);
  // For every failing play result, going through the refusal kind must give the same code as
  // mapping the play result directly, so the two mappings cannot drift apart.
  for (const PlayResult result :
       {PlayResult::NoCable, PlayResult::Failure, PlayResult::Interrupted, PlayResult::Refused}) {
    EXPECT_EQ(ExitCodeOf(RefusalKindOf(result)), ExitCodeOf(result));
  }
}

// A stop request after so many looks.
class StopAfter final : public StopToken {
 public:
  // StopAfter(2) answers false, false, then true: the post-decrement compares the old count, so
  // StopAfter(0) stops at the first look.
  explicit StopAfter(int looks) : left_(looks) {}
  bool StopRequested() override { return left_-- <= 0; }

 private:
  // Keeps falling below zero after the first stop, so every later look also stops.
  int left_;
};

// The USERCODE options are read beside the job, before anything is opened:
// what does not fit together is a usage refusal with the command line's words.
TEST(UsercodeChoiceTest, ReadsTheOptionsOrSaysWhyNot) {
  // A null refusal means the options must be accepted; otherwise the refusal text must start with
  // the given words.
  struct Case {
    UsercodeOptions options;
    const char* file;
    const char* log;
    const char* refusal;  // the start of its text; null: chosen
  } cases[] = {
      {{"0000002A", "", ""}, "top.jed", "", nullptr},
      {{"", "0x100:2", ""}, "top.jed", "logs/run.csv", nullptr},
      {{"", "7", "n.counter"}, "top.jed", "", nullptr},
      {{"2a", "", ""}, "top.jed", "", "--usercode"},
      {{"0000002a", "1", ""}, "top.jed", "run.csv", "--usercode and --usercode-serial exclude each other"},
      {{"0000002a", "", ""}, "top.svf", "", "--usercode and --usercode-serial go with a .jed file"},
      {{"", "", "n.counter"}, "top.jed", "", "--counter goes with --usercode-serial"},
      {{"", "1", ""}, "top.jed", "", "--usercode-serial needs a counter file"},
      {{"", "1", "-"}, "top.jed", "", "--counter takes a file name, not -"},
      {{"", "1", "run.csv"}, "top.jed", "run.csv", "--log run.csv would also be its own USERCODE counter"},
  };
  // The cases cover the .jed-only rule, mutual exclusion, the counter's pairing with the series,
  // "-" as a counter name, and a log path that would double as the counter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.value + "/" + c.options.serial + "/" + c.options.counter);
    // The file name's extension and the log path take part in the checks, so the same options can
    // pass with top.jed and be refused with top.svf.
    const Result<UsercodeChoice> choice = ParseUsercodeChoice(c.options, c.file, c.log);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(choice);
      EXPECT_EQ(choice.refusal().kind, RefusalKind::Usage);
      EXPECT_TRUE(choice.refusal().text.starts_with(c.refusal)) << choice.refusal().text;
      continue;
    }
    ASSERT_TRUE(choice) << choice.refusal().text;
    // Exactly one of fixed and series is set, following whichever option was given.
    EXPECT_EQ(choice->fixed.has_value(), !c.options.value.empty());
    EXPECT_EQ(choice->series.has_value(), !c.options.serial.empty());
  }
  // With no counter named, the counter path is derived from the log's path by swapping its
  // extension for .counter in the same directory; "0x100:2" is a hex start and a step.
  const Result<UsercodeChoice> beside = ParseUsercodeChoice({"", "0x100:2", ""}, "top.jed", "logs/run.csv");
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->counter, "logs/run.counter");
  EXPECT_EQ(beside->series->start, 0x100u);
  EXPECT_EQ(beside->series->step, 2u);
  // Upper-case hex digits are accepted for a fixed USERCODE.
  EXPECT_EQ(*ParseUsercodeChoice({"0000002A", "", ""}, "top.jed", "")->fixed, 0x2au);
}

// Each Make replaces job_ and destroys the previous DeviceJob, so a reference from an earlier Make
// must not be used after the next one.
class DeviceJobTest : public testing::WorkingDirectoryTest {
 protected:
  // Parses the options, builds a DeviceJob over the shared sink and an optional stop token, and
  // starts it; a failed parse or start is reported but the reference is still returned.
  DeviceJob& Make(const std::string& spec, const std::string& position = {}, bool fast = false,
                  StopToken* stop = nullptr) {
    JobOptions options;
    options.cable = spec;
    options.position = position;
    options.fast = fast;
    Result<Job> job = ParseJob(options);
    EXPECT_TRUE(job) << job.refusal().text;
    job_ = std::make_unique<DeviceJob>(std::move(job).value(), sink_, stop);
    // Start succeeds even for the nocable and nodevice specs used below, so those refusals come
    // from the operations, not from Start.
    const Outcome started = job_->Start();
    EXPECT_TRUE(started) << started.refusal().text;
    return *job_;
  }
  // The operation left the cable closed, whatever its end.
  void ExpectClosed() { EXPECT_FALSE(job_->run().engine().is_open()); }
  // Writes a fuse map straight into the simulated device at a 1-based position, bypassing JTAG; an
  // ASSERT here returns only from this helper, not from the test.
  void Load(const FuseMap& map, std::size_t position = 1) {
    std::string reason;
    ASSERT_TRUE(job_->cable().sim->LoadJed(position, testing::FusesOf(map), reason)) << reason;
  }
  // The simulator's estimated run time for the current job's traffic, used to compare fast and
  // normal runs.
  std::chrono::nanoseconds Estimated() { return job_->cable().sim->Figures().estimated; }

  // Declared before job_, so it is destroyed after the jobs that write to it.
  StringSink sink_;
  std::unique_ptr<DeviceJob> job_;
};

TEST_F(DeviceJobTest, EachOperationGivesItsValueAndClosesTheCable) {
  const FuseMap example = testing::MapOfJed(testing::ExampleJed());

  // Three devices on one chain; index 2, the third, must resolve to the catalogue's XC95108 entry.
  DeviceJob& detect = Make("sim:tap:0a001093:6/XC9572XL/XC95108");
  const Result<Detection> chain = detect.Detect();
  ASSERT_TRUE(chain) << chain.refusal().text;
  ASSERT_EQ(chain->chain.devices.size(), 3u);
  EXPECT_EQ(chain->chain.devices[2].device, FindDevice("XC95108"));
  ExpectClosed();

  // A fresh job, which makes the detect reference above invalid.
  DeviceJob& job = Make("sim:XC9572XL");
  Result<BlankVerdict> blank = job.BlankCheck();
  ASSERT_TRUE(blank) << blank.refusal().text;
  EXPECT_TRUE(blank->blank);
  ExpectClosed();

  Load(example);
  // The name passed is the device the read expects, and the read-back map must equal the loaded
  // one fuse for fuse.
  const Result<ReadBack> back = job.Read("XC9572XL");
  ASSERT_TRUE(back) << back.refusal().text;
  EXPECT_EQ(back->device, FindDevice("XC9572XL"));
  EXPECT_EQ(testing::FusesOf(back->map), testing::FusesOf(example));
  ExpectClosed();

  Result<Comparison> same = job.Verify(example);
  ASSERT_TRUE(same) << same.refusal().text;
  EXPECT_TRUE(same->differing.empty());
  FuseMap changed = example;
  // Flipping a single fuse must yield exactly that index, here 100, as the only difference.
  changed.fuses[100] ^= 1;
  Result<Comparison> differs = job.Verify(changed);
  ASSERT_TRUE(differs);
  EXPECT_EQ(differs->differing, std::vector<std::size_t>{100});
  ExpectClosed();

  blank = job.BlankCheck();
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->blank);
  const DeviceEntry* erasedDevice = nullptr;
  // An empty name means no expected device; the callback receives the catalogue entry itself,
  // since its address is compared with FindDevice's.
  blank = job.Erase({}, [&](const DeviceEntry& device) { erasedDevice = &device; });
  ASSERT_TRUE(blank) << blank.refusal().text;
  EXPECT_TRUE(blank->blank);
  EXPECT_EQ(erasedDevice, FindDevice("XC9572XL"));
  ExpectClosed();

  // noProtect keeps the programmed device unprotected; the refusal test below plays the same
  // script with default options to make Read fail.
  ScriptOptions readable;
  readable.noProtect = true;
  std::istringstream script(ProgrammingScriptText(*FindDevice("XC9572XL"), example.rows, example.fuses, readable));
  // Play runs a script from any stream, and the simulated device then holds exactly the example's
  // fuses.
  EXPECT_TRUE(job.Play(script));
  EXPECT_EQ(job.cable().sim->DumpFuses(1), testing::FusesOf(example));
}

TEST_F(DeviceJobTest, RefusalsSayTheirKindAndTextAndLeaveTheCableClosed) {
  // An empty device accepts any device; readProtected plays a protecting script first; an empty
  // text checks only the kind, since a zero-length prefix always matches.
  struct Case {
    const char* spec;
    const char* position;
    const char* device;
    bool readProtected;
    RefusalKind kind;
    const char* text;
  } cases[] = {
      {"sim:XC9572XL,nocable", "", "", false, RefusalKind::NoCable, "No FTDI cable found"},
      {"sim:XC9572XL,nosync", "", "", false, RefusalKind::NoCable,
       "an FTDI cable was found, but its MPSSE did not answer the synchronisation"},
      {"sim:XC9572XL,nodevice", "", "", false, RefusalKind::Failure, "no device answers on the chain"},
      {"sim:XC95108/XC9572XL", "", "", false, RefusalKind::Usage, "the chain holds 2 devices"},
      {"sim:XC95108/XC9572XL", "3", "", false, RefusalKind::Usage, "position 3 is beyond the chain of 2 devices"},
      {"sim:XC9572XL", "", "XC95108", false, RefusalKind::Failure, "the device is an XC9572XL, not an XC95108"},
      {"sim:XC9572XL", "", "", true, RefusalKind::Failure, ""},
  };
  // Default ScriptOptions leave noProtect unset, so playing this map leaves the device
  // read-protected.
  FuseMap locked = testing::MapOfJed(testing::ExampleJed());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " " + c.position);
    DeviceJob& job = Make(c.spec, c.position);
    if (c.readProtected) {
      ScriptOptions protect;
      std::istringstream script(ProgrammingScriptText(*FindDevice("XC9572XL"), locked.rows, locked.fuses, protect));
      ASSERT_TRUE(job.Play(script));
    }
    // Read is tried first for every case, including the protected one whose only expected refusal
    // kind is Failure.
    const Result<ReadBack> back = job.Read(c.device);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.refusal().kind, c.kind);
    EXPECT_EQ(back.refusal().text.substr(0, std::string(c.text).size()), c.text);
    ExpectClosed();
    // The protected case checks only Read; blank check and erase are skipped for it.
    if (c.readProtected) continue;
    // BlankCheck and Erase must refuse with the same kind as Read; their texts are not compared.
    const Result<BlankVerdict> blank = job.BlankCheck(c.device);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.refusal().kind, c.kind);
    ExpectClosed();
    const Result<BlankVerdict> erased = job.Erase(c.device);
    ASSERT_FALSE(erased);
    EXPECT_EQ(erased.refusal().kind, c.kind);
    ExpectClosed();
  }
}

TEST_F(DeviceJobTest, AStopRequestEndsEachOperationWithTheCableClosed) {
  const FuseMap example = testing::MapOfJed(testing::ExampleJed());
  // A stop during the read, the blank check and the erase's script.
  for (const int looks : {0, 3, 40}) {
    SCOPED_TRACE(looks);
    // A fresh token for each job, because the count is used up by the operation it watches.
    StopAfter stopRead(looks);
    DeviceJob& reader = Make("sim:XC9572XL", {}, false, &stopRead);
    Load(example);
    const Result<ReadBack> back = reader.Read();
    ASSERT_FALSE(back);
    EXPECT_EQ(back.refusal().kind, RefusalKind::Interrupted);
    EXPECT_EQ(ExitCodeOf(back.refusal()), kExitInterrupted);
    ExpectClosed();

    StopAfter stopErase(looks);
    DeviceJob& eraser = Make("sim:XC9572XL", {}, false, &stopErase);
    Load(example);
    const Result<BlankVerdict> erased = eraser.Erase();
    ASSERT_FALSE(erased);
    EXPECT_EQ(erased.refusal().kind, RefusalKind::Interrupted);
    // The interrupted erase must still explain itself in its refusal text.
    EXPECT_FALSE(erased.refusal().text.empty());
    ExpectClosed();
  }
}

// Programming goes through the window's flows: the file is staged, then
// played, and the outcome's kind is the exit code's.
TEST_F(DeviceJobTest, ProgramStagesTheFileAndRunsItWithItsVerdict) {
  // A missing kind means programming must succeed and the view must show the success image.
  struct Case {
    const char* spec;
    std::string jed;
    std::optional<RefusalKind> kind;
  } cases[] = {
      {"sim:XC9572XL", testing::ExampleJed(), std::nullopt},
      {"sim:XC95108", testing::ExampleJed(), RefusalKind::Failure},
      {"sim:XC9572XL,nocable", testing::ExampleJed(), RefusalKind::NoCable},
      {"sim:XC9572XL", testing::DamagedJed(), RefusalKind::BadInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    DeviceJob& job = Make(c.spec);
    // Each case overwrites the same file in the working directory before choosing it.
    testing::WriteFile("demo.jed", c.jed);
    testing::RecordingView view;
    view.Choose(root() / "demo.jed", "demo");
    const Outcome outcome = job.Program(view);
    ExpectClosed();
    if (!c.kind) {
      ASSERT_TRUE(outcome) << outcome.refusal().text;
      EXPECT_EQ(view.image, StatusImage::Success);
      // Only the size of the dumped fuses is compared with the file's fuse count.
      EXPECT_EQ(job.cable().sim->DumpFuses(1).size(), testing::FusesOf(testing::MapOfJed(c.jed)).size());
      continue;
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.refusal().kind, *c.kind);
    // Only a run that reached the device shows the red verdict.
    EXPECT_EQ(view.image, *c.kind == RefusalKind::Failure ? std::optional(StatusImage::Failure) : std::nullopt);
  }
}

// One board, the whole sequence over one supply of a series: a board that
// is not programmed (a refused file, a run that fails) gives its number
// back, so the next board gets it; the row tells of the staged file, the
// stamp and the device read back.
TEST_F(DeviceJobTest, ProgramBoardGivesTheUsercodeBackUnlessTheBoardIsProgrammed) {
  ManualClock clock;
  // One supply, starting at 0x100 with step 1, shared by all three boards so a returned number can
  // reach the next board.
  UsercodeSupply supply("boards.counter", UsercodeSeries{0x100, 1}, clock);
  std::vector<std::string> said;
  BoardSteps steps;
  steps.readBack = true;
  // Collects every line the run says, to count how often the replaced USERCODE is reported.
  steps.say = [&said](const std::string& line) { said.push_back(line); };
  struct Case {
    const char* spec;
    std::string jed;
    BoardRun::Step reached;
    PlayResult result;
  } cases[] = {
      {"sim:XC9572XL", testing::DamagedJed(), BoardRun::Step::Open, PlayResult::Failure},
      {"sim:XC95108", testing::ExampleJed(), BoardRun::Step::Run, PlayResult::Failure},
      {"sim:XC9572XL", testing::ExampleJed(), BoardRun::Step::Run, PlayResult::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    DeviceJob& job = Make(c.spec);
    testing::WriteFile("demo.jed", c.jed);
    testing::RecordingView view;
    view.Choose(root() / "demo.jed", "demo");
    LogRow row;
    const BoardRun board = job.ProgramBoard(view, supply, steps, row);
    EXPECT_EQ(board.reached, c.reached);
    // Each board got the first number: the ones before gave it back.
    EXPECT_EQ(board.usercode, std::optional<std::uint32_t>(0x100));
    // A board refused at Open has no stamp, so the rest of the row is not checked.
    if (c.reached == BoardRun::Step::Open) {
      ASSERT_TRUE(board.refusal);
      EXPECT_EQ(board.refusal->kind, RefusalKind::BadInput);
      EXPECT_TRUE(row.usercodeStamped.empty());
      continue;
    }
    EXPECT_EQ(board.result, c.result);
    // The example holds a USERCODE of its own, which the stamp replaces.
    EXPECT_TRUE(row.usercodeStamped.starts_with("00000100 replacing")) << row.usercodeStamped;
    // The fuse checksum is filled in whenever the run was reached, failed or not.
    EXPECT_TRUE(row.fuseChecksum);
    // The staged script is let go after the run.
    EXPECT_FALSE(job.Programming().flows().staged());
    // The row's usercode is checked only for the board that was programmed.
    if (c.result == PlayResult::Success) {
      EXPECT_EQ(row.usercode, std::optional<std::uint32_t>(0x100));
    }
  }
  // The number the last board was programmed with is not given out again.
  const Result<std::optional<std::uint32_t>> next = supply.Take();
  ASSERT_TRUE(next) << next.refusal().text;
  EXPECT_EQ(*next, std::optional<std::uint32_t>(0x101));
  // The replaced USERCODE is told once, not for every board.
  ASSERT_EQ(said.size(), 1U);
  // The single line names the number that was stamped.
  EXPECT_NE(said.front().find("00000100"), std::string::npos) << said.front();
}

// The chain checked round after round: a pattern through every device in
// BYPASS comes back whole; noise is counted; a stop request ends the rounds
// after the one in progress, as their end (0 rounds asked) or as an
// interruption that keeps the chain and the totals so far.
TEST_F(DeviceJobTest, CheckChainCountsRoundsAndErrorsAndStopsAfterTheRoundInProgress) {
  // A three-entry chain; three rounds are asked for and each must come back error-free.
  DeviceJob& chain = Make("sim:tap:0a001093:6/XC9572XL/tap:-:3");
  const Result<IntegrityReport> clean = chain.CheckChain(3);
  ASSERT_TRUE(clean) << clean.refusal().text;
  EXPECT_EQ(clean->detection.chain.devices.size(), 3u);
  EXPECT_EQ(clean->totals.rounds, 3u);
  EXPECT_EQ(clean->totals.errors, 0u);
  EXPECT_FALSE(clean->totals.firstFailedRound);
  EXPECT_EQ(FormatIntegrity(clean->totals), "3 rounds, 0 errors\n");
  ExpectClosed();

  // The assertions are loose bounds: more than one and fewer than 30 failed rounds, and at least
  // one error for each failed round.
  DeviceJob& noisy = Make("sim:XC9572XL,noise=0.004");
  const Result<IntegrityReport> counted = noisy.CheckChain(30);
  ASSERT_TRUE(counted) << counted.refusal().text;
  const IntegrityTotals& totals = counted->totals;
  EXPECT_EQ(totals.rounds, 30u);
  ASSERT_TRUE(totals.firstFailedRound);
  EXPECT_GT(totals.failedRounds, 1u);
  EXPECT_LT(totals.failedRounds, 30u);
  EXPECT_GE(totals.errors, totals.failedRounds);
  // The first failure carries a positive duration.
  EXPECT_EQ(totals.firstFailure.count() > 0, true);
  ExpectClosed();

  // With 0 rounds asked the check runs until stopped; StopAfter(2) gives three rounds and
  // StopAfter(1) two, one more than the looks answered false.
  StopAfter stopUntil(2);
  DeviceJob& until = Make("sim:XC9572XL", {}, false, &stopUntil);
  const Result<IntegrityReport> stopped = until.CheckChain(0);
  ASSERT_TRUE(stopped) << stopped.refusal().text;
  EXPECT_EQ(stopped->totals.rounds, 3u);
  // A stop with no round limit is an ordinary end, marked stopped, not a refusal.
  EXPECT_TRUE(stopped->totals.stopped);
  ExpectClosed();

  StopAfter stopEarly(1);
  DeviceJob& early = Make("sim:XC9572XL", {}, false, &stopEarly);
  const Result<IntegrityReport> cut = early.CheckChain(5);
  ASSERT_TRUE(cut) << cut.refusal().text;
  EXPECT_EQ(cut->totals.rounds, 2u);
  EXPECT_EQ(cut->detection.chain.devices.size(), 1u);
  // With a limit, the stop is an interruption attached to a successful report that keeps the chain
  // and the totals so far.
  ASSERT_TRUE(cut->interrupted);
  EXPECT_EQ(cut->interrupted->kind, RefusalKind::Interrupted);
  EXPECT_EQ(cut->interrupted->text, ": 2 rounds, 0 errors, of 5 rounds asked for; no device was changed");
  ExpectClosed();

  // A cable that goes away part way is a failure with the rounds before it.
  DeviceJob& unplugged = Make("sim:XC9572XL,unplug=12");
  // The unplug comes during the first round, so the totals before it are zero and the result is a
  // Failure refusal.
  const Result<IntegrityReport> gone = unplugged.CheckChain(0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.refusal().kind, RefusalKind::Failure);
  EXPECT_EQ(gone.refusal().text,
            "the cable was disconnected in round 1: no device was changed; before it: 0 rounds, 0 "
            "errors");
  ExpectClosed();
}

// The engine runs at the lower of the job's limit and the cable's own.
TEST(MaxTckTest, TheLowerOfTheJobsAndTheCablesLimitHolds) {
  struct Case {
    double job, cable, engine;
  };
  // Zero means no limit on that side: both zero leaves the engine unlimited, and one zero lets the
  // other side's limit through.
  for (const Case& c :
       {Case{0, 0, 0}, Case{250e3, 0, 250e3}, Case{0, 6e6, 6e6}, Case{250e3, 6e6, 250e3}, Case{6e6, 250e3, 250e3}}) {
    JobOptions options;
    options.cable = "sim";
    Job job = ParseJob(options).value();
    // The job's limit and the cable's are set directly after parsing, so any pair can be tried.
    job.maxTckHz = c.job;
    std::unique_ptr<Cable> cable = MakeCable(job.cable);
    cable->maxTckHz = c.cable;
    StringSink sink;
    // Creating the run joins the two limits; a null stop token is passed.
    Result<std::unique_ptr<CableRun>> run = CableRun::Create(std::move(cable), job, sink, nullptr);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->engine().max_tck_hz(), c.engine) << c.job << " " << c.cable;
  }
}

// Fast is one value: the engine, the script writer and the device
// operations all take it, and each job is quicker for it.
TEST_F(DeviceJobTest, FastReachesEveryConsumer) {
  const FuseMap example = testing::MapOfJed(testing::ExampleJed());
  // Indexed by the bool fast, 0 or 1, then by operation: program, read, erase.
  std::chrono::nanoseconds times[2][3];
  for (const bool fast : {false, true}) {
    DeviceJob& programmer = Make("sim:XC9572XL", {}, fast);
    testing::WriteFile("demo.jed", testing::ExampleJed());
    testing::RecordingView view;
    view.Choose(root() / "demo.jed", "demo");
    ASSERT_TRUE(programmer.Program(view));
    // Estimated reads the current job's simulator, so each figure belongs only to the job just
    // made.
    times[fast][0] = Estimated();

    DeviceJob& reader = Make("sim:XC9572XL", {}, fast);
    Load(example);
    ASSERT_TRUE(reader.Read());
    times[fast][1] = Estimated();

    DeviceJob& eraser = Make("sim:XC9572XL", {}, fast);
    Load(example);
    ASSERT_TRUE(eraser.Erase());
    times[fast][2] = Estimated();
  }
  for (int job = 0; job < 3; ++job) {
    SCOPED_TRACE(job);
    // Fast must be strictly quicker for each of the three operations.
    EXPECT_LT(times[1][job], times[0][job]);
  }
}

}  // namespace
}  // namespace marvolt
