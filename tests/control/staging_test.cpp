// The staged script under temp: written completely or not at all, kept open,
// and guarded by the lock of its title.
#include "control/staging.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "control/flow_fixtures.h"
#include "util/fd_stream.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class StagingTest : public testing::WorkingDirectoryTest {
 protected:
  bool Stage(const std::string& title, const std::string& text) {
    staged.title = title;
    return StageScript(
        staged, [&text](const FileChunkWriter& write) { return write(text); }, error);
  }
  std::vector<std::string> Entries(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  StagedScript staged;
  std::error_code error;
};

TEST_F(StagingTest, WritesUnderTempAndKeepsTheScriptOpen) {
  EXPECT_EQ(StagedScriptPath("top"), fs::path("temp") / "top");
  ASSERT_TRUE(Stage("top", "SIR 8 TDI (ff) ;\r\n"));
  EXPECT_EQ(ReadFile("temp/top"), "SIR 8 TDI (ff) ;\r\n");
  EXPECT_EQ(Entries("temp"), std::vector<std::string>{"top"});
  // The file kept open reads what was staged, whatever the name holds now.
  fs::remove("temp/top");
  WriteFile("temp/top", "something else");
  FdInputStream in(staged.file.get());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "SIR 8 TDI (ff) ;\r\n");
}

TEST_F(StagingTest, ReplacesAnEarlierScriptAndKeepsTitlesAsTheyAre) {
  WriteFile("temp/top", "old");
  ASSERT_TRUE(Stage("top", "new"));
  EXPECT_EQ(ReadFile("temp/top"), "new");
  const std::string title = "my board 基板";
  ASSERT_TRUE(Stage(title, "new"));
  EXPECT_EQ(ReadFile(fs::path("temp") / title), "new");
}

TEST_F(StagingTest, TitlesThatNameNoFile) {
  for (const std::string title : {"", ".", "..", "a/b", "../escape"}) EXPECT_FALSE(NamesStagedScript(title)) << title;
  EXPECT_TRUE(NamesStagedScript("top"));
}

// A write that fails half way (here: a file size limit, as a full disk
// would) leaves neither a partial script nor the earlier one.
TEST_F(StagingTest, AWriteThatFailsHalfWayLeavesNoScript) {
  WriteFile("temp/top", "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool written = Stage("top", std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_FALSE(staged.file.valid());
  EXPECT_TRUE(Entries("temp").empty());
}

TEST_F(StagingTest, NeverReplacesWhatIsNotARegularFile) {
  fs::create_directories("temp/dir/inside");
  EXPECT_FALSE(Stage("dir", "x"));
  EXPECT_TRUE(fs::is_directory("temp/dir/inside"));
  WriteFile("target", "keep");
  fs::create_symlink("../target", "temp/link");
  EXPECT_FALSE(Stage("link", "x"));
  EXPECT_TRUE(fs::is_symlink("temp/link"));
  EXPECT_EQ(ReadFile("target"), "keep");
}

TEST_F(StagingTest, TheLockOfATitleIsExclusiveAndItsFileStays) {
  TitleLock first, second;
  std::error_code ignored;
  ASSERT_EQ(first.TryTake("top", ignored), TitleLock::Outcome::Taken);
  EXPECT_EQ(second.TryTake("top", ignored), TitleLock::Outcome::HeldElsewhere);
  EXPECT_EQ(second.TryTake("other", ignored), TitleLock::Outcome::Taken);
  first.Release();
  EXPECT_EQ(second.TryTake("top", ignored), TitleLock::Outcome::Taken);
  EXPECT_TRUE(fs::is_regular_file("temp/.top.lock"));
}

TEST_F(StagingTest, ALockThatCannotBeMadeSaysWhy) {
  WriteFile("temp", "a file in the way");
  TitleLock lock;
  std::error_code why;
  EXPECT_EQ(lock.TryTake("top", why), TitleLock::Outcome::Failed);
  EXPECT_EQ(why, std::errc::not_a_directory);
}

}  // namespace
}  // namespace marvolt
