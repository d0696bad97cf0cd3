// The main window: the open button, the run button (and F5), the log box and
// the status picture. It owns no logic: the buttons call the flows, and the
// flows change what the window shows through its FlowView operations.
//
// A run goes off the GUI thread so that the window keeps painting and shows
// its progress; the user's input meanwhile waits and acts after the run, in
// the order it came, as it would on a window blocked by the run.
#pragma once

#include <QDialog>
#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "control/flow_view.h"
#include "control/flows.h"
#include "util/stop_token.h"

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace marvolt {

class DeferredInput;
class DeviceFlows;
struct DialogUnits;
class SoundPlayer;

class CMarvoltDlg final : public QDialog, public FlowView {
  Q_OBJECT

 public:
  // Control ids of the layout; each control's objectName is its id.
  static constexpr int kRunButtonId = 1000;
  static constexpr int kFileLabelId = 1001;
  static constexpr int kPathBoxId = 1002;
  static constexpr int kOpenButtonId = 1003;
  static constexpr int kLogBoxId = 1007;
  static constexpr int kStatusPictureId = 1009;
  // The command of the About entry.
  static constexpr int kAboutCommand = 16;

  // The entries of the Device menu.
  enum class DeviceCommand { Detect, Read, Verify, Erase, BlankCheck };

  static QString Title();

  CMarvoltDlg(Flows& flows, SoundPlayer& sounds, QWidget* parent = nullptr);
  // Waits for a run still going on.
  ~CMarvoltDlg() override;

  QWidget* Control(int id) const;
  bool running() const { return running_; }
  // The run button's caption as the flows last set it, line ends included.
  const std::string& runCaption() const { return runCaption_; }

  // For the session to report how far a run has got; may be called from any
  // thread. The window shows it in its title bar.
  std::function<void(std::uint64_t consumed, std::uint64_t total)> ProgressCallback();

  // Opens `path` as the open button does when the open dialog picks it (a
  // file named on the command line); relative to the working directory.
  void OpenFileNamed(const QString& path);

  // The window's commands: kAboutCommand opens the About box.
  void OnSysCommand(int command);

  // Adds Options to the context menu, beside About, and its key Ctrl+,;
  // `command` opens the options and applies what they change.
  void SetOptionsCommand(std::function<void()> command);

  // Adds the Device menu beside About, and its keys (Ctrl+D, Ctrl+R,
  // Ctrl+Shift+V, Ctrl+E, Ctrl+B), which the window takes whichever of its
  // controls has the focus. `device` carries out the operations, off the window's thread
  // as a run; `choosePosition` is told the position chosen in the chain
  // dialog.
  void SetDeviceCommands(DeviceFlows& device, std::function<void(unsigned position)> choosePosition);
  // What the Device menu's entry does: asks what it needs (a file, a
  // confirmation) and starts the operation; nothing during a run.
  void RunDeviceCommand(DeviceCommand command);
  // The Device menu's checkable Station entry: while on, the station runs
  // board after board off the window's thread, without holding the
  // window's input, so that turning it off (or closing the window) stops it
  // at its next poll; only the Device menu's keys wait for its end.
  QAction* stationAction() const { return stationAction_; }

  // FlowView. Called from the run's thread, each operation is carried out on
  // the GUI thread before the call returns, so their order is kept.
  std::optional<ChosenFile> ChooseFileToOpen() override;
  void SetPathText(const std::string& text) override;
  void SetLogText(const std::string& text) override;
  void ScrollLogToEnd() override;
  void SetRunEnabled(bool enabled) override;
  void SetRunCaption(const std::string& caption) override;
  void HideStatusPicture() override;
  void ShowStatusImage(StatusImage image) override;
  void PlaySoundFile(const std::string& fileName) override;
  // Another run holds the title: says so in a message box and gives up,
  // for a window never waits.
  bool WaitForHeldScript(const std::string& stagedPath) override;

  // Shows the text of the message box about a held title (tests replace the
  // box, which would wait for a click).
  void SetHeldNotice(std::function<void(const QString& text)> notice) { heldNotice_ = std::move(notice); }

  // A signal asked the program to end: the window closes once a run going on
  // has stopped at its next safe point (the session's stop token sees the
  // same request). `lastWords`, called after that run, gives a line for the
  // log box (empty for none).
  void CloseAfterRun(std::function<QString()> lastWords = {});

 signals:
  void RunStarted();
  void RunFinished();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Watches the application's key events for the Device menu's keys.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void FitTranslatedTexts(const DialogUnits& du, QLabel* fileLabel);
  void OpenFile();
  void RunScript();
  // Runs `work` off the window's thread, holding the window's input until
  // it is done; then `after` runs here, before the held input.
  void RunOffThread(std::function<void()> work, std::function<void()> after = {}, bool holdInput = true);
  void ToggleStation(bool on);
  void OnRunEnded();
  // The Device menu's command of a key, when it is one.
  std::optional<DeviceCommand> DeviceCommandOfKey(const QKeyEvent& key) const;
  void DetectChain();
  void OnLogEdited();
  void AppendToLogBox(const QString& line);
  void ShowProgress();
  // Runs `work` on the GUI thread and returns when it is done.
  void OnGuiThread(const std::function<void()>& work);

  Flows& flows_;
  SoundPlayer& sounds_;
  QLineEdit* pathBox_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPlainTextEdit* logBox_ = nullptr;
  QLabel* statusPicture_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  DeferredInput* input_ = nullptr;
  QImage lamps_[2];

  std::string runCaption_;
  bool settingLog_ = false;
  bool running_ = false;
  bool destroying_ = false;
  bool closeAfterRun_ = false;
  std::function<QString()> lastWords_;
  std::optional<ChosenFile> namedFile_;  // the open dialog's answer, given beforehand
  std::function<void(const QString& text)> heldNotice_;
  std::function<void()> optionsCommand_;
  DeviceFlows* device_ = nullptr;
  std::function<void(unsigned position)> choosePosition_;
  std::function<void()> afterRun_;
  std::thread worker_;
  QAction* stationAction_ = nullptr;
  // The Station entry turned off.
  class StationSwitch final : public StopToken {
   public:
    bool StopRequested() override { return off.load(); }
    std::atomic<bool> off{false};
  };
  StationSwitch stationSwitch_;

  std::atomic<std::uint64_t> progressConsumed_{0};
  std::atomic<std::uint64_t> progressTotal_{0};
  std::atomic<bool> progressPosted_{false};
};

}  // namespace marvolt
