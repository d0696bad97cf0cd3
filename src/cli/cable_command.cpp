#include "cli/cable_command.h"

#include <CLI/CLI.hpp>

#include "control/cable_factory.h"
#include "control/exit_codes.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

void AddCableOptions(CLI::App& command, CableCommandOptions& options, const std::string& fastHelp,
                     ChainOptions chain) {
  command.add_option("--cable", options.cable, CableOptionHelp());
  command.add_option("--pins", options.pins, Tr(kPinsHelp));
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
  Result<Job> job = ParseJob(options_);
  if (!job) return Refused(job.refusal());
  job_ = std::make_unique<DeviceJob>(std::move(job).value(), sink, &context_.signals);
  std::vector<std::pair<const char*, std::string>> allOutputs(outputs);
  allOutputs.emplace_back("--trace", options_.trace);
  for (const std::string& dump : job_->DumpPaths()) allOutputs.emplace_back("--sim-dump", dump);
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
  if (const Outcome started = job_->Start(); !started) return Refused(started.refusal());
  return kExitOk;
}

int CableCommand::Refused(const Refusal& refusal) const {
  Say(refusal.text);
  return ExitCodeOf(refusal);
}

int CableCommand::Finish(int code, DiagnosticSink& figures, std::string_view stopped) {
  for (const Refusal& problem : job_->Finish()) {
    Say(problem.text);
    if (code == kExitOk) code = ExitCodeOf(problem);
  }
  job_->PrintFigures(figures);
  if (code == kExitInterrupted) return Interrupted(context_, stopped);
  // The work was past its last point of stopping: what it came to stands,
  // and the request is told, not lost.
  if (context_.signals.StopRequested()) {
    Say(Tr("the stop request came after the job had reached its result, which stands"));
  }
  return code;
}

}  // namespace marvolt::cli
