// The one place that wires a run: the cable a spec names (with its trace),
// the engine over it, the player over the engine, and on the virtual cable
// the verdict of the virtual hardware. Every command that talks to a cable,
// the window and the program flow use it.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "control/cable_factory.h"
#include "control/exit_codes.h"
#include "jtag/jtag_cable.h"
#include "svf/svf_player.h"
#include "svfgen/device_catalogue.h"
#include "util/atomic_file.h"
#include "util/diag.h"
#include "util/stop_token.h"

namespace marvolt {

struct RunOptions {
  std::string cable = "ftdi";
  bool fast = false;               // fewer USB round trips (the engine's half of fast mode)
  std::filesystem::path trace;     // empty: no trace
  // The device of a chain a script is played at: a position from 1, "auto",
  // or empty to play the script as it stands (a chain of one device).
  std::string position;
  std::vector<unsigned> irLengths;  // --ir-lengths, one per position
};

class CableRun {
 public:
  struct Made {
    std::unique_ptr<CableRun> run;  // null when refused
    std::string error;              // why, for the user
    int exitCode = 0;               // 64 for a bad spec, 73 for a trace that cannot be created
  };
  // `sink` receives every diagnostic and must outlive the run; so must `stop`
  // (which may be null).
  static Made Create(const RunOptions& options, DiagnosticSink& sink, StopToken* stop);

  CableRun(std::unique_ptr<Cable> cable, AtomicFileStream* trace, DiagnosticSink& sink, StopToken* stop,
           RunOptions options = {});
  CableRun(const CableRun&) = delete;
  CableRun& operator=(const CableRun&) = delete;

  // Plays a script over the cable. On the virtual cable a run the player
  // passed still fails when the virtual hardware recorded an error during it.
  // With a position the chain is read first and the script played at that
  // device; `device` is the device a JED file names, which "auto" looks for
  // (null for a script: then the only device of the ten on the chain).
  [[nodiscard]] PlayResult Play(std::istream& script, const DeviceEntry* device = nullptr);
  // The virtual cable's verdict on work done since `errorsBefore` (see
  // RecordedErrors); `result` passes through on a real cable.
  [[nodiscard]] PlayResult Verdict(PlayResult result, std::uint64_t errorsBefore);
  std::uint64_t RecordedErrors() const;

  const RunOptions& options() const { return options_; }
  Cable& cable() { return *cable_; }
  JtagCable& engine() { return engine_; }
  SvfPlayer& player() { return player_; }
  DiagnosticSink& sink() { return sink_; }
  StopToken* stop() { return stop_; }
  bool stop_requested() { return stop_ != nullptr && stop_->StopRequested(); }

  // Makes the trace written so far the trace file, complete up to where the
  // run stopped; false, with the reason, when it could not be written.
  [[nodiscard]] bool FinishTrace(std::string& error);

 private:
  // Reads the chain and sets the padding for the position asked for; the
  // result to end the run with when that is refused.
  std::optional<PlayResult> PlaceScript(std::istream& script, const DeviceEntry* device);

  std::unique_ptr<AtomicFileStream> trace_;
  bool trace_finished_ = false;
  std::unique_ptr<Cable> cable_;
  RunOptions options_;
  DiagnosticSink& sink_;
  StopToken* stop_;
  JtagCable engine_;
  SvfPlayer player_;
};

}  // namespace marvolt
