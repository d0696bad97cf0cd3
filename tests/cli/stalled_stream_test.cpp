// A signal ends a command that waits for ever on standard input or output:
// a terminal nobody types into, a pipe whose other end stalls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the process blocks SIGINT yet: from then on a SIGINT is a request
// to stop, not an instant death.
bool BlocksSigint(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
  }
  return false;
}

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs marvolt-cli with standard input and output on pipes that the test
// holds and never serves (beyond `input`), sends SIGINT once the command
// watches for it, and collects how it ended.
Outcome RunStalled(const std::vector<std::string>& args, const std::string& input, const fs::path& dir) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  const fs::path err = dir / "err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, STDERR_FILENO);
    for (const int fd : {in[0], in[1], out[0], out[1], errFd}) ::close(fd);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(MARVOLT_CLI)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(MARVOLT_CLI, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  while (!BlocksSigint(pid)) std::this_thread::yield();
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in[1]);
  ::close(out[0]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(err)};
}

class StalledStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("marvolt-stalled-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(StalledStreams, ConvertWaitingForStandardInputStops) {
  const Outcome run = RunStalled({"convert", "-", "-o", "out.svf"}, "\x02QF46656*\n", dir_);
  EXPECT_EQ(run.code, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted: nothing was written"), std::string::npos) << run.err;
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "err.txt");
}

TEST_F(StalledStreams, ConvertWritingToAStalledPipeStops) {
  // The script is far larger than a pipe holds, and nobody reads it.
  const std::string jed = Slurp(fs::path(MARVOLT_SOURCE_DIR) / "examples" / "xc95108-demo.jed");
  const Outcome run = RunStalled({"convert", "-", "-o", "-"}, jed, dir_);
  EXPECT_EQ(run.code, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted: the script on standard output is incomplete"), std::string::npos) << run.err;
}

TEST_F(StalledStreams, PlayWaitingForTheRestOfItsScriptStops) {
  // Nothing arrives: the signal can only be seen by the read that waits.
  const Outcome run = RunStalled({"play", "-", "--cable", "sim"}, "", dir_);
  EXPECT_EQ(run.code, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted at line"), std::string::npos) << run.err;
}

}  // namespace
