#include "cli/support.h"

#include <CLI/CLI.hpp>

#include "control/cable_factory.h"
#include "control/device_ops.h"
#include "control/exit_codes.h"
#include "util/file_identity.h"

namespace marvolt::cli {

void Exit(int code) { throw CLI::RuntimeError(code); }

void StdoutDiagnostics::Put(DiagKind, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    signals_.Request(SIGINT);
  }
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
      context.err << "marvolt-cli " << command << ": " << option << " " << output << " is the input " << input
                  << "; it would be overwritten\n";
      return true;
    }
  }
  return false;
}

bool NotAFile(const Context& context, const char* command, const std::string& input) {
  if (input == "-") return false;
  const std::optional<std::string> reason = NotAnInputFile(input);
  if (!reason) return false;
  context.err << "marvolt-cli " << command << ": " << *reason << "\n";
  return true;
}

int Interrupted(const Context& context, std::string_view what) {
  context.err << "interrupted" << what << "\n";
  context.err.flush();
  return ExitCodeForSignal(context.signals.signal() != 0 ? context.signals.signal() : SIGINT);
}

std::string HelpFooter() {
  return "\nCable specs (--cable):\n"
         "  ftdi               the first FTDI hi-speed port (FT2232H, FT4232H, FT232H)\n"
         "  ftdi:index=N       the N-th port, from 0, as marvolt-cli cables lists them\n"
         "  ftdi:serial=S      the first port of the chip whose USB serial number is S\n"
         "  ftdi:desc=TEXT     the first port of the chip whose USB product string is TEXT\n"
         "  sim[:ITEM[/ITEM...]][,option...]\n"
         "                     the virtual cable and its chain of virtual CPLDs (see marvolt-cli(1))\n"
         "\nDevices: " +
         SupportedDeviceList() +
         "\n"
         "\nExit codes: 0 done, 1 no cable, 2 the device or the run failed, 3 unusable input file,\n"
         "  64 usage error, 73 an output cannot be written, 129, 130, 143 stopped by SIGHUP, SIGINT, SIGTERM\n";
}

std::string CableOptionHelp() {
  return std::string("The cable: ") + kCableSpecForms + " (default ftdi, the first FTDI hi-speed port)";
}

}  // namespace marvolt::cli
