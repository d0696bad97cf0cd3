// Runs the built marvolt-cli as a user runs it, in a directory of the test's
// choosing, and collects its exit code and both output streams.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace marvolt::testing {

struct CliOutcome {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `cli` is the binary's path; the arguments are passed as they are. The
// environment is the test's (ctest sets LC_ALL=C), unless `language` is
// given: then the variables that choose the language are those it lists
// ("LANGUAGE=en"), and the others are unset.
inline CliOutcome RunCli(const std::string& cli, const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& language = {}) {
  const std::filesystem::path out = dir / ".cli-out";
  const std::filesystem::path err = dir / ".cli-err";
  std::string command = "cd " + ShellQuoted(dir.string()) + " && ";
  if (!language.empty()) {
    command += "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG";
    for (const auto& variable : language) command += " " + ShellQuoted(variable);
    command += " ";
  }
  command += ShellQuoted(cli);
  for (const auto& arg : args) command += " " + ShellQuoted(arg);
  command += " >" + ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
  const int status = std::system(command.c_str());
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  CliOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

}  // namespace marvolt::testing
