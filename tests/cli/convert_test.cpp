// marvolt-cli convert, run as a user runs it: exit codes, what lands on
// standard output and standard error, and what is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/run_cli.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Outcome = marvolt::testing::CliOutcome;

std::size_t CountLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("marvolt-convert-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the command in dir_; arguments are passed as they are.
  Outcome Convert(const std::vector<std::string>& args) const {
    return marvolt::testing::RunCli(MARVOLT_CLI, dir_, args);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path Example(const char* name) const { return fs::path(MARVOLT_SOURCE_DIR) / "examples" / name; }
  fs::path Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  fs::path dir_;
};

TEST_F(ConvertCommand, WritesTitleDotSvfHere) {
  const Outcome run = Convert({"convert", Example("xc9572xl-demo.jed").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string script = Slurp(dir_ / "xc9572xl-demo.svf");
  EXPECT_EQ(CountLines(script), 5198U);
  EXPECT_EQ(script.find("\r\n"), script.find('\n') - 1);

  const Outcome toFile = Convert({"convert", Example("xc95108-demo.jed").string(), "-o", "b.svf"});
  EXPECT_EQ(toFile.code, 0) << toFile.err;
  EXPECT_EQ(CountLines(Slurp(dir_ / "b.svf")), 19547U);
  EXPECT_EQ(Files(), (std::vector<std::string>{"b.svf", "xc9572xl-demo.svf"}));
}

TEST_F(ConvertCommand, DashWritesTheScriptToStandardOutput) {
  ASSERT_EQ(Convert({"convert", Example("xc9572xl-demo.jed").string(), "-o", "file.svf"}).code, 0);
  const Outcome run = Convert({"convert", Example("xc9572xl-demo.jed").string(), "-o", "-"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == Slurp(dir_ / "file.svf"));
}

// Every refusal: its exit code, one line on standard error, nothing written.
TEST_F(ConvertCommand, RefusalsWriteNothing) {
  const std::string truncated = "\x02QF46656*\nN DEVICE XC9572XL-10-VQ44*\nL0000000 0101*\n";
  const std::string unsupported = "\x02QF46656*\nN DEVICE XC2C64A-7-VQ44*\n\x03";
  const std::string wrongCount = "\x02QF1000*\nN DEVICE XC9572XL-10-VQ44*\n\x03";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string errorStart;
  };
  const Case cases[] = {
      {"missing input", {"convert", "missing.jed"}, 3, "missing.jed: 文件打开失败: No such file or directory"},
      {"truncated file",
       {"convert", Put("cut.jed", truncated).string()},
       3,
       (dir_ / "cut.jed").string() + ": bad JED file: file ends"},
      {"unsupported device",
       {"convert", Put("other.jed", unsupported).string()},
       3,
       (dir_ / "other.jed").string() + ": unsupported device \"XC2C64A\""},
      {"wrong fuse count",
       {"convert", Put("count.jed", wrongCount).string()},
       3,
       (dir_ / "count.jed").string() + ": declared fuse count 1000 is not the XC9572XL's 46656"},
      {"output cannot be written",
       {"convert", Example("xc9572xl-demo.jed").string(), "-o", "no/such/dir.svf"},
       73,
       "no/such/dir.svf: 创建文件失败: No such file or directory"},
      {"output is a directory",
       {"convert", Example("xc9572xl-demo.jed").string(), "-o", "."},
       73,
       ".: 创建文件失败: Is a directory"},
      {"output is the input",
       {"convert", Put("same.jed", truncated).string(), "-o", (dir_ / "same.jed").string()},
       64,
       "marvolt-cli convert: -o "},
      {"input is a directory", {"convert", dir_.string()}, 3, "marvolt-cli convert: cannot read "},
      {"no title to name the output",
       {"convert", Put(".jed", "").string()},
       64,
       (dir_ / ".jed").string() + ": cannot name"},
      {"an SVF script",
       {"convert", Put("x.svf", "STATE RESET;\n").string(), "-o", "out.svf"},
       3,
       (dir_ / "x.svf").string() + ": this is an SVF script, not a JED file; to run it, use: marvolt-cli play " +
           (dir_ / "x.svf").string() + "\n"},
      {"an SVF script without -o",
       {"convert", Put("y.svf", "STATE RESET;\n").string()},
       3,
       (dir_ / "y.svf").string() + ": this is an SVF script, not a JED file; to run it, use: marvolt-cli play " +
           (dir_ / "y.svf").string() + "\n"},
      {"an SVF script that is missing", {"convert", "gone.SVF"}, 3, "gone.SVF: 文件打开失败: No such file"},
  };
  for (const auto& c : cases) {
    const auto before = Files();
    const Outcome run = Convert(c.args);
    EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.rfind(c.errorStart, 0), 0U) << c.name << ": " << run.err;
    EXPECT_EQ(CountLines(run.err), 1U) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(Files(), before) << c.name;
  }
}

// A device note with no package gives the script of the full note.
TEST_F(ConvertCommand, ADeviceNoteEndedByItsStarIsTheDevice) {
  const std::string example = Slurp(Example("xc9572xl-demo.jed"));
  const std::size_t note = example.find("N DEVICE XC9572XL-");
  ASSERT_NE(note, std::string::npos);
  std::string bare = example;
  bare.replace(note, example.find('*', note) - note, "N DEVICE XC9572XL");
  const Outcome run = Convert({"convert", Put("bare.jed", bare).string(), "-o", "bare.svf"});
  EXPECT_EQ(run.code, 0) << run.err;
  ASSERT_EQ(Convert({"convert", Example("xc9572xl-demo.jed").string(), "-o", "full.svf"}).code, 0);
  EXPECT_TRUE(Slurp(dir_ / "bare.svf") == Slurp(dir_ / "full.svf"));
}

TEST_F(ConvertCommand, UsageErrors) {
  EXPECT_EQ(Convert({}).code, 64);
  EXPECT_EQ(Convert({"convert"}).code, 64);
  EXPECT_EQ(Convert({"convert", "a.jed", "--bogus"}).code, 64);
  EXPECT_EQ(Convert({"convert", "a.jed", "b.jed"}).code, 64);
  EXPECT_EQ(Convert({"convert", "--help"}).code, 0);
  EXPECT_TRUE(Files().empty());
}

}  // namespace
