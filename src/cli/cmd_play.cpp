#include "cli/cmd_play.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/progress_bar.h"
#include "jtag/jtag_cable.h"

namespace marvolt::cli {

PlayResult PlayOverCable(Cable& cable, std::istream& script, DiagnosticSink& sink,
                         const SvfPlayer::ProgressCallback& progress) {
  JtagCable engine(cable.port(), *cable.clock, sink);
  SvfPlayer player(engine, sink);
  player.set_progress_callback(progress);
  return player.play_script(script);
}

int RunPlay(const PlayOptions& options, DiagnosticSink& sink, std::ostream& err, bool progress_bar) {
  if (CableOrError probe = MakeCable(options.cable, nullptr); !probe.cable) {
    err << "marvolt-cli play: " << probe.error << "\n";
    return kExitUsage;
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(options.script, ignored)) {
    err << "marvolt-cli play: cannot open " << options.script << ": it is a directory\n";
    return kExitBadInput;
  }
  std::ifstream script(options.script, std::ios::binary);
  if (!script) {
    err << "marvolt-cli play: cannot open " << options.script << ": " << std::strerror(errno) << "\n";
    return kExitBadInput;
  }
  std::ofstream trace;
  if (!options.trace.empty()) {
    trace.open(options.trace, std::ios::binary | std::ios::trunc);
    if (!trace) {
      err << "marvolt-cli play: cannot write the trace " << options.trace << ": " << std::strerror(errno) << "\n";
      return kExitCantCreate;
    }
  }
  CableOrError made = MakeCable(options.cable, options.trace.empty() ? nullptr : &trace);

  if (!progress_bar) return PlayOverCable(*made.cable, script, sink, {});
  ProgressBar bar(err);
  ClearingSink clearing(sink, bar);
  const PlayResult result =
      PlayOverCable(*made.cable, script, clearing, [&bar](std::uint64_t consumed, std::uint64_t total) {
        std::fflush(stdout);
        bar.update(consumed, total);
      });
  bar.clear();
  return result;
}

void RegisterPlayCommand(CLI::App& app) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* command = app.add_subcommand("play", "Play an SVF script over the cable");
  command->add_option("SCRIPT", options->script, "The SVF script to play")->required();
  command->add_option("--cable", options->cable, "ftdi (first port), ftdi:index=N, ftdi:serial=S or ftdi:desc=TEXT")
      ->capture_default_str();
  command->add_option("--trace", options->trace, "Write every byte moved through the port to FILE");
  command->callback([options] {
    StdoutSink out;
    const int code = RunPlay(*options, out, std::cerr, isatty(STDERR_FILENO) != 0);
    std::fflush(stdout);
    if (code != kExitOk) throw CLI::RuntimeError(code);
  });
}

}  // namespace marvolt::cli
