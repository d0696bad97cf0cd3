// marvolt-cli where the world gets in the way: two runs of one title at the
// same time, outputs that name an input, disks that fill up or cannot be
// written, signals, and readers of standard output that go away. The built
// binary runs on the virtual cable beside the test, as a user would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/run_cli.h"
#include "control/flow_fixtures.h"
#include "control/staging.h"
#include "device/fitter_jed.h"
#include "jed/jed_reader.h"
#include "sim/sim_run.h"

extern char** environ;

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::ShellQuoted;
using testing::WriteFile;

constexpr const char* kInvalidText = "文件无效或暂时不支持此器件，请先打开一个可用的文件\n";
constexpr const char* kWaiting = "waiting for another run that uses temp/top\n";
constexpr const char* kDevice = "XC9536XL";

// A shell line running beside the test, in a directory of its own choosing.
class Process {
 public:
  // `stdoutFd`, when not -1, becomes the standard output of the line.
  Process(const fs::path& dir, const std::string& line, int stdoutFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    // Whatever the test runner does with signals, the child starts as from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t standard;
    sigemptyset(&none);
    sigemptyset(&standard);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&standard, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string command = "cd " + ShellQuoted(dir.string()) + " && " + line;
    char shell[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, command.data(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", &actions, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it has ended (the code is then kept for Wait).
  bool Ended() {
    if (pid_ <= 0 || status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  }
  // The exit code; a death by a signal gives minus the signal.
  int Wait() {
    if (pid_ <= 0) return -1000;
    if (!status_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = status;
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -WTERMSIG(*status_);
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// `marvolt-cli args...`, standard error (and standard output unless `out`
// is empty) into the files given.
std::string CliLine(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  std::string line = "exec " + ShellQuoted(MARVOLT_CLI);
  for (const std::string& arg : args) line += " " + ShellQuoted(arg);
  if (!out.empty()) line += " >" + ShellQuoted(out.string());
  return line + " 2>" + ShellQuoted(err.string());
}

// Waits for a child process to get somewhere; only the test waits, never the code it runs.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every path below `dir`, relative to it, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One design of the virtual device as a fitter's JED file; seeds make
// different designs. The protect fuses are left unprogrammed.
struct Design {
  std::vector<std::uint8_t> fuses;
  std::string jed;
};

Design MakeDesign(std::uint32_t seed) {
  const sim::SimDevice& device = sim::testing::Device(kDevice);
  const FuseMap map = sim::testing::RandomFuseMap(device, seed);
  const std::size_t count = sim::JedFuseCount(device);
  Design design;
  design.fuses.assign(map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(count));
  design.jed = FormatReadBackJed(*FindDevice(kDevice), map.fuses).value_or("");
  return design;
}

// Where a --sim-dump differs from the design: after a whole run exactly the
// read-protect fuses the script sets.
std::vector<std::uint32_t> DumpDifferences(const fs::path& dump, const Design& design) {
  FuseMap read;
  StringSink sink;
  if (!ReadJedFile(dump.string(), read, sink)) {
    ADD_FAILURE() << dump << ": " << sink.text();
    return {};
  }
  const std::vector<std::uint8_t> fuses(read.fuses.begin(),
                                        read.fuses.begin() + static_cast<std::ptrdiff_t>(design.fuses.size()));
  return sim::testing::Differences(fuses, design.fuses);
}

std::vector<std::uint32_t> ReadProtectFuses() { return sim::testing::ReadProtectFuses(sim::testing::Device(kDevice)); }

// Whether MPSSE bytes shift ISPEX (SIR 8 TDI (f0)) into the IR: seven bits
// of f0 clocked out, the eighth with the TMS move that leaves Shift-IR.
bool ShiftsIspex(const std::string& hex) {
  for (std::size_t at = hex.find("1b06f04b"); at != std::string::npos; at = hex.find("1b06f04b", at + 1)) {
    if (at % 2 == 0) return true;
  }
  return false;
}

// The lines of a text, without their CR LF or LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    std::string line = text.substr(from, end - from);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

// The bytes of each "write" line of a trace, as hex.
std::vector<std::string> TraceWrites(const std::string& trace) {
  std::vector<std::string> writes;
  for (const std::string& line : Lines(trace)) {
    if (line.starts_with("write ")) writes.push_back(line.substr(6));
  }
  return writes;
}

// The N of "interrupted at line N: ..." on standard error, 0 when missing;
// the rest says what the device was left as.
std::uint32_t InterruptedAtLine(const std::string& err) {
  const std::string lead = "interrupted at line ";
  const std::string rest = ": ";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return 0;
  std::size_t end = at + lead.size();
  std::uint32_t line = 0;
  for (; end < err.size() && err[end] >= '0' && err[end] <= '9'; ++end) {
    line = line * 10 + static_cast<std::uint32_t>(err[end] - '0');
  }
  return err.compare(end, rest.size(), rest) == 0 ? line : 0;
}

class SafetyTest : public testing::WorkingDirectoryTest {
 protected:
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    testing::WorkingDirectoryTest::TearDown();
  }

  struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
  };
  // Runs marvolt-cli in `dir` (which need not be writable) and waits for it.
  Outcome RunIn(const fs::path& dir, const std::vector<std::string>& args) {
    const fs::path out = root() / ".run-out";
    const fs::path err = root() / ".run-err";
    Outcome outcome;
    outcome.code = Process(dir, CliLine(args, out, err)).Wait();
    outcome.out = ReadFile(out);
    outcome.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }
  Outcome Run(const std::vector<std::string>& args) { return RunIn(root(), args); }
  // Starts marvolt-cli in the working directory; its output goes to .<name>-out and .<name>-err.
  std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& name) {
    return std::make_unique<Process>(root(), CliLine(args, Out(name), Err(name)));
  }
  fs::path Out(const std::string& name) const { return root() / ("." + name + "-out"); }
  fs::path Err(const std::string& name) const { return root() / ("." + name + "-err"); }

  // A small tmpfs at `dir`; false when this process may not mount (the test then skips).
  bool MountTmpfs(const fs::path& dir) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return false;
    mounts_.push_back(dir);
    return true;
  }
  static bool RemountReadOnly(const fs::path& dir) {
    return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }
  // Fills the file system of `dir` to the last block.
  static void Fill(const fs::path& dir) {
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  std::vector<fs::path> mounts_;
};

// --- Two runs of one title ---------------------------------------------------

TEST_F(SafetyTest, RunsOfOneTitleTakeTurnsAndEachPlaysWhatItStaged) {
  const Design a = MakeDesign(1);
  const Design b = MakeDesign(2);
  ASSERT_FALSE(a.jed.empty());
  ASSERT_NE(a.fuses, b.fuses);
  WriteFile(root() / "a" / "top.jed", a.jed);
  WriteFile(root() / "b" / "top.jed", b.jed);
  for (int pair = 0; pair < 20; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    fs::remove(root() / "a.dump.jed");
    fs::remove(root() / "b.dump.jed");
    const auto first = Start({"program", "a/top.jed", "--cable", "sim:XC9536XL", "--sim-dump", "a.dump.jed"}, "a");
    const auto second = Start({"program", "b/top.jed", "--cable", "sim:XC9536XL", "--sim-dump", "b.dump.jed"}, "b");
    ASSERT_EQ(first->Wait(), 0) << ReadFile(Err("a"));
    ASSERT_EQ(second->Wait(), 0) << ReadFile(Err("b"));
    EXPECT_EQ(DumpDifferences(root() / "a.dump.jed", a), ReadProtectFuses());
    EXPECT_EQ(DumpDifferences(root() / "b.dump.jed", b), ReadProtectFuses());
  }
  EXPECT_EQ(Listing(root() / "temp"), (std::vector<std::string>{".top.lock", "top"}));
}

TEST_F(SafetyTest, ATitleHeldElsewhereIsLeftAloneAndWaitedFor) {
  const Design a = MakeDesign(3);
  WriteFile(root() / "a" / "top.jed", a.jed);
  WriteFile(root() / "c" / "top.jed", testing::DamagedJed());
  TitleLock held;
  std::error_code error;
  ASSERT_EQ(held.TryTake("top", error), TitleLock::Outcome::Taken) << error.message();
  const std::string theirs = "STATE RESET;\r\n";
  WriteFile(root() / "temp" / "top", theirs);

  // Refused at once, without waiting for the title.
  const std::pair<const char*, const char*> refusals[] = {
      {"c/top.jed", kInvalidText},                         // damaged
      {"c/top.svf", "您加载的是SVF文件\n无法打开文件\n"},  // missing
  };
  for (const auto& [file, outEnd] : refusals) {
    SCOPED_TRACE(file);
    const auto refused = Start({"program", file, "--cable", "sim:XC9536XL"}, "c");
    ASSERT_TRUE(WaitUntil([&] { return refused->Ended(); })) << ReadFile(Err("c"));
    EXPECT_EQ(refused->Wait(), 3) << ReadFile(Err("c"));
    EXPECT_TRUE(ReadFile(Out("c")).ends_with(outEnd)) << ReadFile(Out("c"));
    EXPECT_FALSE(Contains(ReadFile(Err("c")), kWaiting));
    EXPECT_EQ(ReadFile(root() / "temp" / "top"), theirs);
  }

  const auto waiting = Start({"program", "a/top.jed", "--cable", "sim:XC9536XL", "--sim-dump", "a.dump.jed"}, "a");
  ASSERT_TRUE(WaitUntil([&] { return Contains(ReadFile(Err("a")), kWaiting); })) << ReadFile(Err("a"));
  EXPECT_EQ(ReadFile(root() / "temp" / "top"), theirs);
  EXPECT_FALSE(fs::exists(root() / "a.dump.jed"));
  held.Release();
  EXPECT_EQ(waiting->Wait(), 0) << ReadFile(Err("a"));
  EXPECT_EQ(DumpDifferences(root() / "a.dump.jed", a), ReadProtectFuses());
}

TEST_F(SafetyTest, ASignalDuringTheWaitEndsTheRunBeforeAnythingIsSent) {
  WriteFile(root() / "a" / "top.jed", MakeDesign(4).jed);
  TitleLock held;
  std::error_code error;
  ASSERT_EQ(held.TryTake("top", error), TitleLock::Outcome::Taken) << error.message();
  WriteFile(root() / "temp" / "top", "STATE RESET;\r\n");
  const auto before = Listing(root());

  const auto waiting = Start({"program", "a/top.jed", "--cable", "sim:XC9536XL", "--trace", "t.txt"}, "a");
  ASSERT_TRUE(WaitUntil([&] { return Contains(ReadFile(Err("a")), kWaiting); })) << ReadFile(Err("a"));
  ::kill(waiting->pid(), SIGTERM);
  EXPECT_EQ(waiting->Wait(), 143);
  EXPECT_TRUE(ReadFile(Err("a")).ends_with("interrupted: nothing was sent to the device\n")) << ReadFile(Err("a"));
  fs::remove(Out("a"));
  fs::remove(Err("a"));
  // No trace, no temporary, the other run's script as it was.
  EXPECT_EQ(Listing(root()), before);
  EXPECT_EQ(ReadFile(root() / "temp" / "top"), "STATE RESET;\r\n");
}

// --- Outputs over inputs -----------------------------------------------------

TEST_F(SafetyTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingHappens) {
  const std::string jed = testing::ExampleJed();
  const std::string svf = "STATE RESET;\r\nSTATE IDLE;\r\n";
  WriteFile(root() / "top.jed", jed);
  WriteFile(root() / "job.svf", svf);
  fs::create_hard_link(root() / "top.jed", root() / "hard.jed");
  fs::create_symlink("top.jed", root() / "sym.jed");
  fs::create_hard_link(root() / "job.svf", root() / "hard.svf");
  fs::create_symlink("job.svf", root() / "sym.svf");
  const auto before = Listing(root());
  const std::vector<std::string> cases[] = {
      {"convert", "top.jed", "-o", "top.jed"},
      {"convert", "top.jed", "-o", "hard.jed"},
      {"convert", "top.jed", "-o", "sym.jed"},
      {"convert", "top.jed", "-o", "./top.jed"},
      {"play", "job.svf", "--cable", "sim", "--trace", "./job.svf"},
      {"play", "job.svf", "--cable", "sim", "--trace", "sym.svf"},
      {"play", "job.svf", "--cable", "sim", "--sim-dump", "hard.svf"},
      {"program", "top.jed", "--cable", "sim", "--trace", "hard.jed"},
      {"program", "top.jed", "--cable", "sim", "--sim-dump", "sym.jed"},
      {"program", "job.svf", "--cable", "sim", "--sim-dump", "job.svf"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1] + " ... " + args.back());
    const Outcome run = Run(args);
    EXPECT_EQ(run.code, 64);
    EXPECT_TRUE(Contains(run.err, "; it would be overwritten\n")) << run.err;
    EXPECT_EQ(run.out, "");
    // Nothing staged, traced or left half written; the inputs as they were.
    EXPECT_EQ(Listing(root()), before);
    EXPECT_EQ(ReadFile(root() / "top.jed"), jed);
    EXPECT_EQ(ReadFile(root() / "job.svf"), svf);
    EXPECT_TRUE(fs::is_symlink(root() / "sym.jed"));
  }
}

TEST_F(SafetyTest, AnOutputOverAnotherOutputIsRefusedBeforeAnythingIsSent) {
  WriteFile(root() / "top.jed", testing::ExampleJed());
  WriteFile(root() / "job.svf", "STATE RESET;\r\n");
  WriteFile(root() / "old.jed", "earlier\n");
  fs::create_hard_link(root() / "old.jed", root() / "hard.jed");
  fs::create_symlink("old.jed", root() / "sym.jed");
  fs::create_directory(root() / "sub");
  const auto before = Listing(root());
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"read", "-o", "tr.jed", "--cable", "sim:XC9572XL", "--trace", "tr.jed"},
       "marvolt-cli read: --trace tr.jed is also -o tr.jed; one would overwrite the other\n"},
      {{"read", "-o", "x.jed", "--cable", "sim:XC9572XL", "--sim-dump", "./x.jed"},
       "marvolt-cli read: --sim-dump ./x.jed is also -o x.jed; one would overwrite the other\n"},
      {{"play", "job.svf", "--cable", "sim:XC9572XL", "--sim-dump", "x.jed", "--trace", "sub/../x.jed"},
       "marvolt-cli play: --sim-dump x.jed is also --trace sub/../x.jed; one would overwrite the other\n"},
      // Files that exist, through links.
      {{"program", "top.jed", "--cable", "sim:XC9572XL", "--trace", "hard.jed", "--sim-dump", "old.jed"},
       "marvolt-cli program: --sim-dump old.jed is also --trace hard.jed; one would overwrite the other\n"},
      {{"read", "-o", "sym.jed", "--cable", "sim:XC9572XL", "--trace", "old.jed"},
       "marvolt-cli read: --trace old.jed is also -o sym.jed; one would overwrite the other\n"},
      // One CPLD's dump of a chain.
      {{"erase", "--cable", "sim:XC95108/XC9572XL", "--position", "2", "--sim-dump", "d.jed", "--trace", "d-2.jed"},
       "marvolt-cli erase: --sim-dump d-2.jed is also --trace d-2.jed; one would overwrite the other\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.err, c.err);  // no figures: nothing was sent
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Listing(root()), before);
    EXPECT_EQ(ReadFile(root() / "old.jed"), "earlier\n");
  }
}

// --- Outputs that cannot be written --------------------------------------------

TEST_F(SafetyTest, AReplacedOutputKeepsItsPermissionBits) {
  WriteFile(root() / "top.jed", testing::ExampleJed());
  const char* outputs[] = {"out.svf", "t.txt", "d.jed"};
  for (const char* name : outputs) {
    WriteFile(root() / name, "earlier\n");
    fs::permissions(root() / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  ASSERT_EQ(Run({"convert", "top.jed", "-o", "out.svf"}).code, 0);
  const Outcome run = Run({"program", "top.jed", "--cable", "sim:XC9572XL", "--trace", "t.txt", "--sim-dump", "d.jed"});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_NE(ReadFile(root() / name), "earlier\n");
    EXPECT_EQ(fs::status(root() / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(SafetyTest, AFullDiskKeepsEarlierFilesAndLeavesNoHalfFile) {
  const fs::path disk = root() / "full";
  if (!MountTmpfs(disk)) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  WriteFile(root() / "top.jed", testing::ExampleJed());
  ASSERT_EQ(Run({"convert", "top.jed", "-o", "job.svf"}).code, 0);
  const std::string earlier = "earlier script\r\n";
  WriteFile(disk / "out.svf", earlier);
  fs::permissions(disk / "out.svf", fs::perms::owner_read | fs::perms::owner_write);
  // A working directory on the disk where an earlier open staged another design.
  WriteFile(disk / "work" / "temp" / ".top.lock", "");
  WriteFile(disk / "work" / "temp" / "top", "an earlier design\r\n");
  Fill(disk);
  const auto before = Listing(disk);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* errHas;
  } cases[] = {
      {"convert",
       {"convert", "top.jed", "-o", "full/out.svf"},
       73,
       "full/out.svf: 创建文件失败: No space left on device\n"},
      {"play trace",
       {"play", "job.svf", "--cable", "sim:XC9572XL", "--trace", "full/t.txt"},
       73,
       "marvolt-cli play: cannot write full/t.txt: No space left on device\n"},
      {"play dump",
       {"play", "job.svf", "--cable", "sim:XC9572XL", "--sim-dump", "full/d.jed"},
       73,
       "marvolt-cli play: cannot write full/d.jed: No space left on device\n"},
      {"program both",
       {"program", "top.jed", "--cable", "sim:XC9572XL", "--trace", "full/t.txt", "--sim-dump", "full/d.jed"},
       73,
       "marvolt-cli program: cannot write full/d.jed: No space left on device\n"},
      {"a failed run keeps its code",
       {"play", "job.svf", "--cable", "sim:XC9572XL,idcode=XC9536XL", "--trace", "full/t.txt", "--sim-dump",
        "full/d.jed"},
       2,
       "marvolt-cli play: cannot write full/t.txt: No space left on device\n"},
      {"an interrupted run keeps its code",
       {"program", "top.jed", "--cable", "sim:XC9572XL,interrupt=50", "--trace", "full/t.txt"},
       130,
       "marvolt-cli program: cannot write full/t.txt: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_TRUE(Contains(run.err, c.errHas)) << run.err;
    EXPECT_EQ(Listing(disk), before);
    EXPECT_EQ(ReadFile(disk / "out.svf"), earlier);
    EXPECT_EQ(fs::status(disk / "out.svf").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }

  // Staging there fails, and the earlier design goes: nobody may play it as this file's.
  const Outcome program = RunIn(disk / "work", {"program", (root() / "top.jed").string(), "--cable", "sim:XC9572XL"});
  EXPECT_EQ(program.code, 73);
  EXPECT_TRUE(program.out.ends_with(std::string("文件对应的芯片为XC9572XL\n") + kInvalidText +
                                    "cannot write temp/top: No space left on device\n"))
      << program.out;
  EXPECT_TRUE(Contains(program.err, "cannot write temp/top: No space left on device\n")) << program.err;
  EXPECT_EQ(Listing(disk / "work" / "temp"), (std::vector<std::string>{".top.lock"}));
}

// A device cannot be renamed over: it is written directly, and when it is
// full the system's reason is said. /dev/stdout is standard output, as "-".
TEST_F(SafetyTest, ADeviceIsWrittenDirectlyAndAFullOneSaysWhy) {
  WriteFile(root() / "top.jed", testing::ExampleJed());
  ASSERT_EQ(Run({"convert", "top.jed", "-o", "job.svf"}).code, 0);
  ASSERT_EQ(Run({"read", "-o", "back.jed", "--cable", "sim:XC9572XL", "--sim-load", "top.jed"}).code, 0);
  const std::string script = ReadFile(root() / "job.svf");
  const std::string back = ReadFile(root() / "back.jed");
  const auto before = Listing(root());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* stdoutTo;  // nullptr: a file the test reads
    int code;
    std::optional<std::string> out;  // play's is its diagnostics
    std::string errStart;            // all of it for convert, which shows no figures
  } cases[] = {
      {"convert to /dev/null",
       {"convert", "top.jed", "-o", "/dev/null"},
       nullptr,
       0,
       "/dev/null: XC9572XL script written\n",
       ""},
      {"convert to /dev/stdout", {"convert", "top.jed", "-o", "/dev/stdout"}, nullptr, 0, script, ""},
      {"read to /dev/null",
       {"read", "--cable", "sim:XC9572XL", "--sim-load", "top.jed", "-o", "/dev/null"},
       nullptr,
       0,
       "read: the XC9572XL's 46656 fuses written to /dev/null\n",
       "Virtual cable, XC9572XL:\n"},
      {"read to /dev/stdout",
       {"read", "--cable", "sim:XC9572XL", "--sim-load", "top.jed", "-o", "/dev/stdout"},
       nullptr,
       0,
       back,
       "read: the XC9572XL's 46656 fuses written to standard output\nVirtual cable"},
      {"trace and dump to /dev/null",
       {"play", "job.svf", "--cable", "sim:XC9572XL", "--trace", "/dev/null", "--sim-dump", "/dev/null"},
       nullptr,
       0,
       std::nullopt,
       ""},
      {"convert to a full standard output",
       {"convert", "top.jed", "-o", "-"},
       "/dev/full",
       73,
       "",
       "standard output: 创建文件失败: No space left on device\n"},
      {"convert to /dev/full",
       {"convert", "top.jed", "-o", "/dev/full"},
       nullptr,
       73,
       "",
       "/dev/full: 创建文件失败: No space left on device\n"},
      {"read to a full standard output",
       {"read", "--cable", "sim:XC9572XL", "--sim-load", "top.jed", "-o", "-"},
       "/dev/full",
       73,
       "",
       "marvolt-cli read: cannot write standard output: No space left on device\n"},
      {"trace to /dev/full",
       {"play", "job.svf", "--cable", "sim:XC9572XL", "--trace", "/dev/full"},
       nullptr,
       73,
       std::nullopt,
       "marvolt-cli play: cannot write /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = c.stdoutTo != nullptr ? fs::path(c.stdoutTo) : Out("run");
    const int code = Process(root(), CliLine(c.args, out, Err("run"))).Wait();
    const std::string err = ReadFile(Err("run"));
    EXPECT_EQ(code, c.code) << err;
    if (c.stdoutTo == nullptr && c.out) {
      EXPECT_EQ(ReadFile(Out("run")), *c.out);
    }
    if (c.args[0] == "convert") {
      EXPECT_EQ(err, c.errStart);
    } else {
      EXPECT_TRUE(err.starts_with(c.errStart)) << err;
    }
    fs::remove(Out("run"));
    fs::remove(Err("run"));
    // No temporary file left behind.
    EXPECT_EQ(Listing(root()), before);
  }
}

TEST_F(SafetyTest, AWorkingDirectoryThatCannotBeWrittenStagesNothing) {
  WriteFile(root() / "in" / "top.jed", testing::ExampleJed());
  WriteFile(root() / "in" / "top.svf", "STATE RESET;\r\n");
  struct Case {
    const char* name;
    bool stagedBefore;  // temp/, its lock and an earlier script exist
    const char* file;
    const char* outEnd;
  } cases[] = {
      {"jed, no temp", false, "top.jed", kInvalidText},
      {"jed, earlier script", true, "top.jed", kInvalidText},
      {"svf, no temp", false, "top.svf", "您加载的是SVF文件\n无法打开文件\n"},
      {"svf, earlier script", true, "top.svf", "您加载的是SVF文件\n无法打开文件\n"},
  };
  // The log's line, then its cause.
  const std::string cause = "cannot write temp/top: Read-only file system\n";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root() / ("ro" + std::to_string(n++));
    if (!MountTmpfs(dir)) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    if (c.stagedBefore) {
      WriteFile(dir / "temp" / ".top.lock", "");
      WriteFile(dir / "temp" / "top", "an earlier design\r\n");
    }
    ASSERT_TRUE(RemountReadOnly(dir));
    const auto before = Listing(dir);
    const Outcome run = RunIn(dir, {"program", (root() / "in" / c.file).string(), "--cable", "sim"});
    EXPECT_EQ(run.code, 73);
    EXPECT_TRUE(run.out.ends_with(c.outEnd + cause)) << run.out;
    EXPECT_TRUE(Contains(run.err, cause)) << run.err;
    EXPECT_EQ(Listing(dir), before);
  }
}

// --- Interruption --------------------------------------------------------------

TEST_F(SafetyTest, AnInterruptStopsAtTheNextStatementAndSendsNothingMore) {
  WriteFile(root() / "top.jed", testing::ExampleJed());
  // Whole runs first: the bytes an interrupted run must be a prefix of.
  ASSERT_EQ(Run({"program", "top.jed", "--cable", "sim:XC9572XL", "--trace", "program.txt"}).code, 0);
  fs::copy_file(root() / "temp" / "top", root() / "job.svf");
  ASSERT_EQ(Run({"play", "job.svf", "--cable", "sim:XC9572XL", "--trace", "play.txt"}).code, 0);
  const std::vector<std::string> script = Lines(ReadFile(root() / "job.svf"));
  const std::size_t firstIspexLine =
      static_cast<std::size_t>(std::find(script.begin(), script.end(), "SIR 8 TDI (f0) ;") - script.begin()) + 1;
  // program then opens the cable once more to see that the read protection took.
  const std::vector<std::string> whole = TraceWrites(ReadFile(root() / "play.txt"));
  const std::vector<std::string> programmed = TraceWrites(ReadFile(root() / "program.txt"));
  ASSERT_GT(programmed.size(), whole.size());
  ASSERT_TRUE(std::equal(whole.begin(), whole.end(), programmed.begin()));
  // Trace write k is the virtual cable's write k (the first is the
  // synchronisation byte, which it does not count). The erase's long wait
  // ends a write; the first ISPEX, after the erase, starts the next one.
  const std::size_t firstIspex =
      static_cast<std::size_t>(std::find_if(whole.begin(), whole.end(), ShiftsIspex) - whole.begin());
  ASSERT_LT(firstIspex, whole.size());
  const std::size_t inErase = firstIspex - 1;
  const std::size_t late = whole.size() - 20;

  struct Case {
    const char* command;
    std::size_t write;
    const char* signal;
    int code;
  } cases[] = {
      {"program", inErase, "INT", 130}, {"program", 100, "TERM", 143}, {"program", late, "HUP", 129},
      {"play", 100, "INT", 130},        {"play", late, "TERM", 143},
  };
  std::uint32_t lastLine = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " interrupt=" + std::to_string(c.write) + ":" + c.signal);
    fs::remove(root() / "t.txt");
    const std::string cable = "sim:XC9572XL,interrupt=" + std::to_string(c.write) + ":" + c.signal;
    const Outcome run = Run(
        {c.command, c.command == std::string("play") ? "job.svf" : "top.jed", "--cable", cable, "--trace", "t.txt"});
    EXPECT_EQ(run.code, c.code) << run.err;
    const std::uint32_t line = InterruptedAtLine(run.err);
    EXPECT_GE(line, 1U) << run.err;
    EXPECT_LE(line, script.size());
    if (c.command == std::string("program")) {
      EXPECT_GT(line, lastLine);  // later writes, later lines
      lastLine = line;
    }

    // The trace is the file itself, complete to the close of the cable.
    const std::string trace = ReadFile(root() / "t.txt");
    EXPECT_TRUE(trace.ends_with("\nclose\n"));
    const std::vector<std::string> writes = TraceWrites(trace);
    ASSERT_GT(writes.size(), c.write);
    ASSERT_LE(writes.size(), whole.size());
    // Up to the stop, the same bytes as the whole run; then only the rest
    // of the statement under way, and no way out of ISP mode.
    for (std::size_t k = 0; k + 1 < writes.size(); ++k) EXPECT_EQ(writes[k], whole[k]) << "write " << k;
    EXPECT_TRUE(whole[writes.size() - 1].starts_with(writes.back()));
    for (std::size_t k = c.write + 1; k < writes.size(); ++k) EXPECT_FALSE(ShiftsIspex(writes[k])) << "write " << k;
    if (c.write == inErase) {
      for (const std::string& write : writes) EXPECT_FALSE(ShiftsIspex(write));
      EXPECT_LE(line, firstIspexLine);
      // The erase was queued, so it ran to its end.
      EXPECT_TRUE(Contains(run.err, "Device: 1 erases, 0 programs")) << run.err;
    }
    // Only the staged script and its lock in temp/, no temporaries anywhere.
    EXPECT_EQ(Listing(root() / "temp"), (std::vector<std::string>{".top.lock", "top"}));
    for (const std::string& name : Listing(root())) EXPECT_FALSE(name.starts_with(".t.txt")) << name;
  }
}

TEST_F(SafetyTest, AReaderThatGoesAwayStopsTheRunAsSigintWould) {
  WriteFile(root() / "top.jed", testing::ExampleJed());
  ASSERT_EQ(Run({"convert", "top.jed", "-o", "job.svf"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::size_t readBeforeClosing;  // 0: the reader is gone before the start
  } cases[] = {
      {{"program", "top.jed", "--cable", "sim:XC9572XL"}, 0},
      {{"program", "top.jed", "--cable", "sim:XC9572XL", "--verbose"}, 8192},
      {{"play", "job.svf", "--cable", "sim:XC9572XL"}, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " " + std::to_string(c.readBeforeClosing));
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // A small pipe: once the reader stops, the writer soon finds it gone,
    // well before the end of the run's output.
    ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
    if (c.readBeforeClosing == 0) ::close(pipe[0]);
    Process run(root(), CliLine(c.args, {}, Err("run")), pipe[1]);
    ::close(pipe[1]);
    if (c.readBeforeClosing > 0) {
      std::size_t read = 0;
      char buffer[512];
      while (read < c.readBeforeClosing) {
        const ssize_t got = ::read(pipe[0], buffer, std::min(sizeof buffer, c.readBeforeClosing - read));
        if (got <= 0) break;
        read += static_cast<std::size_t>(got);
      }
      EXPECT_EQ(read, c.readBeforeClosing);
      ::close(pipe[0]);
    }
    EXPECT_EQ(run.Wait(), 130) << ReadFile(Err("run"));
    const std::uint32_t line = InterruptedAtLine(ReadFile(Err("run")));
    if (c.readBeforeClosing == 0) {
      EXPECT_EQ(line, 1U) << ReadFile(Err("run"));
    } else {
      EXPECT_GT(line, 1U) << ReadFile(Err("run"));  // half way
    }
    EXPECT_EQ(Listing(root() / "temp"), (std::vector<std::string>{".top.lock", "top"}));
  }
}

TEST_F(SafetyTest, HeadOfTheLogEndsTheRunWithTheStatusOfSigint) {
  WriteFile(root() / "top.jed", testing::ExampleJed());
  // The title is held until head has gone, so that the run surely starts after.
  TitleLock held;
  std::error_code error;
  ASSERT_EQ(held.TryTake("top", error), TitleLock::Outcome::Taken);
  std::string cli = ShellQuoted(MARVOLT_CLI) + " program top.jed --cable sim:XC9572XL --verbose";
  Process pipeline(root(),
                   "{ " + cli + " 2>.err; echo $? >.status; } | { head -1 >.first; exec 0<&-; : >.head-done; }");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root() / ".head-done"); }));
  held.Release();
  EXPECT_EQ(pipeline.Wait(), 0);
  EXPECT_EQ(ReadFile(root() / ".status"), "130\n") << ReadFile(root() / ".err");
  EXPECT_EQ(ReadFile(root() / ".first"), "打开烧写文件" + (root() / "top.jed").string() + "\n");
  // Stopped in the wait when head was gone before the second line, else at
  // the run's first line.
  const std::string err = ReadFile(root() / ".err");
  EXPECT_TRUE(InterruptedAtLine(err) == 1 || err.ends_with("interrupted: nothing was sent to the device\n")) << err;
}

}  // namespace
}  // namespace marvolt
