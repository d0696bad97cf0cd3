#include "control/session.h"

namespace marvolt {

Session::Session(std::unique_ptr<Cable> cable, DiagnosticSink& sink)
    : cable_(std::move(cable)),
      engine_(cable_->port(), *cable_->clock, sink),
      player_(engine_, sink),
      adapter_(player_, *cable_, sink),
      flows_(adapter_, sink) {}

PlayResult Session::Player::PlayScript(std::istream& script) {
  if (!cable_.sim) return player_.play_script(script);
  const std::uint64_t errorsBefore = cable_.sim->RecordedErrors();
  return cable_.sim->Verdict(player_.play_script(script), sink_, errorsBefore);
}

Session::Made Session::Create(std::string_view cableSpec, DiagnosticSink& sink) {
  CableOrError made = MakeCable(cableSpec, nullptr);
  if (!made.cable) return {nullptr, std::move(made.error)};
  return {std::make_unique<Session>(std::move(made.cable), sink), {}};
}

}  // namespace marvolt
