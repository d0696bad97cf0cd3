// What a user sees of program, station and several cables on the virtual
// cable, kept word for word: both output streams, the log's rows and the exit
// code. Run with MARVOLT_UPDATE_TRANSCRIPTS=1 to write them anew, then read
// the difference before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "control/flow_fixtures.h"

namespace marvolt {
namespace {

namespace fs = std::filesystem;
using testing::CliOutcome;

struct Transcript {
  const char* name;
  std::vector<std::string> args;
  // Several cables run at once: their lines and rows come in any order, and
  // their summary's seconds are the host's.
  bool concurrent = false;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The log's time and host columns change from run to run; nothing else does.
std::string StableRows(const std::string& csv, bool sorted) {
  std::vector<std::string> rows = Lines(csv);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t host = rows[i].find(',');
    const std::size_t cable = host == std::string::npos ? host : rows[i].find(',', host + 1);
    if (cable != std::string::npos) rows[i] = "<time>,<host>" + rows[i].substr(cable);
  }
  if (sorted && rows.size() > 1) std::sort(rows.begin() + 1, rows.end());
  return Joined(rows);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Figures of two decimals are the host's seconds; the virtual cable's own
// have three.
std::string WithoutHostSeconds(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    const bool starts = IsDigit(text[i]) && (i == 0 || (!IsDigit(text[i - 1]) && text[i - 1] != '.'));
    if (starts) {
      while (end < text.size() && IsDigit(text[end])) ++end;
      const std::size_t n = text.size();
      const bool twoDecimals = end + 2 < n && text[end] == '.' && IsDigit(text[end + 1]) && IsDigit(text[end + 2]) &&
                               (end + 3 == n || !IsDigit(text[end + 3]));
      if (twoDecimals) {
        out += "<s>";
        i = end + 3;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string Stable(const std::string& text, const fs::path& root, bool concurrent) {
  std::string stable = text;
  for (std::size_t at = 0; (at = stable.find(root.string(), at)) != std::string::npos;) {
    stable.replace(at, root.string().size(), "<dir>");
  }
  if (!concurrent) return stable;
  stable = WithoutHostSeconds(stable);
  std::vector<std::string> lines = Lines(stable);
  // The summary table stays in cable order; the lines before it do not.
  const auto table =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("#  cable"); });
  std::sort(lines.begin(), table);
  return Joined(lines);
}

class TranscriptTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    testing::WriteFile(root() / "top.jed", testing::ExampleJed());
  }

  std::string Record(const Transcript& transcript) {
    const CliOutcome run = testing::RunCli(MARVOLT_CLI, root(), transcript.args);
    std::string text = "$";
    for (const std::string& arg : transcript.args) text += " " + arg;
    text += "\nexit " + std::to_string(run.code) + "\n--- standard output\n" +
            Stable(run.out, root(), transcript.concurrent) + "--- standard error\n" +
            Stable(run.err, root(), transcript.concurrent);
    if (fs::exists(root() / "log.csv")) {
      text += "--- log.csv\n" + Stable(StableRows(Slurp(root() / "log.csv"), transcript.concurrent), root(), false);
    }
    return text;
  }
};

TEST_F(TranscriptTest, ProgramStationAndSeveralCablesSayWhatTheySaid) {
  const std::string cable = "sim:XC9572XL";
  const Transcript transcripts[] = {
      {"program-ok", {"program", "top.jed", "--cable", cable, "--log", "log.csv"}},
      {"program-stuck-fuse", {"program", "top.jed", "--cable", cable + ",stuck=2", "--log", "log.csv"}},
      {"program-wrong-device", {"program", "top.jed", "--cable", "sim:XC9536XL", "--log", "log.csv"}},
      {"program-usercode", {"program", "top.jed", "--cable", cable, "--log", "log.csv", "--usercode", "4d564c31"}},
      {"program-interrupted", {"program", "top.jed", "--cable", cable + ",interrupt=300", "--log", "log.csv"}},
      {"program-unplugged", {"program", "top.jed", "--cable", cable + ",unplug=400", "--log", "log.csv"}},
      {"program-no-device", {"program", "top.jed", "--cable", cable + ",nodevice", "--log", "log.csv"}},
      {"program-bad-file", {"program", "missing.jed", "--cable", cable, "--log", "log.csv"}},
      {"station-five-boards",
       {"station", "top.jed", "--cable", cable + ",boards=5,board3=XC9536XL,board4=XC9572XL[stuck=2]", "--log",
        "log.csv", "--usercode-serial", "0x1000"}},
      {"station-interrupted", {"station", "top.jed", "--cable", cable + ",boards=3,interrupt=900", "--log", "log.csv"}},
      {"station-unplugged", {"station", "top.jed", "--cable", cable + ",boards=3,unplug=700", "--log", "log.csv"}},
      {"station-count", {"station", "top.jed", "--cable", cable + ",boards=5", "--count", "2", "--log", "log.csv"}},
      {"several-cables",
       {"program", "top.jed", "--log", "log.csv", "--cable", cable, "--cable", cable + ",stuck=2", "--cable",
        "sim:XC9536XL"},
       true},
  };
  const fs::path kept = fs::path(MARVOLT_SOURCE_DIR) / "tests/cli/transcripts";
  const bool update = std::getenv("MARVOLT_UPDATE_TRANSCRIPTS") != nullptr;
  for (const Transcript& transcript : transcripts) {
    SCOPED_TRACE(transcript.name);
    fs::remove(root() / "log.csv");
    fs::remove(root() / "log.counter");
    const std::string seen = Record(transcript);
    const fs::path file = kept / (std::string(transcript.name) + ".txt");
    if (update) {
      std::ofstream(file, std::ios::binary) << seen;
      continue;
    }
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(seen, Slurp(file));
  }
}

}  // namespace
}  // namespace marvolt
