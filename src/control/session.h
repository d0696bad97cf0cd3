// Everything that lives as long as the program: the cable chosen at start,
// the engine and the player over it (whose state carries over from run to
// run), and the open and run flows with the opened file and the message log.
// The window and the command line each make one; tests make fresh ones.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "control/cable_run.h"
#include "control/programming_flows.h"
#include "util/clock.h"
#include "util/diag.h"
#include "util/result.h"
#include "util/stop_token.h"

namespace marvolt {

class Session final : public Flows {
 public:
  // The cable is chosen once, from the job or from a spec such as "ftdi" or
  // "sim:XC9572XL"; the job's script options hold for every run. `sink`
  // receives every diagnostic line (reader, staging, player, engine) and
  // must outlive the session, and so must `stop` (may be null).
  static Result<std::unique_ptr<Session>> Create(const Job& job, DiagnosticSink& sink, StopToken* stop = nullptr);
  static Result<std::unique_ptr<Session>> Create(std::string_view cableSpec, DiagnosticSink& sink,
                                                 StopToken* stop = nullptr);

  Session(std::unique_ptr<CableRun> run, DiagnosticSink& sink, StopToken* stop);
  // Over a run someone else owns, which must outlive the session.
  Session(CableRun& run, DiagnosticSink& sink, StopToken* stop);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void OpenFile(FlowView& view) override { flows_.OpenFile(view); }
  void RunScript(FlowView& view) override { flows_.RunScript(view); }
  void RefreshLog(FlowView& view) override { flows_.RefreshLog(view); }

  // Bytes of the script played so far and its size, during a run.
  void SetProgressCallback(SvfPlayer::ProgressCallback callback);

  // Plays from now on over `run` (another cable, speed or position); only
  // between runs. The opened file and the log stay.
  void ReplaceRun(std::unique_ptr<CableRun> run);

  ProgrammingFlows& flows() { return flows_; }
  const ProgrammingFlows& flows() const { return flows_; }
  CableRun& run() { return *run_; }
  Cable& cable() { return run_->cable(); }

 private:
  class Player final : public ScriptPlayer {
   public:
    explicit Player(Session& session) : session_(session) {}
    ScriptOutcome PlayScript(std::istream& script, const ScriptJob& job) override {
      CableRun& run = session_.run();
      run.SetScriptCheck(FindDevice(job.scriptDevice), job.idcodeCheck);
      const PlayResult result =
          job.xsvf ? run.PlayXsvf(script) : run.Play(script, FindDevice(job.deviceName), job.readProtect);
      return {result, run.readProtection(), run.failureLines()};
    }

   private:
    Session& session_;
  };

  std::unique_ptr<CableRun> owned_;
  CableRun* run_;
  SvfPlayer::ProgressCallback progress_;
  Player player_;
  // Real time for the wait on a title another run holds, whatever the cable.
  SteadyClock clock_;
  ProgrammingFlows flows_;
};

}  // namespace marvolt
