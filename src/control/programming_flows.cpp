#include "control/programming_flows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "control/file_kind.h"
#include "control/messages.h"
#include "jed/fuse_map.h"
#include "jed/jed_reader.h"
#include "svfgen/device_catalogue.h"
#include "util/fd_stream.h"
#include "util/i18n.h"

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

}  // namespace

void ProgrammingFlows::RefreshLog(FlowView& view) {
  view.SetLogText(messageLog_);
  view.ScrollLogToEnd();
}

void ProgrammingFlows::OpenFile(FlowView& view) {
  std::optional<ChosenFile> chosen = view.ChooseFileToOpen();
  if (!chosen) return;
  // Whatever was staged before belongs to the file no longer open.
  staged_.reset();
  writeError_.clear();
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
      OpenSvf(view);
      break;
    case FileKind::Other:
      // Nothing is staged; the run button keeps its state.
      lastOpen_ = OpenOutcome::OtherKind;
      break;
  }
}

void ProgrammingFlows::Refuse(FlowView& view, std::string_view message, OpenOutcome outcome) {
  // A script an earlier open left under this title must not be played by
  // anyone; it is removed only when no other run holds the title.
  if (NamesStagedScript(openedTitle_)) {
    TitleLock lock;
    std::error_code ignored;
    if (lock.TryTake(openedTitle_, ignored) == TitleLock::Outcome::Taken) RemoveStagedScript(openedTitle_);
  }
  Append(message);
  RefreshLog(view);
  view.SetRunEnabled(false);
  lastOpen_ = outcome;
}

void ProgrammingFlows::WriteFailed(FlowView& view, std::string_view message, const std::error_code& error) {
  writeError_ = CannotWrite(StagedScriptPath(openedTitle_), error);
  Printf(sink_, DiagKind::Error, "%s\n", writeError_.c_str());
  Append(message);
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
  // About 580 kB; lives only for this open.
  FuseMap map;
  const bool read = ReadJedFile(openedPath_, map, sink_);
  std::string reason;
  if (!read || !IsSupportedDevice(map.deviceName) || !IsProgrammable(map, &reason)) {
    if (read && !reason.empty()) Printf(sink_, DiagKind::Error, "%s\n", reason.c_str());
    Refuse(view, messages::kInvalidFile, OpenOutcome::Refused);
    return;
  }
  Append(messages::kDeviceIs);
  Append(map.deviceName);
  Append(messages::kLineEnd);
  RefreshLog(view);
  if (!NamesStagedScript(openedTitle_)) {
    Printf(sink_, DiagKind::Error, "%s", Tr("创建文件失败\n"));
    Refuse(view, messages::kInvalidFile, OpenOutcome::Refused);
    return;
  }
  StagedScript staged;
  if (!LockTitle(view, staged)) return;
  const DeviceEntry& device = *FindDevice(map.deviceName);
  std::error_code error;
  const bool written = StageScript(staged, [&](const FileChunkWriter& write) {
    return GenerateProgrammingScript(device, map.rows, map.fuses, write, scriptOptions_);
  }, error);
  if (!written) {
    Printf(sink_, DiagKind::Error, "%s", Tr("创建文件失败\n"));
    WriteFailed(view, messages::kInvalidFile, error);
    return;
  }
  staged_ = std::move(staged);
  stagedUnprotected_ = scriptOptions_.noProtect;
  stagedDevice_ = map.deviceName;
  lastOpen_ = OpenOutcome::Staged;
  view.SetRunEnabled(true);
  view.SetRunCaption(std::string(messages::kJedRun.idleCaption));
}

void ProgrammingFlows::OpenSvf(FlowView& view) {
  Append(messages::kSvfLoaded);
  RefreshLog(view);
  if (!NamesStagedScript(openedTitle_)) {
    Refuse(view, messages::kCannotOpenFile, OpenOutcome::Refused);
    return;
  }
  // Refused at once, as a damaged JED file is, rather than after waiting for
  // another run that holds the title.
  if (CannotBeRead(openedPath_)) {
    Printf(sink_, DiagKind::Error, Tr("cannot read %s\n"), openedPath_.c_str());
    Refuse(view, messages::kCannotOpenFile, OpenOutcome::Refused);
    return;
  }
  StagedScript staged;
  if (!LockTitle(view, staged)) return;
  std::error_code error;
  bool sourceError = false;
  if (!StageCopyOf(staged, openedPath_, error, sourceError)) {
    if (sourceError) {
      Printf(sink_, DiagKind::Error, Tr("cannot read %s\n"), openedPath_.c_str());
      Append(messages::kCannotOpenFile);
      RefreshLog(view);
      view.SetRunEnabled(false);
      lastOpen_ = OpenOutcome::Refused;
    } else {
      WriteFailed(view, messages::kCannotOpenFile, error);
    }
    return;
  }
  staged_ = std::move(staged);
  stagedUnprotected_ = false;
  stagedDevice_.clear();
  lastOpen_ = OpenOutcome::Staged;
  view.SetRunEnabled(true);
  view.SetRunCaption(std::string(messages::kSvfRun.idleCaption));
}

void ProgrammingFlows::RunScript(FlowView& view) {
  view.HideStatusPicture();
  const FileKind kind = KindOfPath(openedPath_);
  const messages::RunTexts& texts = messages::RunTextsFor(kind);
  view.SetRunCaption(std::string(texts.runningCaption));

  // Only a script this process staged from the file now open is played:
  // before any open, and after one that staged nothing, there is none.
  if (!staged_ || !staged_->file.valid()) {
    Append(messages::kCannotOpenFile);
    RefreshLog(view);
    view.SetRunCaption(std::string(texts.idleCaption));
    return;
  }
  FdInputStream script(staged_->file.get());

  Append(texts.startText);
  RefreshLog(view);
  const PlayResult result = player_.PlayScript(script, stagedDevice_);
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
      view.ShowStatusImage(StatusImage::Failure);
      view.PlaySoundFile(std::string(messages::kFailureSound));
      break;
  }
  RefreshLog(view);
  view.SetRunCaption(std::string(texts.idleCaption));
}

}  // namespace marvolt
