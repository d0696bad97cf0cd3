#include "cli/cable_command.h"

#include <CLI/CLI.hpp>

#include "control/chain.h"
#include "control/exit_codes.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

void AddCableOptions(CLI::App& command, CableCommandOptions& options, const std::string& fastHelp,
                     ChainOptions chain) {
  command.add_option("--cable", options.cable, CableOptionHelp());
  command.add_option("--trace", options.trace, Tr("Write every byte moved through the port to FILE"));
  command.add_option(
      "--sim-dump", options.simDump,
      Tr("After a run on the virtual cable, write its CPLDs' fuses to OUT.jed (OUT-<position>.jed for each "
         "CPLD of a chain)"));
  command.add_option("--sim-load", options.simLoad,
                     Tr("Start the virtual cable's CPLD from the fuse map PATH.jed (POS=PATH.jed for the CPLD at a "
                        "position of the chain); may be given for several positions"));
  command.add_flag("--fast", options.fast, fastHelp);
  if (chain == ChainOptions::IrLengthsOnly) {
    options.irLengthsAlone = true;
    command.add_option("--ir-lengths", options.irLengths,
                       Tr("L1,L2,...: the instruction register length of every position, so that the USERCODEs "
                          "can be read when the chain holds more than one device that is not one of the ten"));
    return;
  }
  command.add_option("--position", options.position,
                     Tr("Work on the device at position N of the chain (1 is nearest the cable's TDI), or auto: the "
                        "one device of the kind a .jed file or --device names (otherwise the only device of the ten); "
                        "the others are put in BYPASS"));
  command.add_option(
      "--ir-lengths", options.irLengths,
      Tr("L1,L2,...: the instruction register length of every position, when the chain holds more than "
         "one device that is not one of the ten"));
}

void CableCommand::Say(std::string_view text) const {
  context_.err << "marvolt-cli " << name_ << ": " << text << "\n";
}

int CableCommand::Prepare(DiagnosticSink& sink, std::initializer_list<std::string> inputs,
                          std::initializer_list<std::pair<const char*, std::string>> outputs) {
  // The virtual cable's files and the trace are files of their own: "-"
  // would mix them into the command's output or input.
  std::vector<std::pair<const char*, std::string>> named = {{"--trace", options_.trace},
                                                            {"--sim-dump", options_.simDump}};
  std::vector<std::string> allInputs(inputs);
  for (std::string load : options_.simLoad) {
    if (const std::size_t equals = load.find('='); equals != std::string::npos && load.find('/') > equals) {
      load = load.substr(equals + 1);  // POS=PATH
    }
    named.emplace_back("--sim-load", load);
    allInputs.push_back(load);
  }
  for (const auto& [option, path] : named) {
    if (path == "-") {
      Say(Format(Tr("%s takes a file name, not -"), option));
      return kExitUsage;
    }
  }
  for (const std::string& input : allInputs) {
    if (NotAFile(context_, name_, input)) return kExitBadInput;
  }
  runOptions_.cable = options_.cable;
  runOptions_.fast = options_.fast;
  runOptions_.trace = options_.trace;
  runOptions_.position = options_.position;
  if (!options_.position.empty() && options_.position != "auto" &&
      (options_.position.find_first_not_of("0123456789") != std::string::npos ||
       options_.position.find_first_not_of('0') == std::string::npos || options_.position.size() > 9)) {
    Say(Format(Tr("--position takes a position from 1 or auto, not \"%s\""), options_.position.c_str()));
    return kExitUsage;
  }
  if (!options_.irLengths.empty()) {
    if (options_.position.empty() && !options_.irLengthsAlone) {
      Say(Tr("--ir-lengths goes with --position"));
      return kExitUsage;
    }
    if (!ParseIrLengths(options_.irLengths, runOptions_.irLengths)) {
      Say(Tr("--ir-lengths takes the lengths of every position, 2 to 32 bits each, as L1,L2,..."));
      return kExitUsage;
    }
  }
  CableOrError probe = MakeCable(options_.cable, nullptr);
  if (!probe.cable) {
    Say(probe.error);
    return kExitUsage;
  }
  std::vector<std::pair<const char*, std::string>> allOutputs(outputs);
  allOutputs.emplace_back("--trace", options_.trace);
  for (const std::string& dump : SimDumps::Paths(*probe.cable, options_.simDump)) {
    allOutputs.emplace_back("--sim-dump", dump);
  }
  for (const auto& [option, output] : allOutputs) {
    for (const std::string& input : allInputs) {
      if (IsOneOfTheInputs(context_, name_, option, output, {input})) return kExitUsage;
    }
  }
  for (auto first = allOutputs.begin(); first != allOutputs.end(); ++first) {
    for (auto second = first + 1; second != allOutputs.end(); ++second) {
      if (IsAnotherOutput(context_, name_, *second, *first)) return kExitUsage;
    }
  }
  CableRun::Made made = CableRun::Create(runOptions_, sink, &context_.signals);
  if (!made.run) {
    Say(made.error);
    return made.exitCode;
  }
  run_ = std::move(made.run);
  std::string error;
  if (!dumps_.Prepare(run_->cable(), options_.simDump, error)) {
    Say(error);
    return run_->cable().sim ? kExitCantCreate : kExitUsage;
  }
  const SimLoadResult loaded = LoadSimFuseMaps(run_->cable(), options_.simLoad);
  if (!loaded.error.empty()) {
    Say(loaded.error);
    return loaded.exitCode;
  }
  return kExitOk;
}

int CableCommand::Finish(int code, DiagnosticSink& figures, std::string_view stopped) {
  std::string error;
  if (!run_->FinishTrace(error)) {
    Say(error);
    if (code == kExitOk) code = kExitCantCreate;
  }
  if (run_->cable().sim) {
    if (!dumps_.Write(run_->cable(), error)) {
      Say(error);
      if (code == kExitOk) code = kExitCantCreate;
    }
    run_->cable().sim->PrintFigures(figures);
  }
  if (code == kExitInterrupted) return Interrupted(context_, stopped);
  // The work was past its last point of stopping: what it came to stands,
  // and the request is told, not lost.
  if (context_.signals.StopRequested()) {
    Say(Tr("the stop request came after the job had reached its result, which stands"));
  }
  return code;
}

}  // namespace marvolt::cli
