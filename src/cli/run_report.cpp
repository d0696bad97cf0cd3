#include "cli/run_report.h"

#include "control/exit_codes.h"

namespace marvolt::cli {

bool SimDump::Prepare(const std::string& path, const Context& context, const char* command) {
  if (path.empty() || file_.Open(path)) return true;
  context.err << "marvolt-cli " << command << ": " << CannotWrite(path, file_.error()) << "\n";
  return false;
}

bool SimDump::Write(CableRun& run, const Context& context, const char* command) {
  if (!file_.is_open() || !run.cable().sim) return true;
  if (file_.Write(run.cable().sim->DumpJed()) && file_.Commit()) return true;
  context.err << "marvolt-cli " << command << ": " << CannotWrite(file_.target(), file_.error()) << "\n";
  return false;
}

int ExitCodeOf(PlayResult result) {
  switch (result) {
    case PlayResult::Success:
      return kExitOk;
    case PlayResult::NoCable:
      return kExitNoCable;
    case PlayResult::PaddingRefused:
      return kExitUsage;
    case PlayResult::Interrupted:
      return kExitInterrupted;
    case PlayResult::Failure:
      break;
  }
  return kExitFailure;
}

std::string StoppedAt(std::uint32_t line) {
  return " at line " + std::to_string(line) +
         ": the device is not programmed completely and stays in ISP mode; program it again";
}

int FinishRun(CableRun& run, int code, SimDump& simDump, const Context& context, const char* command,
              std::uint32_t stoppedLine) {
  std::string error;
  if (!run.FinishTrace(error)) {
    context.err << "marvolt-cli " << command << ": " << error << "\n";
    if (code == kExitOk) code = kExitCantCreate;
  }
  if (!simDump.Write(run, context, command) && code == kExitOk) code = kExitCantCreate;
  if (code == kExitInterrupted) return Interrupted(context, StoppedAt(stoppedLine));
  return code;
}

}  // namespace marvolt::cli
