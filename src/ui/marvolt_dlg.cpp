#include "ui/marvolt_dlg.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "control/messages.h"
#include "ui/about_dlg.h"
#include "ui/artwork.h"
#include "ui/chain_dlg.h"
#include "ui/deferred_input.h"
#include "ui/device_flows.h"
#include "ui/dialog_units.h"
#include "ui/erase_confirmation.h"
#include "ui/open_dialog.h"
#include "ui/sound_player.h"
#include "util/i18n.h"

namespace marvolt {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The log's lines end in CR LF; the box wants plain line feeds.
QString LogForDisplay(const std::string& text) {
  QString shown = FromUtf8(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// A single-line button shows nothing of the line end its captions carry.
QString CaptionForDisplay(const std::string& caption) {
  QString shown = FromUtf8(caption);
  shown.remove(QLatin1Char('\r'));
  shown.remove(QLatin1Char('\n'));
  return shown;
}

// The one local file a drag carries, when its name is one the window opens;
// empty otherwise. The flows look at the extension as the open dialog's
// filter does: in lower case.
QString DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  for (const char* extension : {".jed", ".svf", ".xsvf"}) {
    if (path.endsWith(QLatin1String(extension), Qt::CaseSensitive)) return path;
  }
  return {};
}

// The Device menu: its entries, their keys and their texts.
struct DeviceMenuEntry {
  CMarvoltDlg::DeviceCommand command;
  QKeyCombination key;
  const char* text;
};
const DeviceMenuEntry kDeviceEntries[] = {
    {CMarvoltDlg::DeviceCommand::Detect, Qt::CTRL | Qt::Key_D, N_("检测JTAG链(&D)...")},
    {CMarvoltDlg::DeviceCommand::Read, Qt::CTRL | Qt::Key_R, N_("回读(&R)...")},
    {CMarvoltDlg::DeviceCommand::Verify, Qt::CTRL | Qt::SHIFT | Qt::Key_V, N_("与文件校验(&V)...")},
    {CMarvoltDlg::DeviceCommand::Erase, Qt::CTRL | Qt::Key_E, N_("擦除(&E)")},
    {CMarvoltDlg::DeviceCommand::BlankCheck, Qt::CTRL | Qt::Key_B, N_("查空(&B)")},
};

// Whether the catalogue gave another text than the original.
bool Translated(const char* original, const char* shown) { return std::string_view(original) != shown; }

template <typename Widget>
Widget* Place(Widget* widget, int id, const QRect& geometry) {
  widget->setObjectName(QString::number(id));
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

QString CMarvoltDlg::Title() { return QString::fromUtf8(Tr("DRALVINE NORB/DOV下载软件")); }

CMarvoltDlg::CMarvoltDlg(Flows& flows, SoundPlayer& sounds, QWidget* parent)
    : QDialog(parent),
      flows_(flows),
      sounds_(sounds),
      lamps_{MakeLampImage(StatusImage::Success), MakeLampImage(StatusImage::Failure)} {
  setWindowTitle(Title());
  setWindowIcon(MakeAppIcon());
  // Fixed size, no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  CreateControls();

  contextMenu_ = new QMenu(this);
  contextMenu_->addAction(QString::fromUtf8(Tr("关于norb_program(&A)...")), this,
                          [this] { OnSysCommand(kAboutCommand); });

  // The Device menu's keys: a line edit takes Ctrl+E (and more, on some
  // desktops) for itself, so the window looks at the keys before any of its
  // controls does. Installed before the held input's filter, which sees them
  // first: during a run they wait as other input does.
  QCoreApplication::instance()->installEventFilter(this);
  input_ = new DeferredInput(this);
  setAcceptDrops(true);
}

CMarvoltDlg::~CMarvoltDlg() {
  QCoreApplication::instance()->removeEventFilter(this);
  destroying_ = true;
  stationSwitch_.off = true;
  // The run's thread may be waiting for this thread to carry out a view
  // operation, so keep serving those until it has ended.
  while (running_) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
  }
}

void CMarvoltDlg::CreateControls() {
  setFont(DialogFont());
  const DialogUnits du = DialogUnitsOf(font());
  setFixedSize(du.Size(308, 201));

  auto* fileLabel = Place(new QLabel(QString::fromUtf8(Tr("烧写文件")), this), kFileLabelId, du.Rect(27, 33, 30, 10));
  fileLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  pathBox_ = Place(new QLineEdit(this), kPathBoxId, du.Rect(63, 30, 172, 14));
  pathBox_->setReadOnly(true);
  pathBox_->setAcceptDrops(false);
  // Enter in the path box ends the dialog as confirmed.
  connect(pathBox_, &QLineEdit::returnPressed, this, &QDialog::accept);

  // The log has the same original words before an opened path, in other English.
  openButton_ = Place(new QPushButton(QString::fromUtf8(TrC("button", "打开烧写文件")), this), kOpenButtonId,
                      du.Rect(241, 30, 50, 14));
  connect(openButton_, &QPushButton::clicked, this, [this] { OpenFile(); });

  runCaption_ = std::string(messages::kOpenFirstCaption);
  runButton_ = Place(new QPushButton(CaptionForDisplay(runCaption_), this), kRunButtonId, du.Rect(217, 103, 84, 91));
  runButton_->setEnabled(false);
  connect(runButton_, &QPushButton::clicked, this, [this] { RunScript(); });

  logBox_ = Place(new QPlainTextEdit(this), kLogBoxId, du.Rect(7, 57, 196, 137));
  logBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
  logBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logBox_->setTabChangesFocus(true);
  logBox_->setAcceptDrops(false);
  connect(logBox_, &QPlainTextEdit::textChanged, this, [this] { OnLogEdited(); });

  statusPicture_ = Place(new QLabel(this), kStatusPictureId, du.Rect(231, 49, 41, 41));
  statusPicture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  if (Translated("烧写文件", Tr("烧写文件")) || Translated("打开烧写文件", TrC("button", "打开烧写文件"))) {
    FitTranslatedTexts(du, fileLabel);
  }

  setTabOrder(pathBox_, openButton_);
  setTabOrder(openButton_, runButton_);
  setTabOrder(runButton_, logBox_);
  pathBox_->setFocus();
}

void CMarvoltDlg::FitTranslatedTexts(const DialogUnits& du, QLabel* fileLabel) {
  // The original row was drawn for the original words; longer ones take
  // their room from the path box, the label first from the margin.
  QRect label = fileLabel->geometry();
  QRect button = openButton_->geometry();
  label.setWidth(std::max(label.width(), fileLabel->sizeHint().width()));
  button.setLeft(button.right() - std::max(button.width(), openButton_->sizeHint().width() + du.X(4)) + 1);
  const int gap = du.X(6);
  if (button.left() - gap - (label.right() + 1 + gap) < du.X(120)) label.moveLeft(du.X(7));
  QRect path = pathBox_->geometry();
  path.setLeft(label.right() + 1 + gap);
  path.setRight(button.left() - gap - 1);
  fileLabel->setGeometry(label);
  openButton_->setGeometry(button);
  pathBox_->setGeometry(path);
}

QWidget* CMarvoltDlg::Control(int id) const {
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CMarvoltDlg::OnSysCommand(int command) {
  // Command ids keep their low four bits for the system's own use.
  if ((command & ~0xF) == kAboutCommand) {
    CAboutDlg about(this);
    about.exec();
  }
}

void CMarvoltDlg::keyPressEvent(QKeyEvent* event) {
  // No control takes F5 or F1, so they reach the window from any of them.
  if (event->key() == Qt::Key_F5) {
    RunScript();
    event->accept();
    return;
  }
  if (optionsCommand_ && event->key() == Qt::Key_Comma && event->modifiers() == Qt::ControlModifier) {
    event->accept();
    optionsCommand_();
    return;
  }
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    event->accept();
    OnSysCommand(kAboutCommand);
    return;
  }
  QDialog::keyPressEvent(event);
}

void CMarvoltDlg::SetOptionsCommand(std::function<void()> command) {
  optionsCommand_ = std::move(command);
  QAction* options = contextMenu_->addAction(QString::fromUtf8(Tr("选项(&O)...")), this, [this] {
    if (optionsCommand_ && !running_) optionsCommand_();
  });
  // Shown in the menu; the window itself takes the key (keyPressEvent).
  options->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  options->setShortcutContext(Qt::WidgetShortcut);
}

void CMarvoltDlg::SetDeviceCommands(DeviceFlows& device, std::function<void(unsigned position)> choosePosition) {
  device_ = &device;
  choosePosition_ = std::move(choosePosition);
  device_->SetProgress(ProgressCallback());
  auto* menu = new QMenu(QString::fromUtf8(Tr("器件(&D)")), contextMenu_);
  for (const DeviceMenuEntry& entry : kDeviceEntries) {
    QAction* action = menu->addAction(QString::fromUtf8(Tr(entry.text)), this,
                                      [this, command = entry.command] { RunDeviceCommand(command); });
    // Shown in the menu; the window itself takes the key (eventFilter).
    action->setShortcut(QKeySequence(entry.key));
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  menu->addSeparator();
  stationAction_ = menu->addAction(QString::fromUtf8(Tr("工位模式(&S)")));
  stationAction_->setCheckable(true);
  connect(stationAction_, &QAction::toggled, this, [this](bool on) { ToggleStation(on); });
  // Beside About, whatever was added after it.
  const QList<QAction*> entries = contextMenu_->actions();
  contextMenu_->insertMenu(entries.size() > 1 ? entries[1] : nullptr, menu);
}

std::optional<CMarvoltDlg::DeviceCommand> CMarvoltDlg::DeviceCommandOfKey(const QKeyEvent& key) const {
  if (device_ == nullptr) return std::nullopt;
  const QKeyCombination pressed = key.keyCombination();
  for (const DeviceMenuEntry& entry : kDeviceEntries) {
    if (entry.key == pressed) return entry.command;
  }
  return std::nullopt;
}

bool CMarvoltDlg::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    if (const std::optional<DeviceCommand> command = DeviceCommandOfKey(*static_cast<QKeyEvent*>(event))) {
      // An accepted override keeps the key from any shortcut; it comes back
      // as a key press.
      event->accept();
      if (event->type() == QEvent::KeyPress) RunDeviceCommand(*command);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CMarvoltDlg::RunDeviceCommand(DeviceCommand command) {
  if (device_ == nullptr || running_) return;
  DeviceFlows& device = *device_;
  switch (command) {
    case DeviceCommand::Detect:
      DetectChain();
      return;
    case DeviceCommand::Read:
    case DeviceCommand::Verify: {
      const bool read = command == DeviceCommand::Read;
      const auto dialog = MakeJedDialog(this, read ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
      const std::string path = QDir::toNativeSeparators(dialog->selectedFiles().front()).toStdString();
      RunOffThread([this, &device, read, path] {
        if (read) {
          device.Read(*this, path);
        } else {
          device.Verify(*this, path);
        }
      });
      return;
    }
    case DeviceCommand::Erase: {
      const auto confirmation = MakeEraseConfirmation(this);
      if (confirmation->exec() != QMessageBox::Yes) return;
      RunOffThread([this, &device] { device.Erase(*this); });
      return;
    }
    case DeviceCommand::BlankCheck:
      RunOffThread([this, &device] { device.BlankCheck(*this); });
      return;
  }
}

void CMarvoltDlg::ToggleStation(bool on) {
  if (!on) {
    stationSwitch_.off = true;
    return;
  }
  if (device_ == nullptr || running_) {
    const QSignalBlocker quiet(stationAction_);
    stationAction_->setChecked(false);
    return;
  }
  stationSwitch_.off = false;
  openButton_->setEnabled(false);
  RunOffThread([this] { device_->Station(*this, stationSwitch_); },
               [this] {
                 const QSignalBlocker quiet(stationAction_);
                 stationAction_->setChecked(false);
                 openButton_->setEnabled(true);
               },
               false);
  // The Device menu's keys wait for the station's end, as they wait for a run.
  input_->HoldOnly([this](const QEvent& event) {
    const bool key = event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
    return key && DeviceCommandOfKey(static_cast<const QKeyEvent&>(event)).has_value();
  });
}

void CMarvoltDlg::DetectChain() {
  auto detection = std::make_shared<std::optional<Detection>>();
  RunOffThread([this, detection] { *detection = device_->Detect(*this); },
               [this, detection] {
                 if (!*detection) return;
                 CChainDlg chain(**detection, device_->position(), this);
                 if (chain.exec() != QDialog::Accepted) return;
                 if (const std::optional<unsigned> position = chain.chosen(); position && choosePosition_) {
                   choosePosition_(*position);
                 }
               });
}

void CMarvoltDlg::dragEnterEvent(QDragEnterEvent* event) {
  // A file dropped during a run would have nothing to wait behind: the
  // drag is refused until the run ends.
  if (!running_ && !DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMarvoltDlg::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (running_ || path.isEmpty()) return;
  event->acceptProposedAction();
  OpenFileNamed(path);
}

void CMarvoltDlg::contextMenuEvent(QContextMenuEvent* event) {
  contextMenu_->popup(event->globalPos());
  event->accept();
}

void CMarvoltDlg::OpenFile() {
  // Only the station lets input through while it runs.
  if (running_) return;
  flows_.OpenFile(*this);
}

void CMarvoltDlg::OpenFileNamed(const QString& path) {
  // The open dialog answers with a clean absolute path; so does this.
  namedFile_ = ChosenFileOf(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
  OpenFile();
  namedFile_.reset();
}

void CMarvoltDlg::RunScript() {
  // Input is held during a run, so a second start can only come from code
  // clicking the button directly; it has nothing to add to the run going on.
  if (running_) return;
  RunOffThread([this] {
    if (device_ != nullptr) {
      device_->Run(*this);
    } else {
      flows_.RunScript(*this);
    }
  });
}

void CMarvoltDlg::RunOffThread(std::function<void()> work, std::function<void()> after, bool holdInput) {
  running_ = true;
  if (holdInput) input_->Hold();
  progressConsumed_ = 0;
  progressTotal_ = 0;
  afterRun_ = std::move(after);
  emit RunStarted();
  worker_ = std::thread([this, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      qCritical(Tr("The run stopped on an unexpected error: %s"), e.what());
    } catch (...) {
      qCritical("%s", Tr("The run stopped on an unexpected error"));
    }
    QMetaObject::invokeMethod(
        this, [this] { OnRunEnded(); }, Qt::QueuedConnection);
  });
}

void CMarvoltDlg::OnRunEnded() {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  setWindowTitle(Title());
  const std::function<void()> after = std::move(afterRun_);
  afterRun_ = nullptr;
  emit RunFinished();
  if (closeAfterRun_) {
    const QString words = lastWords_ ? lastWords_() : QString();
    if (!words.isEmpty()) AppendToLogBox(words);
    // Closing sends the window a close event, which held input would keep
    // back like the user's own.
    input_->Drop();
    reject();
    return;
  }
  if (destroying_) return;
  // A dialog that shows what the run found comes before the input held
  // during the run.
  if (after) after();
  input_->Release();
}

void CMarvoltDlg::CloseAfterRun(std::function<QString()> lastWords) {
  if (running_) {
    closeAfterRun_ = true;
    lastWords_ = std::move(lastWords);
    return;
  }
  reject();
}

void CMarvoltDlg::AppendToLogBox(const QString& line) {
  // Not part of the message log: the window closes right after it.
  settingLog_ = true;
  QTextCursor end(logBox_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(line + QLatin1Char('\n'));
  settingLog_ = false;
  QScrollBar* bar = logBox_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void CMarvoltDlg::OnLogEdited() {
  // Our own SetLogText changes the text too; only the user's edits are undone.
  if (settingLog_) return;
  flows_.RefreshLog(*this);
}

std::function<void(std::uint64_t, std::uint64_t)> CMarvoltDlg::ProgressCallback() {
  return [this](std::uint64_t consumed, std::uint64_t total) {
    progressConsumed_ = consumed;
    progressTotal_ = total;
    // One title update waits at a time; it shows the latest figures.
    if (!progressPosted_.exchange(true)) {
      QMetaObject::invokeMethod(
          this, [this] { ShowProgress(); }, Qt::QueuedConnection);
    }
  };
}

void CMarvoltDlg::ShowProgress() {
  progressPosted_ = false;
  const std::uint64_t total = progressTotal_;
  if (!running_ || total == 0) return;
  const std::uint64_t consumed = std::min<std::uint64_t>(progressConsumed_, total);
  const int percent = static_cast<int>(static_cast<double>(consumed) * 100 / total);
  setWindowTitle(QStringLiteral("%1 - %2%").arg(Title()).arg(percent));
}

void CMarvoltDlg::OnGuiThread(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

std::optional<ChosenFile> CMarvoltDlg::ChooseFileToOpen() {
  if (namedFile_) return namedFile_;
  std::optional<ChosenFile> chosen;
  OnGuiThread([this, &chosen] {
    const auto dialog = MakeOpenDialog(this);
    if (dialog->exec() != QDialog::Accepted) return;
    const QStringList files = dialog->selectedFiles();
    if (!files.isEmpty()) chosen = ChosenFileOf(files.front());
  });
  return chosen;
}

void CMarvoltDlg::SetPathText(const std::string& text) {
  OnGuiThread([this, &text] {
    pathBox_->setText(FromUtf8(text));
    pathBox_->setCursorPosition(0);
  });
}

void CMarvoltDlg::SetLogText(const std::string& text) {
  OnGuiThread([this, &text] {
    settingLog_ = true;
    logBox_->setPlainText(LogForDisplay(text));
    settingLog_ = false;
  });
}

void CMarvoltDlg::ScrollLogToEnd() {
  OnGuiThread([this] {
    QScrollBar* bar = logBox_->verticalScrollBar();
    bar->setValue(bar->maximum());
  });
}

void CMarvoltDlg::SetRunEnabled(bool enabled) {
  OnGuiThread([this, enabled] { runButton_->setEnabled(enabled); });
}

void CMarvoltDlg::SetRunCaption(const std::string& caption) {
  OnGuiThread([this, &caption] {
    runCaption_ = caption;
    runButton_->setText(CaptionForDisplay(caption));
  });
}

void CMarvoltDlg::HideStatusPicture() {
  OnGuiThread([this] { statusPicture_->hide(); });
}

void CMarvoltDlg::ShowStatusImage(StatusImage image) {
  OnGuiThread([this, image] {
    const QImage& lamp = lamps_[image == StatusImage::Success ? 0 : 1];
    statusPicture_->setPixmap(QPixmap::fromImage(lamp));
    // A picture control takes the size of its bitmap, keeping its place.
    statusPicture_->resize(lamp.size());
    statusPicture_->show();
  });
}

void CMarvoltDlg::PlaySoundFile(const std::string& fileName) {
  OnGuiThread([this, &fileName] { sounds_.Play(FromUtf8(fileName)); });
}

bool CMarvoltDlg::WaitForHeldScript(const std::string& stagedPath) {
  const QString text =
      QString::fromUtf8(Tr("%1 is in use by another run of Marvolt in this folder (another window or marvolt-cli).\n"
                           "Let that run finish or close it, then open the file again; or open a file with another "
                           "name."))
          .arg(FromUtf8(stagedPath));
  OnGuiThread([this, &text] {
    if (heldNotice_) {
      heldNotice_(text);
    } else {
      QMessageBox::warning(this, Title(), text);
    }
  });
  return false;
}

}  // namespace marvolt
