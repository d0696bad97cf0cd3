#include "cli/cmd_device.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <memory>

#include "cli/cable_command.h"
#include "cli/progress_bar.h"
#include "control/convert.h"
#include "control/detect.h"
#include "control/device_ops.h"
#include "control/stop_report.h"
#include "control/target.h"
#include "control/exit_codes.h"
#include "util/atomic_file.h"
#include "util/fd_stream.h"
#include "util/file_identity.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

constexpr const char* kNoCable = kNoCableHelp;
constexpr std::size_t kMaxDifferencesShown = 10;

struct DeviceOptions {
  CableCommandOptions cable;
  std::string device;  // --device
  std::string output;  // read -o
  std::string file;    // verify FILE
};

// Why the cable did not open: a port whose MPSSE stays silent is there all
// the same, and is no missing cable.
std::string CableNotOpened(const JtagCable& engine) {
  if (engine.open_failure() == JtagCable::OpenFailure::NoSync) {
    return Tr("an FTDI cable was found, but its MPSSE did not answer the synchronisation");
  }
  return Tr(kNoCable);
}

// The engine's lines go to `log` with --verbose, and are kept to be shown
// on standard error when the command fails otherwise.
class CommandDiagnostics final : public DiagnosticSink {
 public:
  CommandDiagnostics(bool verbose, std::ostream& log, Context& context)
      : verbose_(verbose), log_(log), context_(context) {}
  void ShowKept() {
    if (!kept_.empty()) context_.err << kept_ << (kept_.back() == '\n' ? "" : "\n");
    kept_.clear();
  }

 protected:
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

// One device command from its checks to its exit code.
class DeviceCommand {
 public:
  DeviceCommand(const char* name, const DeviceOptions& options, Context& context)
      : name_(name),
        options_(options),
        context_(context),
        diagnostics_(options.cable.verbose, options.output == "-" ? context.err : context.out, context),
        bar_(context.err, clock_),
        sink_(diagnostics_, bar_),
        command_(name, options.cable, context) {}

  // Checks and set-up; 0 or the exit code. `device` is the device the command
  // needs (a file's or --device's), which the target must be.
  int Prepare(std::initializer_list<std::string> inputs, std::initializer_list<std::pair<const char*, std::string>> outputs) {
    if (!options_.device.empty()) {
      if (const std::optional<std::string> unknown = UnknownDevice(options_.device)) {
        command_.Say("--device: " + *unknown);
        return kExitUsage;
      }
    }
    return command_.Prepare(sink_, inputs, outputs);
  }

  // Opens the cable and chooses the device; 0 or the exit code.
  int Open(const std::string& deviceName) {
    JtagCable& engine = command_.run().engine();
    if (!engine.open_cable()) {
      if (options_.cable.verbose) diagnostics_.ShowKept();
      command_.Say(CableNotOpened(engine));
      return kExitNoCable;
    }
    TargetRequest request;
    request.position = options_.cable.position;
    request.irLengths = command_.runOptions().irLengths;
    request.deviceName = deviceName.empty() ? options_.device : deviceName;
    target_ = ChooseTarget(engine, request);
    if (target_.position == 0) {
      command_.Say(target_.error);
      return target_.exitCode;
    }
    operations_ = std::make_unique<DeviceOperations>(engine, *target_.device, &context_.signals, options_.cable.fast);
    if (context_.terminal) {
      operations_->SetProgress([this](std::uint64_t done, std::uint64_t total) { bar_.update(done, total); });
    }
    return kExitOk;
  }

  // The end of every path after the cable was set up.
  // `stopped`: what a stop request left the device as, after "interrupted".
  int Finish(int code, std::string_view stopped = {}) {
    bar_.clear();
    JtagCable& engine = command_.run().engine();
    if (engine.is_open()) {
      static_cast<void>(engine.flush());
      engine.close_cable();
    }
    // Without a cable the open's lines say nothing the one line does not.
    if (code != kExitOk && code != kExitInterrupted && code != kExitNoCable) diagnostics_.ShowKept();
    OstreamSink figures(context_.err);
    return command_.Finish(code, figures, stopped);
  }

  // The exit code of an operation that did not come to its end.
  int Refused(const OpResult& result) {
    if (result.outcome == OpOutcome::Interrupted) return Finish(kExitInterrupted, result.message);
    command_.Say(result.message);
    return Finish(kExitFailure);
  }

  DeviceOperations& operations() { return *operations_; }
  const DeviceEntry& device() const { return *target_.device; }
  const Target& target() const { return target_; }
  CableCommand& command() { return command_; }
  CableRun& run() { return command_.run(); }
  Context& context() { return context_; }

 private:
  const char* name_;
  const DeviceOptions& options_;
  Context& context_;
  CommandDiagnostics diagnostics_;
  SteadyClock clock_;
  ProgressBar bar_;
  ClearingSink sink_;
  CableCommand command_;
  Target target_;
  std::unique_ptr<DeviceOperations> operations_;
};

int RunDetect(const DeviceOptions& options, Context& context) {
  DeviceCommand command("detect", options, context);
  if (const int code = command.Prepare({}, {}); code != kExitOk) return code;
  JtagCable& engine = command.run().engine();
  if (!engine.open_cable()) {
    command.command().Say(CableNotOpened(engine));
    return command.Finish(kExitNoCable);
  }
  const Detection detection = Detect(engine, command.command().runOptions().irLengths);
  if (detection.chain.state != Chain::State::Ok) {
    command.command().Say(DescribeBrokenChain(detection.chain));
    return command.Finish(kExitFailure);
  }
  if (!detection.irLengthsError.empty()) {
    command.command().Say(detection.irLengthsError);
    return command.Finish(kExitUsage);
  }
  // Only the chain was read: a stop request before the answer is shown ends it.
  if (context.signals.StopRequested()) {
    return command.Finish(kExitInterrupted, Tr(": the chain is not shown; no device was changed"));
  }
  context.out << FormatDetection(detection);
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
  if (standardOutput) return kExitOk;
  // A reader that went away counts as SIGINT.
  if (standardOutput.error() == std::errc::broken_pipe) context.signals.Request(SIGINT);
  if (standardOutput.woken() || context.signals.StopRequested()) {
    return command.Finish(kExitInterrupted, Tr(": the fuse map on standard output is incomplete"));
  }
  command.command().Say(CannotWrite(Tr("standard output"), standardOutput.error()));
  return command.Finish(kExitCantCreate);
}

int RunRead(const DeviceOptions& given, Context& context) {
  DeviceOptions options = given;
  // /dev/stdout and the like are standard output: written as "-" is.
  if (!options.output.empty() && IsStandardOutput(options.output)) options.output = "-";
  const bool toStandardOutput = options.output == "-";
  DeviceCommand command("read", options, context);
  if (options.output.empty()) {
    command.command().Say(Tr("-o OUT.jed is required: where the fuses go"));
    return kExitUsage;
  }
  if (const int code = command.Prepare({}, {{"-o", options.output}}); code != kExitOk) return code;
  // The output is made before anything is sent, so that a place that cannot
  // be written is known first; it is written only once the read has passed.
  AtomicFile output;
  if (!toStandardOutput && !output.Open(options.output)) {
    command.command().Say(CannotWrite(options.output, output.error()));
    return kExitCantCreate;
  }
  if (const int code = command.Open(""); code != kExitOk) return command.Finish(code);
  FuseMap map;
  const OpResult result = command.operations().Read(map);
  if (result.outcome != OpOutcome::Done) return command.Refused(result);
  const std::optional<std::string> jed = ReadBackJedText(command.device(), map);
  if (jed && toStandardOutput) {
    if (const int code = WriteToStandardOutput(command, *jed); code != kExitOk) return code;
  } else if (!jed || !output.Write(*jed) || !output.Commit()) {
    command.command().Say(CannotWrite(toStandardOutput ? Tr("standard output") : options.output, output.error()));
    return command.Finish(kExitCantCreate);
  }
  // With the fuse map on standard output, every message goes to standard error.
  (toStandardOutput ? context.err : context.out)
      << Format(Tr("read: the %s's %zu fuses written to %s\n"), std::string(command.device().name).c_str(),
                command.device().fuseCount, toStandardOutput ? Tr("standard output") : options.output.c_str());
  return command.Finish(kExitOk);
}

int RunVerify(const DeviceOptions& options, Context& context) {
  DeviceCommand command("verify", options, context);
  if (const int code = command.Prepare({options.file}, {}); code != kExitOk) return code;
  const bool fromStandardInput = options.file == "-";
  FuseMap file;
  std::string reason;
  // Standard input may keep the command waiting for ever (a terminal); a
  // signal must still end it.
  if (!ReadProgrammableJed(fromStandardInput ? "/dev/stdin" : options.file, file, reason,
                           fromStandardInput ? context.signals.fd() : -1)) {
    if (context.signals.StopRequested()) return command.Finish(kExitInterrupted, Tr(": nothing was sent to the device"));
    command.command().Say((fromStandardInput ? std::string(Tr("standard input")) : options.file) + ": " + reason);
    return command.Finish(kExitBadInput);
  }
  if (const int code = command.Open(file.deviceName); code != kExitOk) return command.Finish(code);
  const DeviceEntry& device = command.device();
  FuseMap read;
  const OpResult result = command.operations().Read(read);
  if (result.outcome != OpOutcome::Done) return command.Refused(result);
  const std::vector<std::size_t> differing = DifferingFuses(device, read, file);
  if (differing.empty()) {
    context.out << Format(Tr("verify: all %zu fuses match\n"), device.fuseCount);
    return command.Finish(kExitOk);
  }
  context.out << Format(TrN("verify: %zu fuse differs\n", "verify: %zu fuses differ\n", differing.size()),
                        differing.size());
  for (std::size_t i = 0; i < differing.size() && i < kMaxDifferencesShown; ++i) {
    const std::size_t fuse = differing[i];
    context.out << Format(Tr("%s: device %d, file %d\n"), DescribeFuse(device, fuse).c_str(),
                          static_cast<int>(read.fuses[fuse]), static_cast<int>(file.fuses[fuse]));
  }
  return command.Finish(kExitFailure);
}

// `erased`: after erase's own erase, which a stop request leaves standing.
int BlankCheckOn(DeviceCommand& command, Context& context, bool erased = false) {
  bool blank = false;
  std::size_t programmed = 0;
  OpResult result = command.operations().BlankCheck(blank, programmed);
  if (erased && result.outcome == OpOutcome::Interrupted) {
    result.message = result.inIsp ? Tr(": the device is erased, but its blank check was stopped part way and it "
                                       "stays in ISP mode")
                                  : Tr(": the device is erased and not in ISP mode; its blank check did not run");
  }
  if (result.outcome != OpOutcome::Done) return command.Refused(result);
  if (blank) {
    context.out << Format(Tr("blank-check: the %s is blank\n"), std::string(command.device().name).c_str());
    return command.Finish(kExitOk);
  }
  if (programmed > 0) {
    context.out << Format(TrN("blank-check: not blank: %zu fuse programmed\n",
                              "blank-check: not blank: %zu fuses programmed\n", programmed),
                          programmed);
  } else {
    context.out << Tr("blank-check: not blank\n");
  }
  return command.Finish(kExitFailure);
}

int RunBlankCheck(const DeviceOptions& options, Context& context) {
  DeviceCommand command("blank-check", options, context);
  if (const int code = command.Prepare({}, {}); code != kExitOk) return code;
  if (const int code = command.Open(""); code != kExitOk) return command.Finish(code);
  return BlankCheckOn(command, context);
}

int RunErase(const DeviceOptions& options, Context& context) {
  DeviceCommand command("erase", options, context);
  if (const int code = command.Prepare({}, {}); code != kExitOk) return code;
  if (const int code = command.Open(""); code != kExitOk) return command.Finish(code);
  CableRun& run = command.run();
  static_cast<void>(run.engine().flush());
  run.engine().close_cable();
  // The erase section of the device's own programming script, as generated:
  // its IDCODE check, ISP mode, the bulk erase with its status checks.
  ScriptOptions scriptOptions;
  scriptOptions.fast = options.cable.fast;
  const PlayResult played = PlayErase(run, command.device(), scriptOptions);
  if (played == PlayResult::Interrupted) {
    return command.Finish(kExitInterrupted,
                          DescribeStop(run.player().reach(), run.player().stopped_line(), StoppedJob::Erase));
  }
  if (played != PlayResult::Success) {
    if (EraseWasRefused(run, command.target())) {
      command.command().Say(Tr("the device is write-protected: it cannot be erased"));
    } else {
      command.command().Say(Tr("the erase failed"));
    }
    return command.Finish(ExitCodeOf(played));
  }
  context.out << Format(Tr("erase: the %s is erased\n"), std::string(command.device().name).c_str());
  if (!run.engine().open_cable()) {
    command.command().Say(Tr(kNoCable));
    return command.Finish(kExitNoCable);
  }
  return BlankCheckOn(command, context, true);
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
                  body == RunDetect ? ChainOptions::IrLengthsOnly : ChainOptions::PositionAndIrLengths);
  if (withDevice) {
    command->add_option("--device", options->device,
                        Tr("The device this must be (one of the ten); a different one is refused before anything "
                           "else is sent"));
  }
  command->callback([options, &context, body] { Finish([&] { return body(*options, context); }); });
}

}  // namespace

void RegisterDeviceCommands(CLI::App& app, Context& context) {
  AddDeviceCommand(app, context, "detect", Tr("Show the devices of the JTAG chain"), RunDetect, false);
  AddDeviceCommand(app, context, "read", Tr("Read every fuse of the device into a JED file"), RunRead, true,
                   [](CLI::App& command, DeviceOptions& options) {
                     command.add_option("-o,--output", options.output,
                                        Tr("The JED file to write (OUT.jed; - for standard output)"));
                   });
  AddDeviceCommand(app, context, "verify", Tr("Compare every fuse of the device with a JED file"), RunVerify, false,
                   [](CLI::App& command, DeviceOptions& options) {
                     command.add_option("FILE", options.file, Tr("The JED file (FILE.jed; - for standard input)"))->required();
                   });
  AddDeviceCommand(app, context, "erase", Tr("Erase the device, then check that it is blank"), RunErase, true);
  AddDeviceCommand(app, context, "blank-check", Tr("Check that the device is blank"), RunBlankCheck, false);
}

}  // namespace marvolt::cli
