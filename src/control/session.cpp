#include "control/session.h"

namespace marvolt {

Session::Session(std::unique_ptr<CableRun> run, DiagnosticSink& sink, StopToken* stop)
    : owned_(std::move(run)), run_(*owned_), player_(run_), flows_(player_, sink, clock_, stop) {}

Session::Session(CableRun& run, DiagnosticSink& sink, StopToken* stop)
    : run_(run), player_(run_), flows_(player_, sink, clock_, stop) {}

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
