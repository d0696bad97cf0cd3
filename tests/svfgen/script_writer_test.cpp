#include "svfgen/script_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "script_fixtures.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test runs in a fresh working directory of its own.
class ScriptWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("marvolt-writer-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    map_ = testing::RandomFuseMap(*FindDevice("XC9536XL"), 11);
    expected_ = testing::ScriptOf(*map_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  bool Write(const std::string& title, const std::string& device = "XC9536XL") {
    return WriteProgrammingScript(map_->rows, map_->fuses, title, device, sink_);
  }
  // Only the script itself: no temporary file left behind.
  std::vector<std::string> Entries(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path previous_;
  fs::path dir_;
  std::unique_ptr<FuseMap> map_;
  std::string expected_;
  StringSink sink_;
};

TEST_F(ScriptWriter, StagesTheScriptUnderTemp) {
  EXPECT_EQ(StagedScriptPath("top"), fs::path("temp") / "top");
  ASSERT_TRUE(Write("top"));
  EXPECT_EQ(sink_.text(), "");
  EXPECT_EQ(Slurp("temp/top"), expected_);
  EXPECT_EQ(Entries("temp"), std::vector<std::string>{"top"});
}

TEST_F(ScriptWriter, ReplacesAnEarlierScriptAndKeepsTitlesAsTheyAre) {
  fs::create_directory("temp");
  std::ofstream("temp/top") << "old";
  ASSERT_TRUE(Write("top"));
  EXPECT_EQ(Slurp("temp/top"), expected_);
  const std::string title = "my board 基板";
  ASSERT_TRUE(Write(title));
  EXPECT_EQ(Slurp(fs::path("temp") / title), expected_);
}

TEST_F(ScriptWriter, TitlesThatNameNoFileFail) {
  for (const std::string title : {"", ".", "..", "a/b", "../escape"}) {
    sink_.clear();
    EXPECT_FALSE(Write(title)) << title;
    EXPECT_EQ(sink_.text(), "创建文件失败\n") << title;
  }
  EXPECT_TRUE(!fs::exists("temp") || Entries("temp").empty());
  EXPECT_FALSE(fs::exists("escape"));
}

TEST_F(ScriptWriter, FailureRemovesTheEarlierScript) {
  fs::create_directory("temp");
  std::ofstream("temp/top") << "old";
  EXPECT_FALSE(Write("top", "XC9999"));
  EXPECT_EQ(sink_.text(), "创建文件失败\n");
  EXPECT_FALSE(fs::exists("temp/top"));
}

TEST_F(ScriptWriter, NeverReplacesWhatIsNotARegularFile) {
  fs::create_directories("temp/dir/inside");
  EXPECT_FALSE(Write("dir"));
  EXPECT_TRUE(fs::is_directory("temp/dir/inside"));
  std::ofstream("target") << "keep";
  fs::create_symlink("../target", "temp/link");
  EXPECT_FALSE(Write("link"));
  EXPECT_TRUE(fs::is_symlink("temp/link"));
  EXPECT_EQ(Slurp("target"), "keep");
}

TEST_F(ScriptWriter, StagingDirectoryThatCannotBeMade) {
  std::ofstream("temp") << "a file in the way";
  EXPECT_FALSE(Write("top"));
  EXPECT_EQ(sink_.text(), "创建文件失败\n");
  EXPECT_TRUE(fs::is_regular_file("temp"));
}

// A write that fails half way (here: a file size limit) is a failure, and
// neither a partial script nor the earlier one is left.
TEST_F(ScriptWriter, WriteFailureHalfWay) {
  fs::create_directory("temp");
  std::ofstream("temp/top") << "old";
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool written = Write("top");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(sink_.text(), "创建文件失败\n");
  EXPECT_TRUE(Entries("temp").empty());
}

TEST_F(ScriptWriter, ToAGivenPathAndToAStream) {
  ASSERT_TRUE(WriteProgrammingScriptTo("out.svf", map_->rows, map_->fuses, "XC9536XL", sink_));
  EXPECT_EQ(Slurp("out.svf"), expected_);
  EXPECT_FALSE(WriteProgrammingScriptTo("missing/out.svf", map_->rows, map_->fuses, "XC9536XL", sink_));
  EXPECT_EQ(sink_.text(), "创建文件失败\n");

  std::ostringstream stream;
  ASSERT_TRUE(WriteProgrammingScript(stream, map_->rows, map_->fuses, "XC9536XL"));
  EXPECT_EQ(stream.str(), expected_);
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(WriteProgrammingScript(broken, map_->rows, map_->fuses, "XC9536XL"));
  EXPECT_FALSE(WriteProgrammingScript(stream, map_->rows, map_->fuses, "XC9999"));
}

// Each of the three ways to write passes the options on.
TEST_F(ScriptWriter, OptionsReachTheScript) {
  const ScriptOptions options{.fast = true, .noProtect = true};
  const std::string expected = testing::ScriptOf(*map_, options);
  ASSERT_NE(expected, expected_);
  ASSERT_TRUE(WriteProgrammingScript(map_->rows, map_->fuses, "top", "XC9536XL", sink_, options));
  EXPECT_EQ(Slurp("temp/top"), expected);
  ASSERT_TRUE(WriteProgrammingScriptTo("out.svf", map_->rows, map_->fuses, "XC9536XL", sink_, options));
  EXPECT_EQ(Slurp("out.svf"), expected);
  std::ostringstream stream;
  ASSERT_TRUE(WriteProgrammingScript(stream, map_->rows, map_->fuses, "XC9536XL", options));
  EXPECT_EQ(stream.str(), expected);
}

}  // namespace
}  // namespace marvolt
