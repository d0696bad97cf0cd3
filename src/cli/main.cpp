// marvolt-cli: the command-line front end. Each command lives in its own file
// and registers itself here.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string_view>

#include "cli/cmd_cables.h"
#include "cli/cmd_convert.h"
#include "cli/cmd_device.h"
#include "cli/cmd_play.h"
#include "cli/cmd_program.h"
#include "cli/support.h"
#include "control/exit_codes.h"
#include "control/signal_watch.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace {

// A first argument that is no option and no command: say which.
bool UnknownCommand(const CLI::App& app, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return false;
  const std::string_view word = argv[1];
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == word) return false;
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  std::cerr << "marvolt-cli: "
            << marvolt::Format(marvolt::Tr("unknown command \"%s\" (commands: %s)"), std::string(word).c_str(),
                               names.c_str())
            << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a signal must find the run ready to stop cleanly.
  marvolt::SignalWatch signals;
  marvolt::SetUpMessages();
  marvolt::cli::Context context{signals, std::cout, std::cerr, isatty(STDERR_FILENO) != 0};

  CLI::App app{marvolt::Tr("Marvolt: program XC9500 and XC9500XL CPLDs through an FTDI MPSSE cable")};
  marvolt::cli::TranslateHelpWords(app);
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", marvolt::Tr("Show help for every command"));
  app.set_version_flag("--version", "marvolt-cli " MARVOLT_VERSION, marvolt::Tr("Show the version and exit"));
  app.footer(marvolt::cli::HelpFooter());

  marvolt::cli::AddConvertCommand(app, context);
  marvolt::cli::RegisterPlayCommand(app, context);
  marvolt::cli::RegisterProgramCommand(app, context);
  marvolt::cli::RegisterDeviceCommands(app, context);
  marvolt::cli::RegisterCablesCommand(app, context);
  for (CLI::App* command : app.get_subcommands({})) {
    command->footer(marvolt::cli::HelpFooter());
    // A command's help flags are made before it takes the group names of its parent.
    for (const char* flag : {"--help", "--help-all"}) command->get_option(flag)->group(app.get_help_ptr()->get_group());
  }

  if (UnknownCommand(app, argc, argv)) return marvolt::kExitUsage;
  int code = marvolt::kExitOk;
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    code = e.get_exit_code();  // a command's own verdict
  } catch (const CLI::ParseError& e) {
    code = app.exit(e) == 0 ? marvolt::kExitOk : marvolt::kExitUsage;
  }
  std::cout.flush();
  return code;
}
