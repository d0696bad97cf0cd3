// What every command of marvolt-cli shares: where its output goes, the
// signals that stop it, and the checks on its file arguments.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "control/signal_watch.h"
#include "util/diag.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace marvolt::cli {

struct CableReport;

struct Context {
  SignalWatch& signals;
  std::ostream& out;  // standard output
  std::ostream& err;  // standard error
  bool terminal;      // standard error is a terminal: progress bars are drawn there
  // For one cable of several, on a thread of its own: the token its work
  // watches (the signals are the main thread's to read), and where it tells
  // how it goes. Null for a command on one cable.
  StopToken* stop = nullptr;
  CableReport* report = nullptr;

  StopToken& stopToken() const { return stop != nullptr ? *stop : signals; }
};

// Ends the command with `code` (CLI11 carries it out of parse()).
[[noreturn]] void Exit(int code);
// Runs a command's body and ends with the code it returns when not 0.
template <typename Body>
void Finish(Body&& body) {
  const int code = body();
  if (code != 0) Exit(code);
}

class TerminalText;

// Diagnostics to standard output; a closed standard output (a reader that
// went away, as in `| head -1`) stops the command as SIGINT would. On a
// terminal they are shown as TerminalText shows them.
class StdoutDiagnostics final : public DiagnosticSink {
 public:
  explicit StdoutDiagnostics(SignalWatch& signals);
  ~StdoutDiagnostics() override;

 protected:
  void Put(DiagKind kind, std::string_view text) override;

 private:
  bool Write(std::string_view text);

  SignalWatch& signals_;
  std::unique_ptr<TerminalText> terminal_;
};

// The same for a stream: true while it takes what is written.
bool StillWriting(std::ostream& out, SignalWatch& signals);

// When `output` is the same file as one of `inputs` (links included): a line
// on standard error and true; the command then ends with 64 before anything
// is sent or written.
bool IsOneOfTheInputs(const Context& context, const char* command, const char* option, const std::string& output,
                      std::initializer_list<std::string> inputs);

// When `output` (an option and its path) lands in the same file as `other`
// (SameOutput): a line on standard error and true; the command then ends
// with 64 before anything is sent or written.
bool IsAnotherOutput(const Context& context, const char* command, const std::pair<const char*, std::string>& output,
                     const std::pair<const char*, std::string>& other);

// When `input` is a directory or a device: a line on standard error and true
// (the command ends with 3).
bool NotAFile(const Context& context, const char* command, const std::string& input);

// The exit code of a stop request, after its line on standard error.
int Interrupted(const Context& context, std::string_view what);

// Refuses an empty value (--log "") as a usage error, where an empty text
// would otherwise stand for the option not given.
CLI::Option* NotEmpty(CLI::Option* option);

// The option help of --cable.
std::string CableOptionHelp();

// What ends every command's help: the cable specs, the ten devices and the
// exit codes.
std::string HelpFooter();

// The words CLI11 writes into every help text (Usage, OPTIONS, REQUIRED, the
// group names, the help flag's description) in the chosen language; before
// any option or command is added, so that they all take the group names.
void TranslateHelpWords(CLI::App& app);

}  // namespace marvolt::cli
