/*
 * Implements the device subcommands (detect, read, verify, erase and blank-check), each as a Run
 * function built around a DeviceCommand. DeviceCommand owns the diagnostics, the progress bar and
 * the CableCommand. Prepare must succeed before job() is used, and the paths after it end in
 * Finish or Refused, which fill the log row, show kept errors and write the final figures.
 * AddDeviceCommand registers the shared options. Its callback sends a request for several cables
 * through RunOnSeveral, which runs the same body once per cable with numbered outputs.
 */
#include "cli/cmd_device.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <memory>

#include "cli/cable_command.h"
#include "cli/progress_bar.h"
#include "cli/several_cables.h"
#include "control/cable_list.h"
#include "control/convert.h"
#include "control/detect.h"
#include "control/device_job.h"
#include "control/device_ops.h"
#include "control/exit_codes.h"
#include "control/log_identity.h"
#include "util/atomic_file.h"
#include "util/fd_stream.h"
#include "util/file_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

struct DeviceOptions {
  CableCommandOptions cable;
  std::string device;     // --device
  std::string output;     // read -o
  std::string file;       // verify FILE
  // Signed so that -1 can mean not given; the validator accepts digits only, so a given value is
  // never negative.
  long long repeat = -1;  // detect --repeat; -1: not given
};

// The engine's lines go to `log` with --verbose, and are kept to be shown
// on standard error when the command fails otherwise.
class CommandDiagnostics final : public DiagnosticSink {
 public:
  CommandDiagnostics(bool verbose, std::ostream& log, Context& context)
      : verbose_(verbose), log_(log), context_(context) {}
  // Prints the kept errors, adding a newline when they do not end in one, then clears them so a
  // second call prints nothing.
  void ShowKept() {
    if (!kept_.empty()) context_.err << kept_ << (kept_.back() == '\n' ? "" : "\n");
    kept_.clear();
  }

 protected:
  // With --verbose, every kind goes to the log as it arrives. Otherwise only errors are kept, for
  // ShowKept to print if the command fails.
  void Put(DiagKind kind, std::string_view text) override {
    if (verbose_) {
      log_.write(text.data(), static_cast<std::streamsize>(text.size()));
      StillWriting(log_, context_.signals);
    } else if (kind == DiagKind::Error) {
      kept_.append(text);
    }
  }

 private:
  bool verbose_;
  std::ostream& log_;
  Context& context_;
  std::string kept_;
};

// One device command from its checks to its exit code: parse, call the
// device job, show.
class DeviceCommand {
 public:
  // Members are built in declaration order: clock_ before bar_, which uses it, and diagnostics_
  // and bar_ before sink_, which refers to both. With read -o -, standard output carries the fuse
  // map, so verbose lines go to standard error.
  DeviceCommand(const char* name, const DeviceOptions& options, Context& context)
      : options_(options),
        context_(context),
        diagnostics_(options.cable.verbose, options.output == "-" ? context.err : context.out, context),
        bar_(context.err, clock_),
        sink_(diagnostics_, bar_),
        command_(name, options.cable, context) {}

  // Checks and set-up; 0 or the exit code.
  int Prepare(std::initializer_list<std::string> inputs,
              std::initializer_list<std::pair<const char*, std::string>> outputs) {
    if (!options_.device.empty()) {
      // An unknown --device name is refused before CableCommand's Prepare runs.
      if (const Result<const DeviceEntry*> named = NamedDevice(options_.device); !named) {
        command_.Say("--device: " + named.refusal().text);
        return ExitCodeOf(named.refusal());
      }
    }
    const int code = command_.Prepare(sink_, inputs, outputs);
    // When the context has a report, it takes the progress figures. The bar is drawn only on a
    // terminal without a report.
    if (code == kExitOk && context_.report != nullptr) {
      CableReport& report = *context_.report;
      job().SetProgress([&report](std::uint64_t done, std::uint64_t total) {
        report.total = total;
        report.done = done;
      });
    } else if (code == kExitOk && context_.terminal) {
      job().SetProgress([this](std::uint64_t done, std::uint64_t total) { bar_.Update(done, total); });
    }
    return code;
  }

  // The end of every path after the job was set up.
  // `stopped`: what a stop request left the device as, after "interrupted".
  int Finish(int code, std::string_view stopped = {}) {
    bar_.Clear();
    LogRow& row = command_.row();
    // The log row takes the position, device and idcode of the job's last target only if nothing
    // set the position already. The bounds check keeps position - 1 inside chain.devices, e.g.
    // position 2 of a three-device chain reads devices[1].
    if (const std::optional<Target>& target = job().lastTarget(); target && !row.position) {
      row.position = target->position;
      if (target->device != nullptr) row.device = std::string(target->device->name);
      if (target->position >= 1 && target->position <= target->chain.devices.size()) {
        row.idcode = target->chain.devices[target->position - 1].idcode;
      }
    }
    // Without a cable the open's lines say nothing the one line does not.
    if (code != kExitOk && code != kExitInterrupted && code != kExitNoCable) diagnostics_.ShowKept();
    OstreamSink figures(context_.err);
    return command_.Finish(code, figures, stopped);
  }

  // The exit code of a job that did not come to its end.
  int Refused(const Refusal& refusal) {
    // An interrupted job's text is passed on as what the stop left the device as.
    if (refusal.kind == RefusalKind::Interrupted) return Finish(kExitInterrupted, refusal.text);
    return Finish(command_.Refused(refusal));
  }

  DeviceJob& job() { return command_.job(); }
  CableCommand& command() { return command_; }
  Context& context() { return context_; }

 private:
  const DeviceOptions& options_;
  Context& context_;
  CommandDiagnostics diagnostics_;
  SteadyClock clock_;
  ProgressBar bar_;
  ClearingSink sink_;
  CableCommand command_;
};

// detect --repeat: the chain, then how its rounds went.
int RunChainCheck(DeviceCommand& command, Context& context, std::uint64_t rounds) {
  // Until Ctrl-C: the request is this run's end, not news that came too late.
  if (rounds == 0) command.command().ExpectStop();
  const Result<IntegrityReport> report = command.job().CheckChain(rounds);
  if (!report) return command.Refused(report.refusal());
  context.out << FormatDetection(report->detection) << FormatIntegrity(report->totals);
  StillWriting(context.out, context.signals);
  // The rounds done so far are printed before the interruption is reported.
  if (report->interrupted) return command.Refused(*report->interrupted);
  // Any counted error makes the result a failure.
  return command.Finish(report->totals.errors == 0 ? kExitOk : kExitFailure);
}

int RunDetect(const DeviceOptions& options, Context& context) {
  DeviceCommand command("detect", options, context);
  if (const int code = command.Prepare({}, {}); code != kExitOk) return code;
  // Every non-negative --repeat, 0 included, switches to the chain check.
  if (options.repeat >= 0) return RunChainCheck(command, context, static_cast<std::uint64_t>(options.repeat));
  const Result<Detection> detection = command.job().Detect();
  if (!detection) return command.Refused(detection.refusal());
  for (std::size_t i = 0; i < detection->devices.size(); ++i) {
    // Rows are numbered from 1, in chain order.
    command.command().AddDeviceRow(detection->devices[i], static_cast<unsigned>(i + 1));
  }
  context.out << FormatDetection(*detection);
  StillWriting(context.out, context.signals);
  return command.Finish(kExitOk);
}

// `read -o -`: the fuse map alone on standard output; a stop request
// still ends a write that a stalled reader holds up.
int WriteToStandardOutput(DeviceCommand& command, const std::string& jed) {
  Context& context = command.context();
  context.out.flush();
  WakeableOutputStream standardOutput(STDOUT_FILENO, context.signals.fd());
  standardOutput << jed;
  standardOutput.flush();
  // On success the caller goes on to its message and Finish; only the failure paths finish here.
  if (standardOutput) return kExitOk;
  // A reader that went away counts as SIGINT.
  if (standardOutput.error() == std::errc::broken_pipe) context.signals.Request(SIGINT);
  // A woken write, or any pending stop, ends as interrupted rather than as a write failure.
  if (standardOutput.woken() || context.signals.StopRequested()) {
    return command.Finish(kExitInterrupted, Tr(": the fuse map on standard output is incomplete"));
  }
  command.command().Say(CannotWrite(Tr("standard output"), standardOutput.error()));
  return command.Finish(kExitCantCreate);
}

int RunRead(const DeviceOptions& given, Context& context) {
  // Copied so that an -o naming standard output can be rewritten to -.
  DeviceOptions options = given;
  // /dev/stdout and the like are standard output: written as "-" is.
  if (!options.output.empty() && IsStandardOutput(options.output)) options.output = "-";
  const bool toStandardOutput = options.output == "-";
  DeviceCommand command("read", options, context);
  // Returns without Finish, because Prepare has not run yet.
  if (options.output.empty()) {
    command.command().Say(Tr("-o OUT.jed is required: where the fuses go"));
    return kExitUsage;
  }
  if (const int code = command.Prepare({}, {{"-o", options.output}}); code != kExitOk) return code;
  // The output is made before anything is sent, so that a place that cannot
  // be written is known first; it is written only once the read has passed.
  AtomicFile output;
  if (!toStandardOutput && !output.Open(options.output)) {
    command.command().row().reason = CannotWrite(options.output, output.error());
    command.command().Say(command.command().row().reason);
    // Returns through Record rather than Finish, since no job has run yet.
    return command.command().Record(kExitCantCreate);
  }
  const Result<ReadBack> back = command.job().Read(options.device);
  if (!back) return command.Refused(back.refusal());
  const DeviceEntry& device = *back->device;
  command.command().row().usercode = UsercodeOfMap(device, back->map);
  // An empty optional means no JED text could be made; it is reported below as a write failure.
  const std::optional<std::string> jed = ReadBackJedText(device, back->map);
  if (jed && toStandardOutput) {
    if (const int code = WriteToStandardOutput(command, *jed); code != kExitOk) return code;
  } else if (!jed || !output.Write(*jed) || !output.Commit()) {
    command.command().Say(CannotWrite(toStandardOutput ? Tr("standard output") : options.output, output.error()));
    return command.Finish(kExitCantCreate);
  }
  // With the fuse map on standard output, every message goes to standard error.
  (toStandardOutput ? context.err : context.out)
      << Format(Tr("read: the %s's %zu fuses written to %s\n"), std::string(device.name).c_str(), device.fuseCount,
                toStandardOutput ? Tr("standard output") : options.output.c_str());
  return command.Finish(kExitOk);
}

int RunVerify(const DeviceOptions& options, Context& context) {
  DeviceCommand command("verify", options, context);
  if (const int code = command.Prepare({options.file}, {}); code != kExitOk) return code;
  const bool fromStandardInput = options.file == "-";
  // Standard input may keep the command waiting for ever (a terminal); a
  // signal must still end it.
  Result<FuseMap> read = ReadProgrammableJed(fromStandardInput ? "/dev/stdin" : options.file,
                                             fromStandardInput ? context.signals.fd() : -1);
  if (!read) {
    // A failed read while a stop is requested counts as interrupted; nothing has reached the
    // device yet.
    if (context.stopToken().StopRequested())
      return command.Finish(kExitInterrupted, Tr(": nothing was sent to the device"));
    LogRow& row = command.command().row();
    row.reason = (fromStandardInput ? std::string(Tr("standard input")) : options.file) + ": " + read.refusal().text;
    command.command().Say(row.reason);
    return command.Finish(ExitCodeOf(read.refusal()));
  }
  const FuseMap& file = *read;
  // The file's details are filled in only when a log is being written.
  if (command.command().log() != nullptr) {
    // Standard input has been read: its digest is not known.
    FillFile(fromStandardInput ? std::string() : options.file, file, command.command().row());
    command.command().row().file = options.file;
  }
  const Result<Comparison> comparison = command.job().Verify(file);
  if (!comparison) return command.Refused(comparison.refusal());
  command.command().row().usercode = UsercodeOfMap(*comparison->device, comparison->read);
  const std::vector<std::size_t>& differing = comparison->differing;
  if (!differing.empty()) {
    // For example, 3 differing fuses give the reason "verify: 3 fuses differ" through the plural
    // form.
    command.command().row().reason =
        Format(TrN("verify: %zu fuse differs", "verify: %zu fuses differ", differing.size()), differing.size());
  }
  // The comparison is printed whether or not fuses differ; the exit code tells the two apart.
  context.out << DescribeComparison(*comparison, file);
  return command.Finish(differing.empty() ? kExitOk : kExitFailure);
}

int ShowBlankCheck(DeviceCommand& command, Context& context, const Result<BlankVerdict>& verdict) {
  if (!verdict) return command.Refused(verdict.refusal());
  if (!verdict->blank) command.command().row().reason = Tr("not blank");
  if (verdict->blank) {
    context.out << Format(Tr("blank-check: the %s is blank\n"), std::string(verdict->device->name).c_str());
    return command.Finish(kExitOk);
  }
  // A not-blank verdict with no programmed fuses counted gets the line without a number.
  if (verdict->programmed > 0) {
    context.out << Format(TrN("blank-check: not blank: %zu fuse programmed\n",
                              "blank-check: not blank: %zu fuses programmed\n", verdict->programmed),
                          verdict->programmed);
  } else {
    context.out << Tr("blank-check: not blank\n");
  }
  return command.Finish(kExitFailure);
}

int RunBlankCheck(const DeviceOptions& options, Context& context) {
  DeviceCommand command("blank-check", options, context);
  if (const int code = command.Prepare({}, {}); code != kExitOk) return code;
  return ShowBlankCheck(command, context, command.job().BlankCheck(options.device));
}

int RunErase(const DeviceOptions& options, Context& context) {
  DeviceCommand command("erase", options, context);
  if (const int code = command.Prepare({}, {}); code != kExitOk) return code;
  // The callback prints the erased line. The verdict that follows, shown as blank-check shows its
  // own, decides the exit code.
  const Result<BlankVerdict> verdict = command.job().Erase(options.device, [&context](const DeviceEntry& device) {
    context.out << Format(Tr("erase: the %s is erased\n"), std::string(device.name).c_str());
  });
  return ShowBlankCheck(command, context, verdict);
}

// The command on every cable at once: `read -o` and `verify` numbered or
// shared as the cables' files are; standard input and output serve one cable only.
int RunOnSeveral(const char* name, int (*body)(const DeviceOptions&, Context&), const DeviceOptions& options,
                 Context& context) {
  for (const auto& [option, path] :
       {std::pair<const char*, std::string>{"-o", options.output}, {"FILE", options.file}}) {
    // Refuses - for either option, and an -o that names standard output in another way. The test
    // on option[0] limits IsStandardOutput to -o, so FILE is refused only when it is -.
    if (path == "-" || (!path.empty() && IsStandardOutput(path) && option[0] == '-')) {
      context.err << "marvolt-cli " << name << ": "
                  << Format(Tr("%s -: standard input and output serve one cable, not several"), option) << "\n";
      return kExitUsage;
    }
  }
  // Checked once here, so a missing -o is reported once rather than once per cable.
  if (body == RunRead && options.output.empty()) {
    context.err << "marvolt-cli " << name << ": " << Tr("-o OUT.jed is required: where the fuses go") << "\n";
    return kExitUsage;
  }
  std::vector<std::string> specs;
  if (const int code = ListSeveralCables(name, options.cable, context, specs); code != kExitOk) return code;
  return RunOnSeveralCables(
      name, options.cable, specs, context,
      [&](std::size_t number, const CableCommandOptions& cable, Context& own) {
        DeviceOptions one = options;
        one.cable = cable;
        // Each cable's -o gets its own numbered path, while FILE is shared as it stands.
        if (!one.output.empty()) one.output = NumberedPath(one.output, number);
        return body(one, own);
      },
      true);
}

void AddDeviceCommand(CLI::App& app, Context& context, const char* name, const char* description,
                      int (*body)(const DeviceOptions&, Context&), bool withDevice,
                      const std::function<void(CLI::App&, DeviceOptions&)>& more = {}) {
  auto options = std::make_shared<DeviceOptions>();
  CLI::App* command = app.add_subcommand(name, description);
  if (more) more(*command, *options);
  command->add_flag("--verbose", options->cable.verbose,
                    Tr("Show the open's and the engine's diagnostics on standard output"));
  // detect shows every position: it takes only the IR lengths.
  AddCableOptions(*command, options->cable, Tr("1 MHz and few USB round trips, instead of the scripts' 500 kHz"),
                  body == RunDetect ? ChainOptions::IrLengthsOnly : ChainOptions::PositionAndIrLengths,
                  CableCount::Several);
  AddLogOption(*command, options->cable);
  if (withDevice) {
    command->add_option("--device", options->device,
                        Tr("The device this must be (one of the ten); a different one is refused before anything "
                           "else is sent"));
  }
  command->callback([options, &context, body, name] {
    Finish([&] {
      // OneCable decides between a single run and one run per listed cable.
      if (!OneCable(options->cable)) return RunOnSeveral(name, body, *options, context);
      return body(*options, context);
    });
  });
}

}  // namespace

void RegisterDeviceCommands(CLI::App& app, Context& context) {
  AddDeviceCommand(app, context, "detect", Tr("Show the devices of the JTAG chain"), RunDetect, false,
                   [](CLI::App& command, DeviceOptions& options) {
                     command
                         .add_option("--repeat", options.repeat,
                                     Tr("N: read the chain N times (0: until Ctrl-C), each time with a pseudo-random "
                                        "pattern through every device in BYPASS; ends with the rounds and the errors "
                                        "counted, 2 on any error"))
                         ->check(CLI::Validator(
                             [](const std::string& text) {
                               // Accepts only a non-empty run of digits, so a sign or a blank
                               // value is refused; an empty string is CLI11's sign of a valid
                               // value.
                               return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                                          ? std::string()
                                          : std::string(Tr("takes a number of rounds from 0 (0: until Ctrl-C)"));
                             },
                             ""));
                   });
  AddDeviceCommand(app, context, "read", Tr("Read every fuse of the device into a JED file"), RunRead, true,
                   [](CLI::App& command, DeviceOptions& options) {
                     command.add_option("-o,--output", options.output,
                                        Tr("The JED file to write (OUT.jed; - for standard output)"));
                   });
  AddDeviceCommand(
      app, context, "verify", Tr("Compare every fuse of the device with a JED file"), RunVerify, false,
      [](CLI::App& command, DeviceOptions& options) {
        command.add_option("FILE", options.file, Tr("The JED file (FILE.jed; - for standard input)"))->required();
      });
  AddDeviceCommand(app, context, "erase", Tr("Erase the device, then check that it is blank"), RunErase, true);
  AddDeviceCommand(app, context, "blank-check", Tr("Check that the device is blank"), RunBlankCheck, false);
}

}  // namespace marvolt::cli
