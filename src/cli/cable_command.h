// What every command that talks to a cable shares: its options (--cable,
// --trace, --sim-dump, --sim-load, --fast, --max-tck, --position,
// --ir-lengths), the checks made before anything is sent, the run wired over
// the cable, and what is left to do after the work (the trace, the virtual
// cable's dump and figures, the message of a stop request).
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/support.h"
#include "control/device_job.h"
#include "control/job.h"
#include "control/production_log.h"
#include "util/clock.h"

namespace marvolt::cli {

// The job's options as the command line gives them, and --verbose.
struct CableCommandOptions : JobOptions {
  bool verbose = false;
  std::string log;                  // --log FILE.csv, or empty
  std::vector<std::string> cables;  // each --cable, where it may be given several times
};

// What a command takes of the chain: a position and the IR lengths that
// reach it, or (detect) only the IR lengths.
enum class ChainOptions { PositionAndIrLengths, IrLengthsOnly };

// Whether --cable may be given several times (into `cables`).
enum class CableCount { One, Several };

// `fastHelp` says what --fast does for this command.
void AddCableOptions(CLI::App& command, CableCommandOptions& options, const std::string& fastHelp,
                     ChainOptions chain = ChainOptions::PositionAndIrLengths, CableCount count = CableCount::One);

// The one cable of a command that takes several, into `options.cable`;
// false when several are named (or ftdi:all).
bool OneCable(CableCommandOptions& options);

// --log, for the commands that write a row per device operation.
void AddLogOption(CLI::App& command, CableCommandOptions& options);

class CableCommand {
 public:
  CableCommand(const char* name, const CableCommandOptions& options, Context& context)
      : name_(name), options_(options), context_(context) {}

  // The checks and the set-up, before anything is sent: the command's own
  // input files must be files (3), no output may be an input (64), the cable
  // spec and options must make sense (64), the log and the outputs must be
  // creatable (73), the fuse maps for the virtual cable must load. 0 when all is well,
  // otherwise the exit code after a line on standard error.
  // `outputs` pairs each output's option with its path.
  int Prepare(DiagnosticSink& sink, std::initializer_list<std::string> inputs,
              std::initializer_list<std::pair<const char*, std::string>> outputs);

  DeviceJob& job() { return *job_; }
  CableRun& run() { return job_->run(); }

  // A line on standard error: "marvolt-cli NAME: text".
  void Say(std::string_view text) const;
  // The exit code of a refusal other than a stop request, after its line;
  // the log row takes its reason.
  int Refused(const Refusal& refusal);

  // The log kept with --log (none without), and the row the command fills
  // as it learns what the row says.
  ProductionLog* log() { return log_ ? &*log_ : nullptr; }
  LogRow& row() { return row_; }
  // Real time, for the waits on locked files.
  Clock& clock() { return clock_; }
  // A row of its own for each device of a chain (detect), in place of the one row.
  void AddDeviceRow(const DetectedDevice& device, unsigned position);
  // The command ends with `code`: its rows go to the log, once. A row the
  // log does not take is shown on standard error, and a success becomes 73.
  int Record(int code);

  // After the work, with the exit code it came to: the trace and the dump
  // are written (a failure to write them turns a success into 73), the
  // virtual cable's figures go to `figures`, and a stop request ends with its
  // signal's code after "interrupted" and `stopped`. A request the work did
  // not stop at leaves `code` standing, with a line that says so. Then Record.
  int Finish(int code, DiagnosticSink& figures, std::string_view stopped);
  // A stop request is how this work ends: Finish says nothing of it.
  void ExpectStop() { stopExpected_ = true; }
  // The work writes its own rows (a station's, one per board): Record adds none.
  void KeepNoRow() { recorded_ = true; }

 private:
  const char* name_;
  CableCommandOptions options_;
  Context& context_;
  std::unique_ptr<DeviceJob> job_;
  bool stopExpected_ = false;
  SteadyClock clock_;
  std::optional<ProductionLog> log_;
  LogRow row_;
  std::vector<LogRow> deviceRows_;
  std::chrono::system_clock::time_point startedAt_;
  Clock::Duration started_{};  // on the cable's clock, as a station times its boards
  bool recorded_ = false;
  // What the log says of itself (a torn row cut off): a line on standard error.
  class LogNotes final : public DiagnosticSink {
   public:
    explicit LogNotes(const CableCommand& command) : command_(command) {}

   protected:
    void Put(DiagKind kind, std::string_view text) override;

   private:
    const CableCommand& command_;
    std::string line_;
  };
  LogNotes logNotes_{*this};
  // For one cable of several: what the summary shows of it.
  void Report(int code);
};

}  // namespace marvolt::cli
