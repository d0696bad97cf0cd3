#include "control/job.h"

#include "control/chain.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// Nine digits at most: every position then fits, and a number too long to
// be one is refused as any other word.
bool IsPosition(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos &&
         text.find_first_not_of('0') != std::string::npos && text.size() <= 9;
}

}  // namespace

ScriptOptions Job::scriptOptions() const {
  ScriptOptions options;
  options.fast = fast();
  options.noProtect = program.noProtect;
  options.verify = program.verify;
  return options;
}

Result<Placement> ParsePlacement(const std::string& position, const std::string& irLengths, bool irLengthsAlone) {
  Placement placement;
  if (position == "auto") {
    placement.kind = Placement::Kind::Auto;
  } else if (!position.empty()) {
    if (!IsPosition(position)) {
      return Refuse(RefusalKind::Usage,
                    Format(Tr("--position takes a position from 1 or auto, not \"%s\""), position.c_str()));
    }
    placement.kind = Placement::Kind::At;
    placement.position = static_cast<unsigned>(std::stoul(position));
  }
  if (!irLengths.empty()) {
    if (position.empty() && !irLengthsAlone) return Refuse(RefusalKind::Usage, Tr("--ir-lengths goes with --position"));
    if (!ParseIrLengths(irLengths, placement.irLengths)) {
      return Refuse(RefusalKind::Usage,
                    Tr("--ir-lengths takes the lengths of every position, 2 to 32 bits each, as L1,L2,..."));
    }
  }
  return placement;
}

Result<Job> ParseJob(const JobOptions& options) {
  Result<Placement> placement = ParsePlacement(options.position, options.irLengths, options.irLengthsAlone);
  if (!placement) return placement.refusal();
  Result<CableSpec> cable = ParseCableSpec(options.cable);
  if (!cable) return cable.refusal();
  Job job;
  job.cable = std::move(cable).value();
  if (!options.pins.empty()) {
    Result<PinSetting> pins = ParsePins(options.pins);
    if (!pins) return pins.refusal();
    job.cable.choice.pins = *pins;
  }
  job.placement = std::move(placement).value();
  job.speed = options.fast ? Speed::Fast : Speed::Scripted;
  job.program.noProtect = options.noProtect;
  job.program.verify = options.verify;
  job.trace = options.trace;
  job.simDump = options.simDump;
  job.simLoad = options.simLoad;
  return job;
}

}  // namespace marvolt
