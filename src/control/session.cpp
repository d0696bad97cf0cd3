#include "control/session.h"

namespace marvolt {

Session::Session(std::unique_ptr<CableRun> run, DiagnosticSink& sink, StopToken* stop)
    : owned_(std::move(run)), run_(owned_.get()), player_(*this), flows_(player_, sink, clock_, stop) {}

Session::Session(CableRun& run, DiagnosticSink& sink, StopToken* stop)
    : run_(&run), player_(*this), flows_(player_, sink, clock_, stop) {}

void Session::SetProgressCallback(SvfPlayer::ProgressCallback callback) {
  progress_ = std::move(callback);
  run_->player().set_progress_callback(progress_);
}

void Session::ReplaceRun(std::unique_ptr<CableRun> run) {
  run_->player().set_progress_callback(nullptr);
  owned_ = std::move(run);
  run_ = owned_.get();
  run_->player().set_progress_callback(progress_);
}

Session::Made Session::Create(const RunOptions& options, DiagnosticSink& sink, StopToken* stop) {
  CableRun::Made made = CableRun::Create(options, sink, stop);
  if (!made.run) return {nullptr, std::move(made.error), made.exitCode};
  return {std::make_unique<Session>(std::move(made.run), sink, stop), {}, 0};
}

Session::Made Session::Create(std::string_view cableSpec, DiagnosticSink& sink, StopToken* stop) {
  RunOptions options;
  options.cable = std::string(cableSpec);
  return Create(options, sink, stop);
}

}  // namespace marvolt
