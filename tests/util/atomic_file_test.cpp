// Files written completely or not at all, with the permissions a user expects.
#include "util/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "util/file_identity.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("marvolt-atomic-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static mode_t Mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
  bool Replace(const fs::path& path, const std::string& text, std::error_code* error = nullptr) {
    return ReplaceFileAtomically(
        path, [&text](const FileChunkWriter& write) { return write(text); }, error);
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path dir;
};

TEST_F(AtomicFileTest, ANewFileGets0644LessTheUmaskAndAReplacedOneKeepsItsBits) {
  const mode_t umask = ::umask(022);
  ASSERT_TRUE(Replace(dir / "new.svf", "one"));
  EXPECT_EQ(Mode(dir / "new.svf"), 0644U);
  ::umask(077);
  ASSERT_TRUE(Replace(dir / "private.svf", "one"));
  EXPECT_EQ(Mode(dir / "private.svf"), 0600U);
  ::umask(022);
  std::ofstream(dir / "kept.svf") << "old";
  fs::permissions(dir / "kept.svf", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(Replace(dir / "kept.svf", "new"));
  EXPECT_EQ(Read(dir / "kept.svf"), "new");
  EXPECT_EQ(Mode(dir / "kept.svf"), 0600U);
  ::umask(umask);
}

// A write that fails half way (a file size limit stands for a full disk)
// leaves the earlier file as it was and says why.
TEST_F(AtomicFileTest, AFailedWriteKeepsTheEarlierFile) {
  std::ofstream(dir / "out.svf") << "earlier";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::error_code error;
  const bool written = Replace(dir / "out.svf", std::string(5000, 'x'), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_EQ(Read(dir / "out.svf"), "earlier");
  EXPECT_EQ(Entries(), 1U);
  EXPECT_EQ(CannotWrite("out.svf", std::make_error_code(std::errc::read_only_file_system)),
            "cannot write out.svf: Read-only file system");
}

TEST_F(AtomicFileTest, AStreamIsCommittedOrLeavesNothing) {
  {
    AtomicFileStream trace;
    ASSERT_TRUE(trace.Open(dir / "trace.txt"));
    trace << "open\n" << std::string(100000, 'w') << "\n";
    ASSERT_TRUE(trace.Commit());
  }
  EXPECT_EQ(Read(dir / "trace.txt").size(), 5U + 100001U);
  {
    AtomicFileStream dropped;
    ASSERT_TRUE(dropped.Open(dir / "dropped.txt"));
    dropped << "half";
  }
  EXPECT_FALSE(fs::exists(dir / "dropped.txt"));
  EXPECT_EQ(Entries(), 1U);
}

TEST_F(AtomicFileTest, OnlyARegularFileIsReplaced) {
  fs::create_directories(dir / "sub");
  std::error_code error;
  EXPECT_FALSE(Replace(dir / "sub", "x", &error));
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
}

// A device or a FIFO cannot be renamed over: its bytes go straight in.
TEST_F(AtomicFileTest, ADeviceOrAFifoIsWrittenDirectly) {
  fs::create_symlink("/dev/null", dir / "null");
  for (const fs::path& path : {fs::path("/dev/null"), dir / "null"}) {
    SCOPED_TRACE(path);
    std::error_code error;
    EXPECT_TRUE(Replace(path, "bytes", &error)) << error.message();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "null"));
  std::error_code error;
  EXPECT_FALSE(Replace("/dev/full", "bytes", &error));
  EXPECT_EQ(error, std::errc::no_space_on_device);

  // A FIFO nobody reads fails at once instead of waiting for a reader.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Replace(dir / "fifo", "bytes", &error));
  EXPECT_EQ(error, std::errc::no_such_device_or_address);
  const UniqueFd reader(::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  EXPECT_TRUE(Replace(dir / "fifo", "bytes", &error)) << error.message();
  char got[16] = {};
  EXPECT_EQ(::read(reader.get(), got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "bytes");
  EXPECT_EQ(Entries(), 2U);  // the link and the FIFO, no temporary

  // What was written cannot be read back through a device.
  AtomicFile staged;
  ASSERT_TRUE(staged.Open("/dev/null"));
  UniqueFd kept;
  EXPECT_FALSE(staged.Commit(&kept));
  EXPECT_FALSE(kept.valid());
}

TEST(FileIdentity, OutputsAreOneWhereOneWouldOverwriteTheOther) {
  const fs::path dir = fs::temp_directory_path() / ("marvolt-outputs-" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.jed") << "x";
  fs::create_hard_link(dir / "a.jed", dir / "hard.jed");
  fs::create_symlink("a.jed", dir / "soft.jed");
  struct Case {
    fs::path first;
    fs::path second;
    bool same;
  } cases[] = {
      {dir / "a.jed", dir / "hard.jed", true},
      {dir / "soft.jed", dir / "a.jed", true},
      {dir / "new.jed", dir / "." / "new.jed", true},  // neither exists yet
      {dir / "new.jed", dir / "sub" / ".." / "new.jed", true},
      {dir / "new.jed", dir / "sub" / "new.jed", false},
      {dir / "new.jed", dir / "a.jed", false},
      {"/dev/null", "/dev/null", false},  // a device takes both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.string() + " " + c.second.string());
    EXPECT_EQ(SameOutput(c.first, c.second), c.same);
  }
  // Standard output, whatever it is here; a plain file is never taken for it.
  EXPECT_TRUE(IsStandardOutput("/dev/stdout"));
  EXPECT_FALSE(IsStandardOutput(dir / "a.jed"));
  fs::remove_all(dir);
}

TEST(FileIdentity, SameFileFollowsLinksAndInputsAreFilesOrStreams) {
  const fs::path dir = fs::temp_directory_path() / ("marvolt-identity-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.svf") << "x";
  fs::create_hard_link(dir / "a.svf", dir / "hard.svf");
  fs::create_symlink(dir / "a.svf", dir / "soft.svf");
  std::ofstream(dir / "b.svf") << "x";
  EXPECT_TRUE(SameFile(dir / "a.svf", dir / "hard.svf"));
  EXPECT_TRUE(SameFile(dir / "soft.svf", dir / "a.svf"));
  EXPECT_FALSE(SameFile(dir / "a.svf", dir / "b.svf"));
  EXPECT_FALSE(SameFile(dir / "a.svf", dir / "missing.svf"));
  EXPECT_EQ(NotAnInputFile(dir), "cannot read " + dir.string() + ": it is a directory");
  EXPECT_EQ(NotAnInputFile("/dev/null"), "cannot read /dev/null: it is a device, not a file");
  EXPECT_EQ(NotAnInputFile(dir / "a.svf"), std::nullopt);
  EXPECT_EQ(NotAnInputFile(dir / "missing.svf"), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace marvolt
