/*
 * Wires one run and carries it out. Create opens the optional trace and builds a CableRun: its
 * engine drives the cable, its two players drive the engine, and its diagnostics pass through
 * FailureLines, which keeps error lines, and RunSink, which can hush the engine. Play and PlayXsvf
 * each reset the run's state, may place the script at a chain position through PlaceScript, play
 * it, and let the virtual cable give its verdict. After a failure they open the cable again to
 * read the chain or the erase and say what went wrong. FinishTrace commits the trace once; later
 * calls do nothing.
 */
#include "control/cable_run.h"

#include <cstdio>
#include <string_view>

#include "control/device_ops.h"
#include "control/stop_report.h"
#include "control/target.h"
#include "device/isp_codes.h"
#include "svfgen/script_generator.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// Where a device's programming script checks the IDCODE, and where its
// erase section ends (the first ISP exit after it). Every programming script
// of the device opens with the lines its erase script opens with.
struct OpeningLines {
  // Both are line numbers counted from 1. Zero means the line was not found, and the ISP exit is
  // only looked for once the IDCODE check has been found.
  std::uint32_t idcodeCheck = 0;
  std::uint32_t ispExit = 0;
};

// Builds the text of the ISP exit line, then walks the erase script line by line with any CR
// stripped, so CRLF text compares too. The walk stops at the first exit after the check. When the
// check is never found, or no exit follows it, ispExit stays 0.
OpeningLines FindOpeningLines(const DeviceEntry& device) {
  char ispExit[24];
  std::snprintf(ispExit, sizeof ispExit, "SIR %u TDI (%02x) ;", kIrLength,
                static_cast<unsigned>(IspInstruction::Ispex));
  const std::string text = EraseScriptText(device);
  OpeningLines lines;
  std::uint32_t number = 0;
  for (std::size_t start = 0; start < text.size() && lines.ispExit == 0;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    if (lines.idcodeCheck == 0 && line == device.idcodeLine) lines.idcodeCheck = number;
    if (lines.idcodeCheck != 0 && line == ispExit) lines.ispExit = number;
    start = end + 1;
  }
  return lines;
}

// Eight hex digits with leading zeros: 0x1234 gives "0x00001234".
std::string Idcode(std::uint32_t idcode) { return Format("0x%08x", static_cast<unsigned>(idcode)); }

// "XC95108", or what a device that is none of the ten answers.
std::string Named(const ChainDevice& device) {
  // A device of the ten is named; otherwise it is described by its IDCODE, or by the lack of one
  // for a BYPASS-only device.
  if (device.device != nullptr) return std::string(device.device->name);
  if (!device.idcode) return Tr("no IDCODE");
  return Format(Tr("IDCODE %s"), Idcode(*device.idcode).c_str());
}

}  // namespace

// The cable is made from the job's spec; everything else is as in the other overload.
Result<std::unique_ptr<CableRun>> CableRun::Create(const Job& job, DiagnosticSink& sink, StopToken* stop) {
  return Create(MakeCable(job.cable), job, sink, stop);
}

Result<std::unique_ptr<CableRun>> CableRun::Create(std::unique_ptr<Cable> cable, const Job& job, DiagnosticSink& sink,
                                                   StopToken* stop) {
  std::unique_ptr<AtomicFileStream> trace;
  // An empty trace path means no trace is written.
  if (!job.trace.empty()) {
    trace = std::make_unique<AtomicFileStream>();
    // Refused before the run exists, so no cable work has begun when the trace file cannot be
    // created.
    if (!trace->Open(job.trace)) {
      return Refuse(RefusalKind::CannotCreate, CannotWrite(job.trace, trace->file().error()));
    }
    // The cable is set to write to the trace before the run is built on it.
    TraceCable(*cable, *trace);
  }
  // The raw pointer is taken back into the run's own unique_ptr, so the run owns the trace stream
  // from here on.
  return std::make_unique<CableRun>(std::move(cable), trace.release(), sink, stop, job);
}

// Members are built in their declared order, which this list follows. cable_ comes before engine_,
// which reads its port and clock. failureLines_ comes before sink_ and runSink_, which both refer
// to it. sink_ is therefore failureLines_, so the run's own error lines are kept beside the
// engine's.
CableRun::CableRun(std::unique_ptr<Cable> cable, AtomicFileStream* trace, DiagnosticSink& sink, StopToken* stop,
                   RunOptions options)
    : trace_(trace),
      cable_(std::move(cable)),
      options_(std::move(options)),
      failureLines_(sink),
      sink_(failureLines_),
      stop_(stop),
      runSink_(failureLines_),
      engine_(cable_->port(), *cable_->clock, runSink_),
      player_(engine_, runSink_),
      xsvfPlayer_(engine_, runSink_) {
  player_.set_stop_token(stop);
  xsvfPlayer_.set_stop_token(stop);
  engine_.set_fast(options_.speed == Speed::Fast);
  // The job's limit and the cable's own: the lower holds.
  const double limits[] = {options_.maxTckHz, cable_->maxTckHz};
  // A limit of 0 or below means none. With job 0 and cable 6e6 the engine gets 6e6; with 1e6 and
  // 6e6 it gets 1e6; with both 0 it gets 0.
  double maxTck = 0;
  for (const double limit : limits) {
    if (limit > 0 && (maxTck == 0 || limit < maxTck)) maxTck = limit;
  }
  engine_.set_max_tck_hz(maxTck);
  engine_.set_cable_pick(options_.cable.choice);
  // With a chosen position the player refuses a script's own header and trailer. This covers a
  // script that PlaceScript could not look through beforehand.
  player_.set_refuse_padding(options_.placement.chosen());
}

// Only the virtual cable records errors; on a real cable this is 0, so Verdict's difference
// against it is always 0.
std::uint64_t CableRun::RecordedErrors() const { return cable_->sim ? cable_->sim->RecordedErrors() : 0; }

PlayResult CableRun::Verdict(PlayResult result, std::uint64_t errorsBefore) {
  return cable_->sim ? cable_->sim->Verdict(result, sink_, errorsBefore) : result;
}

std::optional<PlayResult> CableRun::PlaceScript(std::istream& script, const DeviceEntry* device, bool xsvf) {
  // A script that places itself cannot be placed again: looked through
  // first when it can be read again, refused at its line otherwise.
  const std::istream::pos_type start = script.tellg();
  // An XSVF file has no header or trailer of its own.
  if (!xsvf && start != std::istream::pos_type(-1)) {
    // FindScriptPadding reads through the stream, so its state is cleared and it is put back at
    // `start` for the player to read from the same place.
    const std::optional<std::uint32_t> line = FindScriptPadding(script);
    script.clear();
    script.seekg(start);
    if (line) {
      Printf(sink_, DiagKind::Error,
             Tr("line %u sets the script's own header or trailer; it cannot be played at a chosen position of the "
                "chain\n"),
             static_cast<unsigned>(*line));
      return PlayResult::Refused;
    }
  }
  // NoCable when the cable cannot be opened; nothing has been placed then.
  if (!engine_.open_cable()) return PlayResult::NoCable;
  TargetRequest request;
  request.placement = options_.placement;
  request.device = device;
  // The script's own IDCODE check stops a wrong device before its erase.
  request.checkDevice = false;
  // The chain is read with the cable opened just for this, and closed again before the script
  // plays.
  Result<Target> target = ChooseTarget(engine_, request);
  static_cast<void>(engine_.flush());
  engine_.close_cable();
  if (!target) {
    Printf(sink_, DiagKind::Error, "%s\n", target.refusal().text.c_str());
    // A usage refusal, such as a position beyond the chain, ends the run as Refused; any other
    // refusal ends it as Failure.
    return target.refusal().kind == RefusalKind::Usage ? PlayResult::Refused : PlayResult::Failure;
  }
  placed_ = std::move(target).value();
  // nullopt tells the caller to go on and play.
  return std::nullopt;
}

PlayResult CableRun::Play(std::istream& script, const DeviceEntry* device, bool confirmReadProtect) {
  // Each Play starts clean: no read-protect result, no placement, no kept lines from an earlier
  // run.
  readProtection_ = ReadProtection::NotChecked;
  placed_.reset();
  failureLines_.clear();
  // Taken before placement, so errors the virtual hardware records while the chain is read for a
  // position count against this run too.
  const std::uint64_t errorsBefore = RecordedErrors();
  if (options_.placement.chosen()) {
    if (const std::optional<PlayResult> refused = PlaceScript(script, device)) return *refused;
  }
  // Cleared again, so lines kept during a placement that succeeded do not stand beside the
  // script's own failure.
  failureLines_.clear();
  const PlayResult played = player_.play_script(script);
  if (IsUnplugged(played)) {
    Printf(sink_, DiagKind::Error, "%s\n", DescribeUnplug(player_.reach(), player_.stopped_line()).c_str());
  }
  // Of what the player and the engine said, the line the script stopped at
  // says why; the mismatch dumps before it are for standard output.
  failureLines_.KeepLastLine();
  // The verdict and any explanation below are written after the trim, so failureLines ends up as
  // the stop line followed by them.
  PlayResult result = Verdict(played, errorsBefore);
  failedLine_.reset();
  // failedLine is set only when the run did not succeed and the engine recorded a failing check;
  // otherwise it stays empty.
  if (const std::optional<CheckFailure>& failure = engine_.last_failure(); failure && result != PlayResult::Success) {
    failedLine_ = failure->line;
  }
  // Without a device, only a check set by SetScriptCheck can be explained.
  if (device == nullptr) {
    if (result == PlayResult::Failure) ExplainScriptCheck();
    return result;
  }
  // The explanation may read the chain again, which the engine's failure does not outlive.
  if (result == PlayResult::Failure) ExplainFailure(*device);
  // Read protection is checked only after a run that passed. NotSet or Unknown turns that pass
  // into Failure, so a protection that cannot be confirmed fails the run.
  if (result == PlayResult::Success && confirmReadProtect) {
    readProtection_ = CheckReadProtection(*device);
    if (readProtection_ != ReadProtection::InForce) result = PlayResult::Failure;
  }
  return result;
}

PlayResult CableRun::PlayXsvf(std::istream& file) {
  readProtection_ = ReadProtection::NotChecked;
  placed_.reset();
  failureLines_.clear();
  const std::uint64_t errorsBefore = RecordedErrors();
  if (options_.placement.chosen()) {
    // xsvf=true skips the look for a script header, since an XSVF file has none. No device is
    // given, so automatic placement takes the only device of the ten on the chain.
    if (const std::optional<PlayResult> refused = PlaceScript(file, nullptr, true)) return *refused;
  }
  failureLines_.clear();
  const PlayResult played = xsvfPlayer_.play_file(file);
  if (IsUnplugged(played)) {
    // An unplug is located by byte offset in the binary file rather than by line.
    Printf(sink_, DiagKind::Error, "%s\n", DescribeXsvfUnplug(xsvfPlayer_.reach(), xsvfPlayer_.stopped_byte()).c_str());
  }
  failureLines_.KeepLastLine();
  const PlayResult result = Verdict(played, errorsBefore);
  failedLine_.reset();
  if (const std::optional<CheckFailure>& failure = engine_.last_failure(); failure && result != PlayResult::Success) {
    failedLine_ = failure->line;
  }
  if (result == PlayResult::Failure) ExplainScriptCheck();
  return result;
}

void CableRun::ExplainScriptCheck() {
  const std::optional<CheckFailure>& failure = engine_.last_failure();
  // Explains only a check, not marked as an instruction check, that failed at the very line of the
  // IDCODE check given to SetScriptCheck. Any other failure adds nothing.
  if (scriptDevice_ == nullptr || !scriptCheck_ || !failure || failure->instruction ||
      failure->line != scriptCheck_->line) {
    return;
  }
  ExplainIdcodeCheck(*scriptDevice_, scriptCheck_->idcode, scriptCheck_->mask);
}

ReadProtection CableRun::CheckReadProtection(const DeviceEntry& device) {
  // The script has left ISP mode, which loads the protect latches from the
  // fuses; the position padding of the run still reaches its device.
  runSink_.SetQuiet(true);
  std::optional<std::uint8_t> status;
  if (engine_.open_cable()) {
    DeviceOperations operations(engine_, device, stop_, options_.speed);
    status = operations.ProtectStatus();
    static_cast<void>(engine_.flush());
    engine_.close_cable();
  }
  runSink_.SetQuiet(false);
  // A cable that cannot be opened, or a status that cannot be read, gives Unknown, which Play
  // counts as a failure.
  if (!status) return ReadProtection::Unknown;
  return (*status & kIrReadProtected) != 0 ? ReadProtection::InForce : ReadProtection::NotSet;
}

void CableRun::ExplainFailure(const DeviceEntry& device) {
  const std::optional<CheckFailure>& failure = engine_.last_failure();
  // Instruction-check failures are not explained here.
  if (!failure || failure->instruction) return;
  const OpeningLines lines = FindOpeningLines(device);
  // A failure at the IDCODE check compares all 32 bits against the device's expected IDCODE.
  if (failure->line == lines.idcodeCheck) {
    ExplainIdcodeCheck(device, ExpectedIdcode(device), 0xffffffffU);
    return;
  }
  // Only lines strictly between the IDCODE check and the next ISP exit lie in the erase. When no
  // exit was found, ispExit is 0, so every line returns here.
  if (failure->line <= lines.idcodeCheck || failure->line >= lines.ispExit) return;
  Target target;
  // Without a position, the erase is judged on a one-device chain at position 1.
  if (placed_) {
    target = *placed_;
  } else {
    target.position = 1;
    target.chain.devices.resize(1);
  }
  if (target.device == nullptr) target.device = &device;
  // When EraseWasRefused does not find the erase refused, nothing more is said.
  if (!EraseWasRefused(*this, target)) return;
  const std::string subject =
      placed_ ? Format(Tr("the device at position %u"), target.position) : std::string(Tr("the device"));
  Printf(sink_, DiagKind::Error, Tr("%s is write-protected: the %s refused the erase\n"), subject.c_str(),
         std::string(device.name).c_str());
}

void CableRun::ExplainIdcodeCheck(const DeviceEntry& device, std::uint32_t expected, std::uint32_t mask) {
  // The check comes before anything changes the device: the chain can be
  // read again to see who answered.
  runSink_.SetQuiet(true);
  const bool opened = engine_.open_cable();
  Chain chain;
  if (opened) {
    chain = ReadChain(engine_);
    static_cast<void>(engine_.flush());
    engine_.close_cable();
  }
  runSink_.SetQuiet(false);
  // If the cable cannot be opened again, nothing is added.
  if (!opened) return;
  if (chain.state != Chain::State::Ok) {
    Printf(sink_, DiagKind::Error, "%s\n", DescribeBrokenChain(chain, engine_).c_str());
    return;
  }
  const std::string wanted(device.name);
  // With no position and more than one device, every device is listed, e.g. "1: XC95108, 2: no
  // IDCODE". The message then asks for a position instead of judging one device.
  if (!placed_ && chain.devices.size() > 1) {
    std::string devices;
    for (std::size_t i = 0; i < chain.devices.size(); ++i) {
      devices += Format("%s%zu: %s", i == 0 ? "" : ", ", i + 1, Named(chain.devices[i]).c_str());
    }
    Printf(sink_, DiagKind::Error,
           Tr("the chain holds %zu devices (%s); the file is for an %s: give its position with --position N or "
              "--position auto\n"),
           chain.devices.size(), devices.c_str(), wanted.c_str());
    return;
  }
  const unsigned position = placed_ ? placed_->position : 1;
  // A position beyond the chain as read now yields no message.
  if (position > chain.devices.size()) return;
  const ChainDevice& found = chain.devices[position - 1];
  const std::string subject =
      placed_ ? Format(Tr("the device at position %u"), position) : std::string(Tr("the device"));
  // Four cases: no IDCODE, an IDCODE outside the ten, another of the ten, and the right device
  // whose masked IDCODE still differs. When it matches under the mask, nothing is said.
  if (!found.idcode) {
    Printf(sink_, DiagKind::Error, Tr("%s has no IDCODE; the file is for an %s\n"), subject.c_str(), wanted.c_str());
  } else if (found.device == nullptr) {
    Printf(sink_, DiagKind::Error, Tr("%s (IDCODE %s) is none of the ten devices; the file is for an %s\n"),
           subject.c_str(), Idcode(*found.idcode).c_str(), wanted.c_str());
  } else if (found.device != &device) {
    Printf(sink_, DiagKind::Error, Tr("%s is an %s (IDCODE %s), the file is for an %s\n"), subject.c_str(),
           std::string(found.device->name).c_str(), Idcode(*found.idcode).c_str(), wanted.c_str());
  } else if ((*found.idcode & mask) != (expected & mask)) {
    // Only the XC9500 script checks the revision.
    const unsigned revision = *found.idcode >> 28, needed = expected >> 28;
    // A revision older than the one wanted gets the bulk-erase reason; a newer one only names the
    // revision the script checks for.
    if (revision < needed) {
      Printf(sink_, DiagKind::Error,
             Tr("%s is an %s of revision %u (IDCODE %s): the script needs revision %u or later, as older parts lack "
                "its bulk erase\n"),
             subject.c_str(), wanted.c_str(), revision, Idcode(*found.idcode).c_str(), needed);
    } else {
      Printf(sink_, DiagKind::Error, Tr("%s is an %s of revision %u (IDCODE %s): the script checks for revision %u\n"),
             subject.c_str(), wanted.c_str(), revision, Idcode(*found.idcode).c_str(), needed);
    }
  }
}

Outcome CableRun::FinishTrace() {
  // Without a trace, or once committed, this returns Done, so it may be called more than once.
  if (!trace_ || traceFinished_) return Done{};
  traceFinished_ = true;
  // The stream stays: the cable writes to it until it goes, and a committed
  // file takes nothing more.
  if (!trace_->Commit())
    return Refuse(RefusalKind::CannotCreate, CannotWrite(trace_->file().target(), trace_->file().error()));
  return Done{};
}

}  // namespace marvolt
