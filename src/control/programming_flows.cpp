#include "control/programming_flows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "control/cable_run.h"
#include "control/file_kind.h"
#include "control/messages.h"
#include "device/device_catalogue.h"
#include "device/fitter_jed.h"
#include "device/isp_codes.h"
#include "jed/fuse_map.h"
#include "jed/jed_checksum.h"
#include "jed/jed_reader.h"
#include "util/fd_stream.h"
#include "util/i18n.h"
#include "util/text_format.h"
#include "xsvf/xsvf_player.h"

namespace marvolt {

namespace {

using namespace std::chrono_literals;

// How often a wait for another run's title looks again.
constexpr Clock::Duration kLockPoll = 50ms;

// Looked at without opening it: a FIFO given as the script must not lose
// its writer to a probe.
bool CannotBeRead(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || ::access(path.c_str(), R_OK) != 0;
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Why a file of kind other is not opened: the extension is compared whole
// and case-sensitively.
std::string ExtensionRule(const std::string& path) {
  const std::string name = FileName(path);
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::string lower = extension;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == ".jed" || lower == ".svf" || lower == ".xsvf") {
    return Format(Tr("its name ends in %s, not %s: only .jed, .svf and .xsvf files, in lower case, are opened"),
                  extension.c_str(), lower.c_str());
  }
  return Tr("its name ends in none of .jed, .svf and .xsvf: only such files are opened");
}

// A name such as ".jed" leaves nothing to name temp/<title> after.
std::string NoTitle(const std::string& path) {
  return Format(Tr("\"%s\" has no name before its extension to name the staged script after; rename the file"),
                FileName(path).c_str());
}

}  // namespace

RefusalKind RefusalKindOf(OpenOutcome outcome) {
  switch (outcome) {
    case OpenOutcome::WriteFailed:
      return RefusalKind::CannotCreate;
    case OpenOutcome::Interrupted:
      return RefusalKind::Interrupted;
    case OpenOutcome::Staged:
    case OpenOutcome::Refused:
    case OpenOutcome::OtherKind:
    case OpenOutcome::Held:
      break;
  }
  return RefusalKind::BadInput;
}

Outcome ProgrammingFlows::Open(FlowView& view) {
  OpenFile(view);
  return lastOpenOutcome();
}

Outcome ProgrammingFlows::lastOpenOutcome() const {
  if (lastOpen_ == OpenOutcome::Staged) return Done{};
  const RefusalKind kind = RefusalKindOf(lastOpen_.value_or(OpenOutcome::Refused));
  if (kind == RefusalKind::Interrupted) return marvolt::Refuse(kind, Tr(": nothing was sent to the device"));
  return marvolt::Refuse(kind, openError_);
}

PlayResult ProgrammingFlows::Run(FlowView& view) {
  RunScript(view);
  return lastPlayResult_.value_or(PlayResult::Failure);
}

void ProgrammingFlows::AppendLines(std::string_view lines) {
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) {
      Append(line);
      Append(messages::kLineEnd);
    }
    start = end + 1;
  }
}

void ProgrammingFlows::RefreshLog(FlowView& view) {
  view.SetLogText(messageLog_);
  view.ScrollLogToEnd();
}

void ProgrammingFlows::OpenFile(FlowView& view) {
  std::optional<ChosenFile> chosen = view.ChooseFileToOpen();
  if (!chosen) return;
  // Whatever was staged before belongs to the file no longer open.
  staged_.reset();
  borrowedScript_ = -1;
  stagedFuseChecksum_.reset();
  replacedUsercode_.reset();
  scriptCheck_.reset();
  scriptDevice_.clear();
  openError_.clear();
  view.SetPathText(chosen->fullPath);
  openedPath_ = chosen->fullPath;
  openedTitle_ = chosen->title;
  Append(messages::kOpenedFile);
  Append(openedPath_);
  Append(messages::kLineEnd);
  RefreshLog(view);
  switch (KindOfPath(openedPath_)) {
    case FileKind::Jed:
      OpenJed(view);
      break;
    case FileKind::Svf:
    case FileKind::Xsvf:
      OpenSvf(view);
      break;
    case FileKind::Other:
      // Nothing is staged; the run button keeps its state.
      lastOpen_ = OpenOutcome::OtherKind;
      openError_ = ExtensionRule(openedPath_);
      break;
  }
}

void ProgrammingFlows::Refuse(FlowView& view, std::string_view message, OpenOutcome outcome, std::string why) {
  // A script an earlier open left under this title must not be played by
  // anyone; it is removed only when no other run holds the title. A refused
  // file creates nothing: the lock is taken only where its file exists.
  struct stat info {};
  if (NamesStagedScript(openedTitle_) && ::lstat(StagedScriptPath(openedTitle_).c_str(), &info) == 0 &&
      S_ISREG(info.st_mode)) {
    TitleLock lock;
    std::error_code ignored;
    if (lock.TryTake(openedTitle_, ignored, false) == TitleLock::Outcome::Taken) RemoveStagedScript(openedTitle_);
  }
  openError_ = std::move(why);
  Append(message);
  RefreshLog(view);
  view.SetRunEnabled(false);
  lastOpen_ = outcome;
}

void ProgrammingFlows::WriteFailed(FlowView& view, std::string_view message, const std::error_code& error) {
  openError_ = CannotWrite(StagedScriptPath(openedTitle_), error);
  Printf(sink_, DiagKind::Error, "%s\n", openError_.c_str());
  // The cause on a line of its own, so that the log says why.
  Append(message);
  Append(openError_);
  Append(messages::kLineEnd);
  RefreshLog(view);
  view.SetRunEnabled(false);
  lastOpen_ = OpenOutcome::WriteFailed;
}

bool ProgrammingFlows::LockTitle(FlowView& view, StagedScript& staged) {
  staged.title = openedTitle_;
  bool waiting = false;
  for (;;) {
    std::error_code error;
    switch (staged.lock.TryTake(openedTitle_, error)) {
      case TitleLock::Outcome::Taken:
        return true;
      case TitleLock::Outcome::Failed:
        WriteFailed(view, KindOfPath(openedPath_) == FileKind::Jed ? messages::kInvalidFile : messages::kCannotOpenFile,
                    error);
        return false;
      case TitleLock::Outcome::HeldElsewhere:
        break;
    }
    if (!waiting) {
      if (!view.WaitForHeldScript(StagedScriptPath(openedTitle_).string())) {
        Append(messages::kCannotOpenFile);
        RefreshLog(view);
        view.SetRunEnabled(false);
        lastOpen_ = OpenOutcome::Held;
        return false;
      }
      waiting = true;
    }
    if (stop_ != nullptr && stop_->StopRequested()) {
      lastOpen_ = OpenOutcome::Interrupted;
      return false;
    }
    clock_.SleepFor(kLockPoll);
  }
}

void ProgrammingFlows::OpenJed(FlowView& view) {
  // Refused before it is read: there would be nowhere to stage its script.
  if (!NamesStagedScript(openedTitle_)) {
    std::string why = NoTitle(openedPath_);
    Printf(sink_, DiagKind::Error, "%s\n", why.c_str());
    Refuse(view, messages::kInvalidFile, OpenOutcome::Refused, std::move(why));
    return;
  }
  // About 580 kB; lives only for this open.
  FuseMap map;
  FailureLines reader(sink_);
  const bool read = ReadJedFile(openedPath_, map, reader);
  std::string reason;
  if (!read || !IsProgrammable(map, &reason) || !IsSupportedDevice(map.deviceName)) {
    if (read && !reason.empty()) Printf(sink_, DiagKind::Error, "%s\n", reason.c_str());
    Refuse(view, messages::kInvalidFile, OpenOutcome::Refused, read ? reason : OneLine(reader.text()));
    return;
  }
  Append(messages::kDeviceIs);
  Append(map.deviceName);
  Append(messages::kLineEnd);
  RefreshLog(view);
  StagedScript staged;
  if (!LockTitle(view, staged)) return;
  const DeviceEntry& device = *FindDevice(map.deviceName);
  if (usercode_) replacedUsercode_ = StampUsercode(device, map, *usercode_);
  std::error_code error;
  const bool written = StageScript(
      staged,
      [&](const FileChunkWriter& write) {
        return GenerateProgrammingScript(device, map.rows, map.fuses, write, scriptOptions_);
      },
      error);
  if (!written) {
    Printf(sink_, DiagKind::Error, "%s", Tr("创建文件失败\n"));
    WriteFailed(view, messages::kInvalidFile, error);
    return;
  }
  staged_ = std::move(staged);
  stagedUnprotected_ = scriptOptions_.noProtect;
  stagedDevice_ = map.deviceName;
  stagedFuseChecksum_ = FuseChecksum(std::span(map.fuses).first(device.fuseCount));
  lastOpen_ = OpenOutcome::Staged;
  view.SetRunEnabled(true);
  view.SetRunCaption(std::string(messages::kJedRun.idleCaption));
}

void ProgrammingFlows::OpenSvf(FlowView& view) {
  const bool xsvf = KindOfPath(openedPath_) == FileKind::Xsvf;
  Append(xsvf ? messages::kXsvfLoaded : messages::kSvfLoaded);
  RefreshLog(view);
  if (!NamesStagedScript(openedTitle_)) {
    Refuse(view, messages::kCannotOpenFile, OpenOutcome::Refused, NoTitle(openedPath_));
    return;
  }
  // Refused at once, as a damaged JED file is, rather than after waiting for
  // another run that holds the title.
  if (CannotBeRead(openedPath_)) {
    std::string why = Format(Tr("cannot read %s"), openedPath_.c_str());
    Printf(sink_, DiagKind::Error, "%s\n", why.c_str());
    Refuse(view, messages::kCannotOpenFile, OpenOutcome::Refused, std::move(why));
    return;
  }
  // A regular file is looked at before anything is made for it; a FIFO
  // would lose its writer to a look.
  if (struct stat info{}; ::stat(openedPath_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    std::ifstream source(openedPath_, std::ios::binary);
    std::optional<IdcodeCheck> ignored;
    if (std::string damage = source ? InspectScript(source, xsvf, ignored) : std::string(); !damage.empty()) {
      RefuseScript(view, std::move(damage));
      return;
    }
  }
  StagedScript staged;
  if (!LockTitle(view, staged)) return;
  std::error_code error;
  bool sourceError = false;
  if (!StageCopyOf(staged, openedPath_, error, sourceError)) {
    if (sourceError) {
      openError_ = Format(Tr("cannot read %s"), openedPath_.c_str());
      Printf(sink_, DiagKind::Error, "%s\n", openError_.c_str());
      Append(messages::kCannotOpenFile);
      RefreshLog(view);
      view.SetRunEnabled(false);
      lastOpen_ = OpenOutcome::Refused;
    } else {
      WriteFailed(view, messages::kCannotOpenFile, error);
    }
    return;
  }
  // What is played is the copy, looked at once more: the file may have
  // changed, or be a FIFO that could not be looked at before.
  std::optional<IdcodeCheck> check;
  {
    FdInputStream copy(staged.file.get());
    if (std::string damage = InspectScript(copy, xsvf, check); !damage.empty()) {
      // Nothing is left staged under the title: the lock is held here.
      RemoveStagedScript(openedTitle_);
      RefuseScript(view, std::move(damage));
      return;
    }
  }
  staged_ = std::move(staged);
  stagedUnprotected_ = false;
  stagedDevice_.clear();
  scriptCheck_ = check;
  scriptDevice_.clear();
  if (check && (check->mask & kIdcodeDeviceMask) == kIdcodeDeviceMask) {
    if (const DeviceEntry* device = DeviceOfIdcode(check->idcode)) scriptDevice_ = device->name;
  }
  lastOpen_ = OpenOutcome::Staged;
  view.SetRunEnabled(true);
  view.SetRunCaption(std::string(messages::kSvfRun.idleCaption));
}

std::string ProgrammingFlows::InspectScript(std::istream& script, bool xsvf, std::optional<IdcodeCheck>& check) {
  if (xsvf) {
    XsvfSurvey survey = SurveyXsvf(script);
    check = survey.idcodeCheck;
    return std::move(survey.damage);
  }
  if (LooksLikeXsvf(script)) return Tr("this is an XSVF file (binary), not an SVF script; name it .xsvf");
  check = FindIdcodeCheck(script);
  return {};
}

void ProgrammingFlows::RefuseScript(FlowView& view, std::string why) {
  Printf(sink_, DiagKind::Error, "%s\n", why.c_str());
  openError_ = std::move(why);
  Append(messages::kCannotOpenFile);
  RefreshLog(view);
  view.SetRunEnabled(false);
  lastOpen_ = OpenOutcome::Refused;
}

void ProgrammingFlows::UseStaged(const ProgrammingFlows& other) {
  staged_.reset();
  borrowedScript_ = other.staged_ ? other.staged_->file.get() : -1;
  openedPath_ = other.openedPath_;
  openedTitle_ = other.openedTitle_;
  messageLog_ = other.messageLog_;
  stagedUnprotected_ = other.stagedUnprotected_;
  stagedDevice_ = other.stagedDevice_;
  scriptCheck_ = other.scriptCheck_;
  scriptDevice_ = other.scriptDevice_;
  stagedFuseChecksum_ = other.stagedFuseChecksum_;
  replacedUsercode_ = other.replacedUsercode_;
  lastOpen_ = other.lastOpen_;
  openError_.clear();
}

void ProgrammingFlows::RunScript(FlowView& view) {
  view.HideStatusPicture();
  const FileKind kind = KindOfPath(openedPath_);
  const messages::RunTexts& texts = messages::RunTextsFor(kind);
  view.SetRunCaption(std::string(texts.runningCaption));

  // Only a script this process staged from the file now open is played:
  // before any open, and after one that staged nothing, there is none.
  const int file = staged_ && staged_->file.valid() ? staged_->file.get() : borrowedScript_;
  if (file < 0) {
    Append(messages::kCannotOpenFile);
    RefreshLog(view);
    view.SetRunCaption(std::string(texts.idleCaption));
    return;
  }
  FdInputStream script(file);

  Append(texts.startText);
  RefreshLog(view);
  ScriptJob job;
  job.deviceName = stagedDevice_;
  job.xsvf = kind == FileKind::Xsvf;
  job.readProtect = !stagedDevice_.empty() && !stagedUnprotected_;
  if (!scriptDevice_.empty()) job.idcodeCheck = scriptCheck_;
  job.scriptDevice = scriptDevice_;
  const ScriptOutcome outcome = player_.PlayScript(script, job);
  // A script that passed without leaving the read protection in force has
  // not done its job.
  std::string_view protection;
  if (outcome.readProtection == ReadProtection::NotSet) protection = messages::kReadProtectNotSet;
  if (outcome.readProtection == ReadProtection::Unknown) protection = messages::kReadProtectUnknown;
  const PlayResult result =
      protection.empty() || outcome.result != PlayResult::Success ? outcome.result : PlayResult::Failure;
  lastPlayResult_ = result;
  switch (result) {
    case PlayResult::NoCable:
      Append(messages::kNoCable);
      break;
    case PlayResult::Success:
      Append(kind == FileKind::Jed && stagedUnprotected_ ? messages::kUnprotectedSuccess : texts.successText);
      view.ShowStatusImage(StatusImage::Success);
      view.PlaySoundFile(std::string(messages::kSuccessSound));
      break;
    default:
      // A run stopped half way has not programmed the device either.
      Append(texts.failureText);
      if (!protection.empty()) {
        Printf(sink_, DiagKind::Error, "%.*s\n", static_cast<int>(protection.size()), protection.data());
        Append(protection);
        Append(messages::kLineEnd);
      }
      // After a stop request the face gives its own interrupted line.
      if (reasonsInLog_ && protection.empty() && result != PlayResult::Interrupted) AppendLines(outcome.failureLines);
      view.ShowStatusImage(StatusImage::Failure);
      view.PlaySoundFile(std::string(messages::kFailureSound));
      break;
  }
  RefreshLog(view);
  view.SetRunCaption(std::string(texts.idleCaption));
}

}  // namespace marvolt
