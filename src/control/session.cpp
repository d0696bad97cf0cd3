#include "control/session.h"

namespace marvolt {

Session::Session(std::unique_ptr<CableRun> run, DiagnosticSink& sink, StopToken* stop)
    : owned_(std::move(run)), run_(owned_.get()), player_(*this), flows_(player_, sink, clock_, stop) {}

Session::Session(CableRun& run, DiagnosticSink& sink, StopToken* stop)
    : run_(&run), player_(*this), flows_(player_, sink, clock_, stop) {}

void Session::SetProgressCallback(SvfPlayer::ProgressCallback callback) {
  progress_ = std::move(callback);
  run_->player().set_progress_callback(progress_);
  run_->xsvfPlayer().set_progress_callback(progress_);
}

void Session::ReplaceRun(std::unique_ptr<CableRun> run) {
  run_->player().set_progress_callback(nullptr);
  run_->xsvfPlayer().set_progress_callback(nullptr);
  owned_ = std::move(run);
  run_ = owned_.get();
  run_->player().set_progress_callback(progress_);
  run_->xsvfPlayer().set_progress_callback(progress_);
}

Result<std::unique_ptr<Session>> Session::Create(const Job& job, DiagnosticSink& sink, StopToken* stop) {
  Result<std::unique_ptr<CableRun>> run = CableRun::Create(job, sink, stop);
  if (!run) return run.refusal();
  auto session = std::make_unique<Session>(std::move(run).value(), sink, stop);
  session->flows().SetScriptOptions(job.scriptOptions());
  return session;
}

Result<std::unique_ptr<Session>> Session::Create(std::string_view cableSpec, DiagnosticSink& sink, StopToken* stop) {
  JobOptions options;
  options.cable = std::string(cableSpec);
  Result<Job> job = ParseJob(options);
  if (!job) return job.refusal();
  return Create(*job, sink, stop);
}

}  // namespace marvolt
