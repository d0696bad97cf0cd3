#include "control/session.h"

namespace marvolt {

Session::Session(std::unique_ptr<Cable> cable, DiagnosticSink& sink)
    : cable_(std::move(cable)),
      engine_(cable_->port(), *cable_->clock, sink),
      player_(engine_, sink),
      adapter_(player_),
      flows_(adapter_, sink) {}

Session::Made Session::Create(std::string_view cableSpec, DiagnosticSink& sink) {
  CableOrError made = MakeCable(cableSpec, nullptr);
  if (!made.cable) return {nullptr, std::move(made.error)};
  return {std::make_unique<Session>(std::move(made.cable), sink), {}};
}

}  // namespace marvolt
