/*
 * Registers the cables subcommand, which lists the FTDI ports a cable spec can name and turns the
 * outcome into an exit code. The spec defaults to ftdi and lives in a shared string, so the
 * callback reads the value the parser stored after registration has returned.
 */
#include "cli/cmd_cables.h"

#include <CLI/CLI.hpp>
#include <memory>

#include "control/cable_factory.h"
#include "control/exit_codes.h"
#include "util/i18n.h"

namespace marvolt::cli {

namespace {

int RunCables(const std::string& cable, Context& context) {
  std::string error;
  bool busUnreadable = false;
  const std::vector<FtdiPortInfo> ports = ListCablePorts(cable, error, &busUnreadable);
  if (!error.empty()) {
    context.err << "marvolt-cli cables: " << error << "\n";
    // A bus that cannot be read counts as no cable; any other error in the spec is a usage error.
    return busUnreadable ? kExitNoCable : kExitUsage;
  }
  if (ports.empty()) {
    context.err << "marvolt-cli cables: " << Tr(kNoCableListed) << "\n";
    return kExitNoCable;
  }
  // Every spec starting with ftdi is shown as plain ftdi; any other spec is passed through as
  // given.
  context.out << FormatCablePorts(ports, cable.starts_with("ftdi") ? std::string_view("ftdi") : cable);
  // A write that a signal cut short turns success into the interrupted code.
  return StillWriting(context.out, context.signals) ? kExitOk : kExitInterrupted;
}

}  // namespace

void RegisterCablesCommand(CLI::App& app, Context& context) {
  auto cable = std::make_shared<std::string>("ftdi");
  CLI::App* command = app.add_subcommand("cables", Tr("List the FTDI hi-speed ports a cable spec can name"));
  command->add_option("--cable", *cable, Tr("ftdi (the USB bus, the default) or sim... (the virtual cable)"));
  command->callback([cable, &context] { Finish([&] { return RunCables(*cable, context); }); });
}

}  // namespace marvolt::cli
