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

namespace {

// After a run on the virtual cable: the figures, the verdict, the dump.
int FinishSimRun(sim::SimCable& simCable, PlayResult result, const PlayOptions& options, std::ofstream& dump,
                 DiagnosticSink& sink, std::ostream& err) {
  simCable.PrintFigures(sink);
  result = simCable.Verdict(result, sink);
  if (options.simDump.empty()) return result;
  const std::string jed = simCable.DumpJed();
  dump.write(jed.data(), static_cast<std::streamsize>(jed.size()));
  dump.close();
  if (!dump) {
    err << "marvolt-cli play: cannot write the dump " << options.simDump << "\n";
    return result == kPlaySuccess ? kExitCantCreate : result;
  }
  return result;
}

}  // namespace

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
  } else if (!options.simDump.empty() && !probe.cable->sim) {
    err << "marvolt-cli play: --sim-dump needs the virtual cable (--cable sim...)\n";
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
  std::ofstream dump;
  if (!options.simDump.empty()) {
    dump.open(options.simDump, std::ios::binary | std::ios::trunc);
    if (!dump) {
      err << "marvolt-cli play: cannot write the dump " << options.simDump << ": " << std::strerror(errno) << "\n";
      return kExitCantCreate;
    }
  }
  CableOrError made = MakeCable(options.cable, options.trace.empty() ? nullptr : &trace);

  PlayResult result = kPlayFailure;
  if (!progress_bar) {
    result = PlayOverCable(*made.cable, script, sink, {});
  } else {
    ProgressBar bar(err);
    ClearingSink clearing(sink, bar);
    result = PlayOverCable(*made.cable, script, clearing, [&bar](std::uint64_t consumed, std::uint64_t total) {
      std::fflush(stdout);
      bar.update(consumed, total);
    });
    bar.clear();
  }
  if (made.cable->sim) return FinishSimRun(*made.cable->sim, result, options, dump, sink, err);
  return result;
}

void RegisterPlayCommand(CLI::App& app) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* command = app.add_subcommand("play", "Play an SVF script over the cable");
  command->add_option("SCRIPT", options->script, "The SVF script to play")->required();
  command->add_option("--cable", options->cable,
                      "ftdi (first port), ftdi:index=N, ftdi:serial=S, ftdi:desc=TEXT, or the virtual cable "
                      "sim[:DEVICE][,option...]")
      ->capture_default_str();
  command->add_option("--trace", options->trace, "Write every byte moved through the port to FILE");
  command->add_option("--sim-dump", options->simDump,
                      "After a run on the virtual cable, write its device's fuses to OUT.jed");
  command->callback([options] {
    StdoutSink out;
    const int code = RunPlay(*options, out, std::cerr, isatty(STDERR_FILENO) != 0);
    std::fflush(stdout);
    if (code != kExitOk) throw CLI::RuntimeError(code);
  });
}

}  // namespace marvolt::cli
