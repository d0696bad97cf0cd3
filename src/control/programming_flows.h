// The open and run flows over the state they share: the opened file, its
// title, the script staged from it and the message log. They live as long as
// the session, so the log and the opened file carry over from one action to
// the next.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "control/cable_run.h"
#include "control/flows.h"
#include "control/staging.h"
#include "jtag/play_result.h"
#include "svfgen/script_generator.h"
#include "util/clock.h"
#include "util/diag.h"
#include "util/result.h"
#include "util/stop_token.h"

namespace marvolt {

// What a run of the staged script is for.
struct ScriptJob {
  std::string deviceName;    // the device of the JED file the script was made from (empty for an SVF file)
  bool readProtect = false;  // the script sets read protection, which the run confirms
  bool xsvf = false;         // an XSVF file, not an SVF script
  // A script's: the device its IDCODE check is for, and that check.
  std::string scriptDevice;
  std::optional<IdcodeCheck> idcodeCheck;
};

// The player's result; a script that passed but left the device readable
// has failed.
struct ScriptOutcome {
  PlayResult result = PlayResult::Failure;
  ReadProtection readProtection = ReadProtection::NotChecked;
  std::string failureLines;  // why a failed run stopped, one or more LF-ended lines
};

// Plays one script over the cable; the session hands the flows its player.
class ScriptPlayer {
 public:
  virtual ~ScriptPlayer() = default;
  [[nodiscard]] virtual ScriptOutcome PlayScript(std::istream& script, const ScriptJob& job) = 0;
};

// What the last confirmed open came to.
enum class OpenOutcome {
  Staged,       // a script is staged and the run button enabled
  Refused,      // the file cannot be used (or names no staged script)
  OtherKind,    // neither .jed nor .svf: nothing staged
  WriteFailed,  // the staged script could not be written
  Held,         // another run holds the title, and the view gave up
  Interrupted,  // the wait for another run was stopped
};

// The kind of refusal of an open that staged nothing: the one place that
// maps them.
RefusalKind RefusalKindOf(OpenOutcome outcome);

class ProgrammingFlows final : public Flows {
 public:
  // `sink` receives the diagnostics of the JED reader and the staging;
  // `clock` paces the wait for a title another run holds; `stop` (may be
  // null) ends that wait.
  ProgrammingFlows(ScriptPlayer& player, DiagnosticSink& sink, Clock& clock, StopToken* stop)
      : player_(player), sink_(sink), clock_(clock), stop_(stop) {}

  void OpenFile(FlowView& view) override;
  void RunScript(FlowView& view) override;
  void RefreshLog(FlowView& view) override;
  // OpenFile, and what it came to: done when a script is staged, otherwise
  // refused with the kind of the open and why in one line (empty when only
  // given up; after "interrupted" when interrupted).
  Outcome Open(FlowView& view);
  // RunScript, and the player's result (a failure when nothing was played).
  PlayResult Run(FlowView& view);
  // What the last open came to, as Open tells it.
  Outcome lastOpenOutcome() const;

  // How generated scripts are written (fast, without read protection, with
  // a verify pass); for JED files opened from now on.
  void SetScriptOptions(const ScriptOptions& options) { scriptOptions_ = options; }
  const ScriptOptions& scriptOptions() const { return scriptOptions_; }
  // The USERCODE stamped into the fuse map of every JED file opened from
  // now on, before its script is written; none leaves the file's own.
  void SetUsercode(std::optional<std::uint32_t> usercode) { usercode_ = usercode; }
  // Whether a failed run's reason lines follow the failure text in the log
  // (the window's only way to see them); a face that prints them elsewhere
  // turns this off.
  void SetReasonsInLog(bool shown) { reasonsInLog_ = shown; }
  // Adds each non-empty line of `lines` to the message log: what a device
  // operation of the window came to.
  void AppendToLog(std::string_view lines) { AppendLines(lines); }
  // Lets go of the staged script and its lock (after a one-shot run).
  void ReleaseStaged() { staged_.reset(); }
  // Plays from now on the script `other` staged, as if this had opened the
  // same file: several cables run one staged script at once, its title
  // locked once. `other` keeps it staged until these runs are over.
  void UseStaged(const ProgrammingFlows& other);

  const std::string& openedPath() const { return openedPath_; }
  const std::string& openedTitle() const { return openedTitle_; }
  const std::string& messageLog() const { return messageLog_; }
  std::optional<OpenOutcome> lastOpen() const { return lastOpen_; }
  // The player's result of the last run that reached the player.
  std::optional<PlayResult> lastPlayResult() const { return lastPlayResult_; }
  bool staged() const { return staged_.has_value(); }
  // Of the JED file staged last: the fuse checksum of what its script
  // programs (the USERCODE stamped in), and the USERCODE the stamp replaced
  // when the file held one.
  std::optional<std::uint16_t> stagedFuseChecksum() const { return stagedFuseChecksum_; }
  std::optional<std::uint32_t> replacedUsercode() const { return replacedUsercode_; }
  const std::string& stagedDevice() const { return stagedDevice_; }
  // Of the script staged last: the device of the ten its IDCODE check is
  // for (empty when it checks none, or one of none of the ten).
  const std::string& scriptDevice() const { return scriptDevice_; }
  // The device the staged file is for, JED file or script.
  const std::string& fileDevice() const { return stagedDevice_.empty() ? scriptDevice_ : stagedDevice_; }

 private:
  void Append(std::string_view text) { messageLog_.append(text); }
  // Each non-empty line of `lines`, CR LF ended.
  void AppendLines(std::string_view lines);
  void OpenJed(FlowView& view);
  void OpenSvf(FlowView& view);
  // Why a script or XSVF file cannot be played (empty when it can), and
  // its IDCODE check into `check`.
  static std::string InspectScript(std::istream& script, bool xsvf, std::optional<IdcodeCheck>& check);
  // Refuses the script opened for `why`, which the sink and the open's error get.
  void RefuseScript(FlowView& view, std::string why);
  // `why` is kept as the open's error.
  void Refuse(FlowView& view, std::string_view message, OpenOutcome outcome, std::string why);
  // Takes the lock on the opened title, waiting if the view wants to.
  bool LockTitle(FlowView& view, StagedScript& staged);
  void WriteFailed(FlowView& view, std::string_view message, const std::error_code& error);

  ScriptPlayer& player_;
  DiagnosticSink& sink_;
  Clock& clock_;
  StopToken* stop_;
  ScriptOptions scriptOptions_;
  bool reasonsInLog_ = true;
  std::string openedPath_;
  std::string openedTitle_;
  std::string messageLog_;  // append-only, CR LF line ends
  std::optional<StagedScript> staged_;
  int borrowedScript_ = -1;         // the script another flows staged (UseStaged)
  bool stagedUnprotected_ = false;  // the staged script sets no read protection
  std::string stagedDevice_;        // the device of the JED file staged
  std::optional<IdcodeCheck> scriptCheck_;
  std::string scriptDevice_;
  std::optional<OpenOutcome> lastOpen_;
  std::optional<std::uint32_t> usercode_;
  std::optional<std::uint16_t> stagedFuseChecksum_;
  std::optional<std::uint32_t> replacedUsercode_;
  std::string openError_;  // why the last open staged nothing, in one line
  std::optional<PlayResult> lastPlayResult_;
};

}  // namespace marvolt
