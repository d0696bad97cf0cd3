// marvolt-cli in English and in its original texts, chosen from the
// environment the way a user's shell sets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "control/flow_fixtures.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;
using Environment = std::vector<std::string>;

// CJK ideographs and the full-width and CJK punctuation the original texts use.
bool HasChinese(const std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if ((b0 & 0xF0) != 0xE0) continue;
    const unsigned code = (b0 & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((code >= 0x3000 && code <= 0x9FFF) || (code >= 0xFF00 && code <= 0xFFEF)) return true;
  }
  return false;
}

// The environments that ask for English: one whose locale this machine has
// not generated among them.
const Environment kEnglish[] = {{"LANGUAGE=en"}, {"LC_ALL=de_DE.UTF-8"}};
// An empty value counts as unset, so this is a shell with nothing set.
const Environment kNothingSet = {"LANGUAGE="};
// The environments that keep the original texts.
const Environment kOriginal[] = {{"LC_ALL=C"}, {"LANG=zh_CN.UTF-8"}};

class LanguageTest : public testing::WorkingDirectoryTest {
 protected:
  CliOutcome Run(const std::vector<std::string>& args, const Environment& environment) {
    return testing::RunCli(MARVOLT_CLI, root(), args, environment);
  }

  const std::string jed_ = (fs::path(MARVOLT_SOURCE_DIR) / "examples" / "xc9572xl-demo.jed").string();
};

struct ProgramCase {
  const char* name;
  const char* cable;
  int code;
  std::string englishLog;  // after the line that names the opened file
};

std::vector<ProgramCase> ProgramCases() {
  const std::string device = "Device of the file: XC9572XL\n";
  return {
      {"success", "sim:XC9572XL", 0, device + "Programming started, read protection set, programmed successfully\n"},
      {"wrong device", "sim:XC9536XL", 2,
       device + "Programming started-------------------------Programming failed-------------------------\n"},
      {"no cable", "sim:XC9572XL,nocable", 1,
       device + "Programming started\nNo FTDI cable found: connect an FT2232H, FT4232H or FT232H JTAG cable (see "
                "marvolt-cli "
                "cables)\n"},
  };
}

TEST_F(LanguageTest, ProgramLogIsEnglishWithTheOriginalLines) {
  for (const ProgramCase& c : ProgramCases()) {
    const std::vector<std::string> args{"program", jed_, "--cable", c.cable};
    const CliOutcome original = Run(args, kNothingSet);
    for (const Environment& english : kEnglish) {
      SCOPED_TRACE(std::string(c.name) + " under " + english.front());
      const CliOutcome run = Run(args, english);
      EXPECT_EQ(run.code, c.code) << run.err;
      EXPECT_EQ(run.out, "Opened programming file: " + jed_ + "\n" + c.englishLog);
      EXPECT_FALSE(HasChinese(run.out + run.err)) << run.out << run.err;
      // Line for line what the original says: the console turned the same CR LF ends into line feeds.
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'),
                std::count(original.out.begin(), original.out.end(), '\n'));
      EXPECT_EQ(run.out.find('\r'), std::string::npos);
    }
  }
}

TEST_F(LanguageTest, OriginalTextsStayByteForByte) {
  const std::vector<std::vector<std::string>> commands = {
      {"program", jed_, "--cable", "sim:XC9572XL"},
      {"program", jed_, "--cable", "sim:XC9536XL"},
      {"program", jed_, "--cable", "sim:XC9572XL,nocable"},
      {"--help-all"},
  };
  for (const auto& args : commands) {
    const CliOutcome nothing = Run(args, kNothingSet);
    EXPECT_TRUE(args.front() != "program" || HasChinese(nothing.out)) << nothing.out;
    for (const Environment& environment : kOriginal) {
      SCOPED_TRACE(args.back() + " under " + environment.front());
      const CliOutcome run = Run(args, environment);
      EXPECT_EQ(run.code, nothing.code);
      EXPECT_EQ(run.out, nothing.out);
      EXPECT_EQ(run.err, nothing.err);
    }
  }
}

TEST_F(LanguageTest, HelpIsTheSameInEnglish) {
  // Its texts are English already: the catalogue leaves them as they are.
  const CliOutcome original = Run({"--help-all"}, kNothingSet);
  const CliOutcome english = Run({"--help-all"}, kEnglish[0]);
  EXPECT_EQ(english.code, 0);
  EXPECT_EQ(english.out, original.out);
}

TEST_F(LanguageTest, ConvertRefusalsAreEnglish) {
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"convert", "missing.jed"}, 3, "missing.jed: Cannot open the file: No such file or directory\n"},
      {{"convert", jed_, "-o", "nowhere/top.svf"}, 73, "nowhere/top.svf: Cannot create the file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliOutcome run = Run(c.args, kEnglish[0]);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_FALSE(HasChinese(run.err)) << run.err;
    // The original words, for contrast: the refusal is one the catalogue changes.
    EXPECT_TRUE(HasChinese(Run(c.args, kNothingSet).err));
  }
}

TEST_F(LanguageTest, UsageErrorIsEnglish) {
  const CliOutcome run = Run({"program", jed_, "--cable", "usb"}, kEnglish[0]);
  EXPECT_EQ(run.code, 64);
  EXPECT_EQ(run.err,
            "marvolt-cli program: unknown cable \"usb\" (expected ftdi, ftdi:all, ftdi:index=N, ftdi:serial=S, "
            "ftdi:desc=TEXT, ftdi:board=NAME, ftdi:channel=A|B|C|D (the ftdi keys combine, comma-separated) or "
            "sim[:ITEM[/ITEM...]][,option...])\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace marvolt
