#include "cli/cable_command.h"

#include <CLI/CLI.hpp>

#include "cli/several_cables.h"
#include "control/cable_factory.h"
#include "control/cable_list.h"
#include "control/exit_codes.h"
#include "control/log_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

void AddCableOptions(CLI::App& command, CableCommandOptions& options, const std::string& fastHelp, ChainOptions chain,
                     CableCount count) {
  if (count == CableCount::Several) {
    command.add_option(
        "--cable", options.cables,
        CableOptionHelp() + Tr("; given several times, or as ftdi:all (every port of the cable table that carries "
                               "JTAG), the cables run at once"));
  } else {
    command.add_option("--cable", options.cable, CableOptionHelp());
  }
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
  command.add_option("--max-tck", options.maxTck,
                     Tr("HZ: the highest TCK, whatever a script's FREQUENCY asks (250000, 2.5E5, 250k or 1M), for "
                        "long wires, clones and weak boards; a wait given in TCK cycles keeps its cycles and lasts "
                        "longer"));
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
  command.add_option("--ir-lengths", options.irLengths,
                     Tr("L1,L2,...: the instruction register length of every position, when the chain holds more than "
                        "one device that is not one of the ten"));
}

void AddLogOption(CLI::App& command, CableCommandOptions& options) {
  NotEmpty(command.add_option("--log", options.log,
                              Tr("Append a row for each device operation to the CSV file FILE.csv (created with its "
                                 "header when new)")));
}

bool OneCable(CableCommandOptions& options) {
  if (SeveralCables(options.cables)) return false;
  if (!options.cables.empty()) options.cable = options.cables.front();
  return true;
}

void CableCommand::Say(std::string_view text) const { context_.err << "marvolt-cli " << name_ << ": " << text << "\n"; }

void CableCommand::LogNotes::Put(DiagKind, std::string_view text) {
  line_ += text;
  for (std::size_t end = line_.find('\n'); end != std::string::npos; end = line_.find('\n')) {
    command_.Say(std::string_view(line_).substr(0, end));
    line_.erase(0, end + 1);
  }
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
  job_ = std::make_unique<DeviceJob>(std::move(job).value(), sink, &context_.stopToken());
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
  if (!options_.log.empty()) {
    if (options_.log == "-") {
      Say(Format(Tr("%s takes a file name, not -"), "--log"));
      return kExitUsage;
    }
    for (const std::string& input : allInputs) {
      if (IsOneOfTheInputs(context_, name_, "--log", options_.log, {input})) return kExitUsage;
    }
    for (const auto& output : allOutputs) {
      if (IsAnotherOutput(context_, name_, {"--log", options_.log}, output)) return kExitUsage;
    }
    // Before anything is sent: a log that cannot be written stops the command here.
    log_.emplace(options_.log, clock_);
    log_->SetNotes(&logNotes_);
    if (const Outcome opened = log_->Open(); !opened) {
      log_.reset();
      return Refused(opened.refusal());
    }
    startedAt_ = std::chrono::system_clock::now();
    started_ = job_->cable().clock->Now();
    row_.speed = job_->job().speed;
  }
  if (const Outcome started = job_->Start(); !started) return Record(Refused(started.refusal()));
  return kExitOk;
}

int CableCommand::Refused(const Refusal& refusal) {
  Say(refusal.text);
  row_.reason = refusal.text;
  if (refusal.line) row_.line = refusal.line;
  return ExitCodeOf(refusal);
}

void CableCommand::AddDeviceRow(const DetectedDevice& device, unsigned position) {
  LogRow row = row_;
  FillDevice(device, position, row);
  deviceRows_.push_back(std::move(row));
}

void CableCommand::Report(int code) {
  CableReport& report = *context_.report;
  report.cable = job_ && job_->hasRun() ? CableIdentity(job_->run()) : options_.cable;
  report.device = row_.device;
  // A chain (detect): its devices in order.
  for (const LogRow& row : deviceRows_) {
    report.device += (report.device.empty() ? "" : "/") + (row.device.empty() ? std::string("?") : row.device);
  }
  report.line = code == kExitOk ? std::nullopt : row_.line;
  report.reason = code == kExitOk ? std::string() : row_.reason;
  if (job_ && job_->hasRun()) report.estimate = job_->EstimatedTime();
}

int CableCommand::Record(int code) {
  if (context_.report != nullptr) Report(code);
  if (!log_ || recorded_) return code;
  recorded_ = true;
  std::vector<LogRow> rows = deviceRows_.empty() ? std::vector<LogRow>{row_} : deviceRows_;
  const std::string cable = job_ && job_->hasRun() ? CableIdentity(job_->run()) : options_.cable;
  // Nothing ran on a cable that never started.
  const double seconds =
      job_ && job_->hasRun() ? std::chrono::duration<double>(job_->run().cable().clock->Now() - started_).count() : 0.0;
  for (LogRow& row : rows) {
    CompleteRow(row, startedAt_, cable, EndingOfExitCode(code), seconds);
    if (const Outcome written = log_->Append(row); !written) {
      // Never lost in silence: the row goes to standard error instead.
      Say(written.refusal().text);
      std::string text = FormatLogRow(row);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      Say(Format(Tr("the log row not written: %s"), text.c_str()));
      if (code == kExitOk) code = kExitCantCreate;
    }
  }
  return code;
}

int CableCommand::Finish(int code, DiagnosticSink& figures, std::string_view stopped) {
  for (const Refusal& problem : job_->Finish()) {
    Say(problem.text);
    if (code == kExitOk) code = ExitCodeOf(problem);
  }
  job_->PrintFigures(figures);
  if (code == kExitInterrupted) {
    if (row_.reason.empty()) row_.reason = std::string(Tr("interrupted")) + std::string(stopped);
    return Record(Interrupted(context_, stopped));
  }
  // The work was past its last point of stopping: what it came to stands,
  // and the request is told, not lost.
  if (context_.stopToken().StopRequested() && !stopExpected_) {
    Say(Tr("the stop request came after the job had reached its result, which stands"));
  }
  return Record(code);
}

}  // namespace marvolt::cli
