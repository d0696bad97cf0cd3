// The device operations of the window's Device menu: each runs a device job
// over the session's cable (so the window's job and its virtual hardware
// hold for them as for a run) and tells how it went as a run does: lines in
// the message log, in the words of marvolt-cli's device commands, the lamp
// and the sound. Called on the run's thread; the view does the showing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "control/detect.h"
#include "control/device_job.h"
#include "control/device_ops.h"
#include "control/flow_view.h"
#include "util/result.h"
#include "util/stop_token.h"

namespace marvolt {

class Session;

class DeviceFlows {
 public:
  explicit DeviceFlows(Session& session) : session_(session) {}

  // How far a read, verify or blank check has got.
  void SetProgress(OpProgress progress) { progress_ = std::move(progress); }

  // The chain, when it could be read.
  std::optional<Detection> Detect(FlowView& view);
  // Writes the device's fuses to `path` as a JED file.
  void Read(FlowView& view, const std::string& path);
  // Lists the fuses where the device differs from the JED file `path`.
  void Verify(FlowView& view, const std::string& path);
  // Erases the device, then checks that it is blank.
  void Erase(FlowView& view);
  void BlankCheck(FlowView& view);

  // The window's run of the file it opened, as a board is programmed.
  void Run(FlowView& view);

  // The station over the session's run and the file the window opened:
  // board after board, each programmed as the window's run programs it (the
  // lamp and the sound per board), its verdict and the counters as lines of
  // the message log, until `off` (or a signal) asks it to stop.
  void Station(FlowView& view, StopToken& off);

  // The position of the chain the window's job works on, when it names one.
  std::optional<unsigned> position() const;

  // "interrupted..." when a stop request ended the last operation, for the
  // window's last words; empty otherwise.
  const std::string& interruptedLine() const { return interruptedLine_; }

 private:
  void Begin(FlowView& view);
  // Adds `lines` to the log and shows the outcome with the lamp and the sound.
  void End(FlowView& view, bool success, std::string_view lines);
  // The refusal's line: "read: why".
  void Refused(FlowView& view, std::string_view command, const Refusal& refusal);
  void ShowBlankCheck(FlowView& view, std::string_view command, const Result<BlankVerdict>& verdict);

  Session& session_;
  OpProgress progress_;
  std::string interruptedLine_;
};

}  // namespace marvolt
