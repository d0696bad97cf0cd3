// The open and run flows over the state they share: the opened file, its
// title and the message log. They live as long as the session, so the log
// and the opened file carry over from one action to the next.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "control/flows.h"
#include "svf/svf_player.h"
#include "util/diag.h"

namespace marvolt {

// Plays one script over the cable; the session hands the flows its player.
class ScriptPlayer {
 public:
  virtual ~ScriptPlayer() = default;
  virtual PlayResult PlayScript(std::istream& script) = 0;
};

class ProgrammingFlows final : public Flows {
 public:
  // `sink` receives the diagnostics of the JED reader and the script writer.
  ProgrammingFlows(ScriptPlayer& player, DiagnosticSink& sink) : player_(player), sink_(sink) {}

  void OpenFile(FlowView& view) override;
  void RunScript(FlowView& view) override;
  void RefreshLog(FlowView& view) override;

  const std::string& openedPath() const { return openedPath_; }
  const std::string& openedTitle() const { return openedTitle_; }
  const std::string& messageLog() const { return messageLog_; }
  // The player's result of the last run that reached the player.
  std::optional<PlayResult> lastPlayResult() const { return lastPlayResult_; }

 private:
  void Append(std::string_view text) { messageLog_.append(text); }
  void OpenJed(FlowView& view);
  void OpenSvf(FlowView& view);
  void Refuse(FlowView& view, std::string_view message);

  ScriptPlayer& player_;
  DiagnosticSink& sink_;
  std::string openedPath_;
  std::string openedTitle_;
  std::string messageLog_;  // append-only, CR LF line ends
  std::optional<PlayResult> lastPlayResult_;
};

}  // namespace marvolt
