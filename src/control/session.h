// Everything that lives as long as the program: the cable chosen at start,
// the engine and the player over it (whose state carries over from run to
// run), and the open and run flows with the opened file and the message log.
// The window and the command line each make one; tests make fresh ones.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "control/cable_factory.h"
#include "control/programming_flows.h"
#include "jtag/jtag_cable.h"
#include "svf/svf_player.h"
#include "util/diag.h"

namespace marvolt {

class Session final : public Flows {
 public:
  // `sink` receives every diagnostic line (reader, writer, player, engine)
  // and must outlive the session.
  Session(std::unique_ptr<Cable> cable, DiagnosticSink& sink);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  struct Made {
    std::unique_ptr<Session> session;  // null when the spec is refused
    std::string error;                 // why, for the user
  };
  // The cable is chosen once, from a spec such as "ftdi" or "sim:XC9572XL".
  static Made Create(std::string_view cableSpec, DiagnosticSink& sink);

  void OpenFile(FlowView& view) override { flows_.OpenFile(view); }
  void RunScript(FlowView& view) override { flows_.RunScript(view); }
  void RefreshLog(FlowView& view) override { flows_.RefreshLog(view); }

  // Bytes of the script played so far and its size, during a run.
  void SetProgressCallback(SvfPlayer::ProgressCallback callback) {
    player_.set_progress_callback(std::move(callback));
  }

  const ProgrammingFlows& flows() const { return flows_; }
  Cable& cable() { return *cable_; }

 private:
  // The player as the flows see it. On the virtual cable a run also fails
  // when the virtual hardware recorded an error that no TDO check shows.
  class Player final : public ScriptPlayer {
   public:
    Player(SvfPlayer& player, Cable& cable, DiagnosticSink& sink) : player_(player), cable_(cable), sink_(sink) {}
    PlayResult PlayScript(std::istream& script) override;

   private:
    SvfPlayer& player_;
    Cable& cable_;
    DiagnosticSink& sink_;
  };

  std::unique_ptr<Cable> cable_;
  JtagCable engine_;
  SvfPlayer player_;
  Player adapter_;
  ProgrammingFlows flows_;
};

}  // namespace marvolt
