#include "cli/support.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/console_view.h"
#include "control/cable_factory.h"
#include "control/device_ops.h"
#include "control/exit_codes.h"
#include "util/file_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

void Exit(int code) { throw CLI::RuntimeError(code); }

StdoutDiagnostics::StdoutDiagnostics(SignalWatch& signals) : signals_(signals) {
  if (isatty(STDOUT_FILENO) != 0) terminal_ = std::make_unique<TerminalText>();
}

StdoutDiagnostics::~StdoutDiagnostics() {
  if (terminal_) Write(terminal_->Finish());
}

bool StdoutDiagnostics::Write(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void StdoutDiagnostics::Put(DiagKind, std::string_view text) {
  if (!Write(terminal_ ? std::string_view(terminal_->Escape(text)) : text)) signals_.Request(SIGINT);
}

bool StillWriting(std::ostream& out, SignalWatch& signals) {
  out.flush();
  if (out) return true;
  signals.Request(SIGINT);
  return false;
}

bool IsOneOfTheInputs(const Context& context, const char* command, const char* option, const std::string& output,
                      std::initializer_list<std::string> inputs) {
  if (output.empty() || output == "-") return false;
  for (const std::string& input : inputs) {
    if (input.empty() || input == "-") continue;
    if (SameFile(output, input)) {
      context.err << "marvolt-cli " << command << ": "
                  << Format(Tr("%s %s is the input %s; it would be overwritten\n"), option, output.c_str(),
                            input.c_str());
      return true;
    }
  }
  return false;
}

bool IsAnotherOutput(const Context& context, const char* command, const std::pair<const char*, std::string>& output,
                     const std::pair<const char*, std::string>& other) {
  const auto& [option, path] = output;
  const auto& [otherOption, otherPath] = other;
  if (path.empty() || path == "-" || otherPath.empty() || otherPath == "-") return false;
  if (!SameOutput(path, otherPath)) return false;
  context.err << "marvolt-cli " << command << ": "
              << Format(Tr("%s %s is also %s %s; one would overwrite the other\n"), option, path.c_str(), otherOption,
                        otherPath.c_str());
  return true;
}

bool NotAFile(const Context& context, const char* command, const std::string& input) {
  if (input == "-") return false;
  const std::optional<std::string> reason = NotAnInputFile(input);
  if (!reason) return false;
  context.err << "marvolt-cli " << command << ": " << *reason << "\n";
  return true;
}

int Interrupted(const Context& context, std::string_view what) {
  context.err << Tr("interrupted") << what << "\n";
  context.err.flush();
  const int signal = context.signals.StopSignal();
  return ExitCodeForSignal(signal != 0 ? signal : SIGINT);
}

std::string HelpFooter() {
  return Format(Tr("\nCable specs (--cable):\n"
                   "  ftdi               the first FTDI hi-speed port (FT2232H, FT4232H, FT232H)\n"
                   "  ftdi:index=N       the N-th port, from 0, as marvolt-cli cables lists them\n"
                   "  ftdi:serial=S      the first port of the chip whose USB serial number is S\n"
                   "  ftdi:desc=TEXT     the first port of the chip whose USB product string is TEXT\n"
                   "  ftdi:board=NAME    the cable NAME of the cable table, whatever its product string says\n"
                   "  ftdi:channel=A..D  JTAG on that channel of the chip\n"
                   "                     (the ftdi keys combine, comma-separated: ftdi:serial=S,board=NAME)\n"
                   "  ftdi:all           every port of the cable table that carries JTAG, all at once\n"
                   "                     (program, station and the device commands)\n"
                   "  sim[:ITEM[/ITEM...]][,option...]\n"
                   "                     the virtual cable and its chain of virtual CPLDs (see marvolt-cli(1))\n"
                   "\nDevices: %s\n"
                   "\nExit codes: 0 done, 1 no cable, 2 the device or the run failed, 3 unusable input file,\n"
                   "  64 usage error, 73 an output cannot be written, 129, 130, 143 stopped by SIGHUP, SIGINT, "
                   "SIGTERM\n"),
                SupportedDeviceList().c_str());
}

void TranslateHelpWords(CLI::App& app) {
  const auto formatter = app.get_formatter();
  formatter->label("Usage", TrC("help", "Usage"));
  formatter->label("OPTIONS", TrC("help", "OPTIONS"));
  formatter->label("SUBCOMMAND", TrC("help", "SUBCOMMAND"));
  formatter->label("SUBCOMMANDS", TrC("help", "SUBCOMMANDS"));
  formatter->label("REQUIRED", TrC("help", "REQUIRED"));
  formatter->label("Positionals", TrC("help", "Positionals"));
  app.option_defaults()->group(TrC("help", "Options"));
  app.group(TrC("help", "Subcommands"));
  app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
  // CLI11's own line after a usage error, with the flags known by then; what
  // the error itself says is CLI11's wording.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    std::string text = std::string(error.what()) + "\n";
    const CLI::Option* help = failed->get_help_ptr();
    const CLI::Option* helpAll = failed->get_help_all_ptr();
    if (help != nullptr && helpAll != nullptr) {
      text += Format(Tr("Run with %s or %s for more information.\n"), help->get_name().c_str(),
                     helpAll->get_name().c_str());
    } else if (help != nullptr || helpAll != nullptr) {
      text += Format(Tr("Run with %s for more information.\n"), (help != nullptr ? help : helpAll)->get_name().c_str());
    }
    return text;
  });
}

CLI::Option* NotEmpty(CLI::Option* option) {
  return option->check(CLI::Validator(
      [](const std::string& text) { return text.empty() ? std::string(Tr("takes a value, not an empty text")) : ""; },
      ""));
}

std::string CableOptionHelp() {
  return Format(Tr("The cable: %s (default ftdi, the first FTDI hi-speed port)"), kCableSpecForms);
}

}  // namespace marvolt::cli
