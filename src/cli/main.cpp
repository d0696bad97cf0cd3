// marvolt-cli: the command-line front end. Each command lives in its own file
// and registers itself here.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string_view>

#include "cli/cmd_cables.h"
#include "cli/cmd_convert.h"
#include "cli/cmd_device.h"
#include "cli/cmd_play.h"
#include "cli/cmd_program.h"
#include "cli/cmd_station.h"
#include "cli/console_view.h"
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

// An option before the command that is none of the program's own: say
// which (CLI11 would only ask for a command).
bool UnknownOption(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") return false;
    const std::string name(arg.substr(0, arg.find('=')));
    bool known = false;
    for (const CLI::Option* option : app.get_options()) known = known || option->check_name(name);
    if (known) continue;
    std::cerr << "marvolt-cli: "
              << marvolt::Format(marvolt::Tr("unknown option \"%s\" (see marvolt-cli --help)"), name.c_str()) << "\n";
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a signal must find the run ready to stop cleanly.
  marvolt::SignalWatch signals;
  marvolt::SetUpMessages();
  // On a terminal what a script echoes is shown escaped; a file or a pipe
  // gets its bytes.
  std::optional<marvolt::cli::TerminalStreambuf> terminal;
  struct Restore {
    std::streambuf* buffer;
    ~Restore() {
      std::cout.flush();
      std::cout.rdbuf(buffer);
    }
  } restore{std::cout.rdbuf()};
  if (isatty(STDOUT_FILENO) != 0) std::cout.rdbuf(&terminal.emplace(restore.buffer));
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
  marvolt::cli::RegisterStationCommand(app, context);
  marvolt::cli::RegisterDeviceCommands(app, context);
  marvolt::cli::RegisterCablesCommand(app, context);
  for (CLI::App* command : app.get_subcommands({})) {
    command->footer(marvolt::cli::HelpFooter());
    // A command's help flags are made before it takes the group names of its parent.
    for (const char* flag : {"--help", "--help-all"}) command->get_option(flag)->group(app.get_help_ptr()->get_group());
  }

  if (UnknownOption(app, argc, argv) || UnknownCommand(app, argc, argv)) return marvolt::kExitUsage;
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
