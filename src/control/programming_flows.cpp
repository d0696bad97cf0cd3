#include "control/programming_flows.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "control/file_kind.h"
#include "control/messages.h"
#include "control/staging.h"
#include "jed/fuse_map.h"
#include "jed/jed_reader.h"
#include "svfgen/device_catalogue.h"
#include "svfgen/script_writer.h"

namespace marvolt {

namespace fs = std::filesystem;

void ProgrammingFlows::RefreshLog(FlowView& view) {
  view.SetLogText(messageLog_);
  view.ScrollLogToEnd();
}

void ProgrammingFlows::OpenFile(FlowView& view) {
  std::optional<ChosenFile> chosen = view.ChooseFileToOpen();
  if (!chosen) return;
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
      break;
  }
}

void ProgrammingFlows::Refuse(FlowView& view, std::string_view message) {
  RemoveStagedScript(openedTitle_);
  Append(message);
  RefreshLog(view);
  view.SetRunEnabled(false);
}

void ProgrammingFlows::OpenJed(FlowView& view) {
  // About 580 kB; lives only for this open.
  FuseMap map;
  const bool read = ReadJedFile(openedPath_, map, sink_);
  if (!read || !IsSupportedDevice(map.deviceName) || !IsProgrammable(map)) {
    Refuse(view, messages::kInvalidFile);
    return;
  }
  Append(messages::kDeviceIs);
  Append(map.deviceName);
  Append(messages::kLineEnd);
  RefreshLog(view);
  if (!WriteProgrammingScript(map.rows, map.fuses, openedTitle_, map.deviceName, sink_)) {
    Refuse(view, messages::kInvalidFile);
    return;
  }
  view.SetRunEnabled(true);
  view.SetRunCaption(std::string(messages::kJedRun.idleCaption));
}

void ProgrammingFlows::OpenSvf(FlowView& view) {
  Append(messages::kSvfLoaded);
  RefreshLog(view);
  if (!NamesStagedScript(openedTitle_) || !StageCopyOf(openedPath_, openedTitle_)) {
    Refuse(view, messages::kCannotOpenFile);
    return;
  }
  view.SetRunEnabled(true);
  view.SetRunCaption(std::string(messages::kSvfRun.idleCaption));
}

void ProgrammingFlows::RunScript(FlowView& view) {
  view.HideStatusPicture();
  const messages::RunTexts& texts = messages::RunTextsFor(KindOfPath(openedPath_));
  view.SetRunCaption(std::string(texts.runningCaption));

  // Before any open, or with an unusable title, the path names the staging
  // directory itself, which is no script.
  const fs::path staged = StagedScriptPath(openedTitle_);
  std::error_code error;
  std::ifstream script;
  if (fs::is_regular_file(staged, error)) script.open(staged);
  if (!script.is_open()) {
    Append(messages::kCannotOpenFile);
    RefreshLog(view);
    view.SetRunCaption(std::string(texts.idleCaption));
    return;
  }

  Append(texts.startText);
  RefreshLog(view);
  const PlayResult result = player_.PlayScript(script);
  lastPlayResult_ = result;
  switch (result) {
    case kPlayNoCable:
      Append(messages::kNoCable);
      break;
    case kPlaySuccess:
      Append(texts.successText);
      view.ShowStatusImage(StatusImage::Success);
      view.PlaySoundFile(std::string(messages::kSuccessSound));
      break;
    default:
      Append(texts.failureText);
      view.ShowStatusImage(StatusImage::Failure);
      view.PlaySoundFile(std::string(messages::kFailureSound));
      break;
  }
  RefreshLog(view);
  script.close();
  view.SetRunCaption(std::string(texts.idleCaption));
}

}  // namespace marvolt
