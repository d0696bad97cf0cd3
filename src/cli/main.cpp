// marvolt-cli: the command-line front end. Each command lives in its own file
// and registers itself here.
#include <CLI/CLI.hpp>

#include "cli/cmd_convert.h"
#include "cli/cmd_play.h"
#include "cli/cmd_program.h"
#include "cli/exit_codes.h"

int main(int argc, char** argv) {
  CLI::App app{"Marvolt: program XC9500 and XC9500XL CPLDs through an FTDI MPSSE cable"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show help for every command");

  // Commands register here.
  marvolt::cli::AddConvertCommand(app);
  marvolt::cli::RegisterPlayCommand(app);
  marvolt::cli::RegisterProgramCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // a command's own verdict
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? marvolt::cli::kExitOk : marvolt::cli::kExitUsage;
  }
  return marvolt::cli::kExitOk;
}
