// The one place that wires a run: the cable a spec names (with its trace),
// the engine over it, the player over the engine, and on the virtual cable
// the verdict of the virtual hardware. Every command that talks to a cable,
// the window and the program flow use it.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/cable_factory.h"
#include "control/exit_codes.h"
#include "control/job.h"
#include "control/target.h"
#include "device/device_catalogue.h"
#include "jtag/jtag_cable.h"
#include "svf/svf_player.h"
#include "util/atomic_file.h"
#include "util/diag.h"
#include "util/result.h"
#include "util/stop_token.h"
#include "xsvf/xsvf_player.h"

namespace marvolt {

// What a run takes of a job: the cable, the speed, the trace and the
// device of the chain a script is played at (none: as it stands).
using RunOptions = Job;

// Whether a script that sets read protection left it in force, as the IR
// capture shows it after the script's last ISP exit.
enum class ReadProtection {
  NotChecked,  // not asked for, or the run failed before
  InForce,
  NotSet,   // the capture says the device can still be read
  Unknown,  // the capture could not be read
};

// The engine's and the player's lines go on to the run's sink, except the
// chatter of opening the cable once more after a script to look at the
// device, which would come between the script's last lines and what the
// look found.
class RunSink final : public DiagnosticSink {
 public:
  explicit RunSink(DiagnosticSink& next) : next_(next) {}
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Not even the errors: a station's polls, whose outcome speaks for them.
  void SetSilent(bool silent) { silent_ = silent; }

 protected:
  void Put(DiagKind kind, std::string_view text) override {
    if (!silent_ && (!quiet_ || kind == DiagKind::Error)) next_.Write(kind, text);
  }

 private:
  DiagnosticSink& next_;
  bool quiet_ = false;
  bool silent_ = false;
};

// Passes every line on and keeps those that say why something failed, for
// a face that shows them beside its log.
class FailureLines final : public DiagnosticSink {
 public:
  explicit FailureLines(DiagnosticSink& next) : next_(next) {}
  const std::string& text() const { return kept_; }
  void clear() { kept_.clear(); }
  // Keeps only the last line kept so far.
  void KeepLastLine() {
    const std::size_t end = kept_.find_last_not_of('\n');
    if (end == std::string::npos) {
      kept_.clear();
      return;
    }
    const std::size_t start = kept_.rfind('\n', end);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    kept_ = kept_.substr(from, end + 1 - from) + '\n';
  }

 protected:
  void Put(DiagKind kind, std::string_view text) override {
    next_.Write(kind, text);
    if (kind == DiagKind::Error) kept_.append(text);
  }

 private:
  DiagnosticSink& next_;
  std::string kept_;
};

class CableRun {
 public:
  // The cable the job names and the run over it; refused when the trace
  // cannot be created. `sink` receives every diagnostic and must outlive the
  // run; so must `stop` (which may be null).
  static Result<std::unique_ptr<CableRun>> Create(const Job& job, DiagnosticSink& sink, StopToken* stop);
  // The same over a cable made already from the job's spec.
  static Result<std::unique_ptr<CableRun>> Create(std::unique_ptr<Cable> cable, const Job& job, DiagnosticSink& sink,
                                                  StopToken* stop);

  CableRun(std::unique_ptr<Cable> cable, AtomicFileStream* trace, DiagnosticSink& sink, StopToken* stop,
           RunOptions options = {});
  CableRun(const CableRun&) = delete;
  CableRun& operator=(const CableRun&) = delete;

  // Plays a script over the cable. On the virtual cable a run the player
  // passed still fails when the virtual hardware recorded an error during it.
  // With a position the chain is read first and the script played at that
  // device; `device` is the device a JED file names, which "auto" looks for
  // (null for a script: then the only device of the ten on the chain).
  // `confirmReadProtect`: the script ends with the device's read-protect
  // pass, and a run that passed fails unless the protection is in force.
  // When a programming script of `device` fails at its IDCODE check or its
  // erase, an error line says which device answered or why it refused.
  [[nodiscard]] PlayResult Play(std::istream& script, const DeviceEntry* device = nullptr,
                                bool confirmReadProtect = false);
  // Plays an XSVF file over the cable, at the job's position as a script.
  [[nodiscard]] PlayResult PlayXsvf(std::istream& file);
  // A script or XSVF file played from now on checks for `device` with
  // `check`; when that check fails, an error line says which device
  // answered, as for a JED file's script. Null: nothing is said.
  void SetScriptCheck(const DeviceEntry* device, std::optional<IdcodeCheck> check) {
    scriptDevice_ = device;
    scriptCheck_ = check;
  }
  // What the last Play found of the read protection.
  ReadProtection readProtection() const { return readProtection_; }
  // The error lines the last Play wrote: why it stopped, and what the device
  // turned out to be (LF line ends).
  const std::string& failureLines() const { return failureLines_.text(); }
  // The script line whose check failed in the last run of a script, if one did.
  const std::optional<std::uint32_t>& failedLine() const { return failedLine_; }
  // The virtual cable's verdict on work done since `errorsBefore` (see
  // RecordedErrors); `result` passes through on a real cable.
  [[nodiscard]] PlayResult Verdict(PlayResult result, std::uint64_t errorsBefore);
  std::uint64_t RecordedErrors() const;

  // The device the last Play was placed at, when the job chose a position.
  const std::optional<Target>& placed() const { return placed_; }
  const RunOptions& options() const { return options_; }
  Cable& cable() { return *cable_; }
  JtagCable& engine() { return engine_; }
  SvfPlayer& player() { return player_; }
  XsvfPlayer& xsvfPlayer() { return xsvfPlayer_; }
  DiagnosticSink& sink() { return sink_; }
  // The engine and the players say nothing while silent.
  void SetSilent(bool silent) { runSink_.SetSilent(silent); }
  StopToken* stop() { return stop_; }
  bool stop_requested() { return stop_ != nullptr && stop_->StopRequested(); }

  // Makes the trace written so far the trace file, complete up to where the
  // run stopped; refused when it could not be written.
  Outcome FinishTrace();

 private:
  // Reads the chain and sets the padding for the position asked for; the
  // result to end the run with when that is refused.
  std::optional<PlayResult> PlaceScript(std::istream& script, const DeviceEntry* device, bool xsvf = false);
  ReadProtection CheckReadProtection(const DeviceEntry& device);
  // Says why a programming script of `device` stopped, where it can tell.
  void ExplainFailure(const DeviceEntry& device);
  // `expected` under `mask` is the IDCODE the check wanted.
  void ExplainIdcodeCheck(const DeviceEntry& device, std::uint32_t expected, std::uint32_t mask);
  // After a failed run of a script that checks for its device.
  void ExplainScriptCheck();

  std::unique_ptr<AtomicFileStream> trace_;
  bool traceFinished_ = false;
  std::unique_ptr<Cable> cable_;
  RunOptions options_;
  FailureLines failureLines_;
  std::optional<std::uint32_t> failedLine_;
  DiagnosticSink& sink_;
  StopToken* stop_;
  RunSink runSink_;
  JtagCable engine_;
  SvfPlayer player_;
  XsvfPlayer xsvfPlayer_;
  ReadProtection readProtection_ = ReadProtection::NotChecked;
  std::optional<Target> placed_;  // where the last Play was placed (with a position)
  const DeviceEntry* scriptDevice_ = nullptr;
  std::optional<IdcodeCheck> scriptCheck_;
};

}  // namespace marvolt
