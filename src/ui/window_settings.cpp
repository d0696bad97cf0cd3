#include "ui/window_settings.h"

#include <QMessageBox>
#include <QSettings>
#include <utility>

#include "control/cable_factory.h"
#include "control/job.h"
#include "control/session.h"
#include "ui/options_dlg.h"
#include "util/i18n.h"

namespace marvolt {
namespace {

const WindowOptions kDefaults;

// The keys of the settings file.
const QString kCable = QStringLiteral("cable");
const QString kFast = QStringLiteral("fast");
const QString kVerify = QStringLiteral("verify");
const QString kNoProtect = QStringLiteral("noProtect");
const QString kPosition = QStringLiteral("position");
const QString kIrLengths = QStringLiteral("irLengths");

std::string StoredText(const QSettings& settings, const QString& key, const std::string& otherwise) {
  return settings.contains(key) ? settings.value(key).toString().toStdString() : otherwise;
}

bool StoredFlag(const QSettings& settings, const QString& key, bool otherwise) {
  return settings.contains(key) ? settings.value(key).toBool() : otherwise;
}

}  // namespace

std::unique_ptr<QSettings> OpenWindowSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("marvolt"),
                                     QStringLiteral("marvolt"));
}

WindowOptions WithStoredOptions(const WindowOptions& commandLine, const QSettings& settings) {
  // A flag or a value the command line left at its default was not given.
  WindowOptions options = commandLine;
  if (commandLine.job.cable == kDefaults.job.cable)
    options.job.cable = StoredText(settings, kCable, kDefaults.job.cable);
  if (!commandLine.job.fast) options.job.fast = StoredFlag(settings, kFast, false);
  if (!commandLine.job.verify) options.job.verify = StoredFlag(settings, kVerify, false);
  if (!commandLine.job.noProtect) options.job.noProtect = StoredFlag(settings, kNoProtect, false);
  // The position and its IR lengths go together.
  if (commandLine.job.position.empty() && commandLine.job.irLengths.empty()) {
    options.job.position = StoredText(settings, kPosition, {});
    options.job.irLengths = StoredText(settings, kIrLengths, {});
  }
  return options;
}

void StoreChangedOptions(const WindowOptions& before, const WindowOptions& after, QSettings& settings) {
  if (after.job.cable != before.job.cable) settings.setValue(kCable, QString::fromStdString(after.job.cable));
  if (after.job.fast != before.job.fast) settings.setValue(kFast, after.job.fast);
  if (after.job.verify != before.job.verify) settings.setValue(kVerify, after.job.verify);
  if (after.job.noProtect != before.job.noProtect) settings.setValue(kNoProtect, after.job.noProtect);
  if (after.job.position != before.job.position || after.job.irLengths != before.job.irLengths) {
    settings.setValue(kPosition, QString::fromStdString(after.job.position));
    settings.setValue(kIrLengths, QString::fromStdString(after.job.irLengths));
  }
  settings.sync();
}

// The command line's own check, in its words.
QString CheckOptions(const WindowOptions& options) {
  if (const Result<Job> job = JobOf(options); !job) return QString::fromStdString(job.refusal().text);
  return {};
}

QString ApplyOptions(Session& session, const WindowOptions& before, const WindowOptions& after, DiagnosticSink& sink,
                     StopToken* stop) {
  const Result<Job> job = JobOf(after);
  if (!job) return QString::fromStdString(job.refusal().text);
  if (after.job.cable != before.job.cable || after.job.fast != before.job.fast ||
      after.job.position != before.job.position || after.job.irLengths != before.job.irLengths) {
    Result<std::unique_ptr<CableRun>> made = CableRun::Create(*job, sink, stop);
    if (!made) return QString::fromStdString(made.refusal().text);
    session.ReplaceRun(std::move(*made));
  }
  session.flows().SetScriptOptions(job->scriptOptions());
  return {};
}

WindowSettings::WindowSettings(const WindowOptions& commandLine, std::function<std::unique_ptr<QSettings>()> open)
    : open_(std::move(open)) {
  current_ = WithStoredOptions(commandLine, *open_());
  if (commandLine.job.cable.starts_with("sim")) virtualCable_ = commandLine.job.cable;
}

std::vector<CableChoice> CableChoices(const std::string& current, const std::string& virtualCable) {
  std::vector<CableChoice> choices;
  choices.push_back({"ftdi", QString::fromUtf8(Tr("ftdi：找到的第一个FTDI下载器"))});
  std::string error;
  for (const FtdiPortInfo& port : ListCablePorts("ftdi", error)) {
    if (!port.mpsse) continue;
    const std::string spec = "ftdi:index=" + std::to_string(port.index);
    choices.push_back({spec, QStringLiteral("%1: %2 %3 %4 %5")
                                 .arg(QString::fromStdString(spec), QString::fromStdString(port.chip),
                                      QString(QLatin1Char(port.channel)), QString::fromStdString(port.serial),
                                      QString::fromStdString(port.description))
                                 .simplified()});
  }
  if (!virtualCable.empty()) {
    choices.push_back(
        {virtualCable, QString::fromUtf8(Tr("%1：虚拟下载器")).arg(QString::fromStdString(virtualCable))});
  }
  bool listed = false;
  for (const CableChoice& choice : choices) listed = listed || choice.spec == current;
  if (!listed) choices.push_back({current, QString::fromStdString(current)});
  return choices;
}

bool SameOptions(const WindowOptions& a, const WindowOptions& b) {
  return a.job.cable == b.job.cable && a.job.fast == b.job.fast && a.job.verify == b.job.verify &&
         a.job.noProtect == b.job.noProtect && a.job.position == b.job.position && a.job.irLengths == b.job.irLengths;
}

void WindowSettings::Edit(QWidget* parent, Session& session, DiagnosticSink& sink, StopToken* stop) {
  COptionsDlg dialog(current_, CableChoices(current_.job.cable, virtualCable_), parent);
  if (dialog.exec() != QDialog::Accepted) return;
  WindowOptions chosen = dialog.options();
  chosen.file = current_.file;
  chosen.job.maxTck = current_.job.maxTck;
  // Unchanged options leave the settings file unwritten, or as it was.
  if (SameOptions(chosen, current_)) return;
  const QString error = ApplyOptions(session, current_, chosen, sink, stop);
  if (!error.isEmpty()) {
    QMessageBox::warning(parent, COptionsDlg::Title(), error);
    return;
  }
  StoreChangedOptions(current_, chosen, *open_());
  current_ = std::move(chosen);
}

}  // namespace marvolt

namespace marvolt {

QString WindowSettings::ChoosePosition(unsigned position, Session& session, DiagnosticSink& sink, StopToken* stop) {
  WindowOptions chosen = current_;
  chosen.job.position = std::to_string(position);
  if (SameOptions(chosen, current_)) return {};
  const QString error = ApplyOptions(session, current_, chosen, sink, stop);
  if (error.isEmpty()) current_ = std::move(chosen);
  return error;
}

}  // namespace marvolt
