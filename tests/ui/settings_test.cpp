// The Options dialog over a real session on the virtual cable: what it keeps
// in the settings file, when it writes it, what the command line overrides,
// and that a change reaches the next run.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "control/job.h"
#include "control/session.h"
#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "ui/options_dlg.h"
#include "ui/ui_test_helpers.h"
#include "ui/window_settings.h"
#include "util/diag.h"

namespace marvolt {
namespace {

using test::FakeSounds;
using test::kLongWaitMs;
using test::OnNextModal;

const QString kExampleJed = QStringLiteral(MARVOLT_SOURCE_DIR "/examples/xc9572xl-demo.jed");

WindowOptions GivenCable(const std::string& cable) {
  WindowOptions options;
  options.job.cable = cable;
  return options;
}

// A start of the window with its settings under a folder of the test's.
struct SettingsWindow {
  QTemporaryDir work;
  test::WorkingDir cwd{work.path()};
  QString settingsPath = work.filePath(QStringLiteral("config/marvolt/marvolt.conf"));
  StringSink diagnostics;
  WindowSettings settings;
  std::unique_ptr<Session> session;
  FakeSounds sounds;
  std::unique_ptr<CMarvoltDlg> dlg;

  explicit SettingsWindow(const WindowOptions& commandLine)
      : settings(commandLine, [this] { return std::make_unique<QSettings>(settingsPath, QSettings::NativeFormat); }) {
    WindowOptions given;
    given.job.cable = settings.current().job.cable;
    given.job.position = settings.current().job.position;
    const Result<Job> job = JobOf(given);
    if (!job) qFatal("job refused: %s", job.refusal().text.c_str());
    Result<std::unique_ptr<Session>> made = Session::Create(*job, diagnostics);
    if (!made) qFatal("session refused: %s", made.refusal().text.c_str());
    session = std::move(*made);
    dlg = std::make_unique<CMarvoltDlg>(*session, sounds);
    dlg->SetOptionsCommand([this] { settings.Edit(dlg.get(), *session, diagnostics, nullptr); });
    dlg->show();
    dlg->activateWindow();
  }

  QString log() { return qobject_cast<QPlainTextEdit*>(dlg->Control(CMarvoltDlg::kLogBoxId))->toPlainText(); }

  // Ctrl+, from the control that has the focus; `edit` works the dialog,
  // whose OK is then pressed.
  void EditOptions(QWidget* focus, const std::function<void(COptionsDlg*)>& edit) {
    focus->setFocus();
    bool seen = false;
    OnNextModal([&](QWidget* modal) {
      auto* options = qobject_cast<COptionsDlg*>(modal);
      QVERIFY(options != nullptr);
      seen = true;
      edit(options);
      options->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier);
    QVERIFY(seen);
  }

  // Opens the example and runs it; the log's lines after the opening ones.
  QStringList OpenAndRun() {
    dlg->OpenFileNamed(kExampleJed);
    QSignalSpy finished(dlg.get(), &CMarvoltDlg::RunFinished);
    const qsizetype before = log().count(QLatin1Char('\n'));
    QTest::keyClick(dlg.get(), Qt::Key_F5);
    if (!finished.wait(kLongWaitMs)) return {};
    return log().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(before);
  }
};

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void theCommandLineWinsOverWhatIsStored_data();
  void theCommandLineWinsOverWhatIsStored();
  void nothingIsWrittenUntilAnOptionChanges();
  void aChangeAppliesFromTheNextRunAndIsKept();
  void aBadPositionKeepsTheDialogOpen();
};

void SettingsTest::theCommandLineWinsOverWhatIsStored_data() {
  QTest::addColumn<QStringList>("stored");  // key=value
  QTest::addColumn<QStringList>("given");   // what the command line gave
  QTest::addColumn<QString>("expected");    // cable|fast|verify|noProtect|position|irLengths
  QTest::newRow("nothing stored, nothing given: the defaults") << QStringList{} << QStringList{} << "ftdi|0|0|0||";
  QTest::newRow("stored options apply") << QStringList{"cable=ftdi:index=1", "fast=true",  "verify=true",
                                                       "noProtect=true",     "position=2", "irLengths=8,8"}
                                        << QStringList{} << "ftdi:index=1|1|1|1|2|8,8";
  QTest::newRow("the command line's cable and position win")
      << QStringList{"cable=ftdi:index=1", "fast=true", "position=2", "irLengths=8,8"}
      << QStringList{"cable=sim:XC9572XL", "position=auto"} << "sim:XC9572XL|1|0|0|auto|";
  QTest::newRow("a flag given stays given") << QStringList{"fast=false"} << QStringList{"fast"} << "ftdi|1|0|0||";
}

void SettingsTest::theCommandLineWinsOverWhatIsStored() {
  QFETCH(QStringList, stored);
  QFETCH(QStringList, given);
  QFETCH(QString, expected);
  QTemporaryDir dir;
  QSettings settings(dir.filePath(QStringLiteral("marvolt.conf")), QSettings::NativeFormat);
  for (const QString& pair : stored)
    settings.setValue(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
  WindowOptions commandLine;
  for (const QString& option : given) {
    const std::string value = option.section(QLatin1Char('='), 1).toStdString();
    if (option.startsWith(QStringLiteral("cable="))) commandLine.job.cable = value;
    if (option.startsWith(QStringLiteral("position="))) commandLine.job.position = value;
    if (option == QStringLiteral("fast")) commandLine.job.fast = true;
  }
  const WindowOptions o = WithStoredOptions(commandLine, settings);
  QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5|%6")
               .arg(QString::fromStdString(o.job.cable))
               .arg(int(o.job.fast))
               .arg(int(o.job.verify))
               .arg(int(o.job.noProtect))
               .arg(QString::fromStdString(o.job.position), QString::fromStdString(o.job.irLengths)),
           expected);
}

void SettingsTest::nothingIsWrittenUntilAnOptionChanges() {
  SettingsWindow w(GivenCable("sim:XC9572XL"));
  QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));
  auto* pathBox = w.dlg->Control(CMarvoltDlg::kPathBoxId);
  auto* logBox = w.dlg->Control(CMarvoltDlg::kLogBoxId);

  // Opened and confirmed unchanged, from the path box: nothing written.
  QString shownCable;
  w.EditOptions(pathBox, [&shownCable](COptionsDlg* dialog) {
    shownCable = dialog->findChild<QComboBox*>(QStringLiteral("cable"))->currentData().toString();
  });
  QCOMPARE(shownCable, QStringLiteral("sim:XC9572XL"));
  QVERIFY(!QFileInfo::exists(w.settingsPath));
  QVERIFY(QDir(w.work.filePath(QStringLiteral("config"))).isEmpty() ||
          !QFileInfo::exists(w.work.filePath(QStringLiteral("config"))));

  // One option changed, from the log box: only that one is stored.
  w.EditOptions(logBox,
                [](COptionsDlg* dialog) { dialog->findChild<QCheckBox*>(QStringLiteral("fast"))->setChecked(true); });
  QVERIFY(QFileInfo::exists(w.settingsPath));
  QSettings stored(w.settingsPath, QSettings::NativeFormat);
  QCOMPARE(stored.allKeys(), QStringList{QStringLiteral("fast")});
  QCOMPARE(stored.value(QStringLiteral("fast")).toBool(), true);
  QVERIFY(w.session->run().options().speed == Speed::Fast);
  QVERIFY(w.session->flows().scriptOptions().fast);

  // The next start without a cable on its command line: fast, the real cable.
  WindowSettings next(WindowOptions{},
                      [&w] { return std::make_unique<QSettings>(w.settingsPath, QSettings::NativeFormat); });
  QVERIFY(next.current().job.fast);
  QCOMPARE(next.current().job.cable, std::string("ftdi"));
}

void SettingsTest::aChangeAppliesFromTheNextRunAndIsKept() {
  if (!QFileInfo::exists(kExampleJed)) QSKIP("the example fuse map is missing");
  SettingsWindow w(GivenCable("sim:XC9572XL"));
  QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));
  QCOMPARE(w.OpenAndRun().last(), QString::fromUtf8("烧写开始,加密完成，烧写成功"));

  // A position the chain does not have: the run is placed anew, and refused.
  w.EditOptions(w.dlg->Control(CMarvoltDlg::kPathBoxId), [](COptionsDlg* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("position"))->setText(QStringLiteral("2"));
  });
  const QStringList refused = w.OpenAndRun();
  QVERIFY2(refused.size() >= 2, qPrintable(refused.join(QLatin1Char('\n'))));
  QCOMPARE(refused[refused.size() - 2],
           QString::fromUtf8("烧写开始-------------------------烧写失败-------------------------"));
  QVERIFY2(refused.last().contains(QStringLiteral("position 2")), qPrintable(refused.last()));

  // The real cable from the list: the session's cable is made anew.
  w.EditOptions(w.dlg->Control(CMarvoltDlg::kPathBoxId), [](COptionsDlg* dialog) {
    auto* cable = dialog->findChild<QComboBox*>(QStringLiteral("cable"));
    cable->setCurrentIndex(cable->findData(QStringLiteral("ftdi")));
    dialog->findChild<QLineEdit*>(QStringLiteral("position"))->clear();
  });
  QCOMPARE(w.session->run().options().cable.text, std::string("ftdi"));
  QVERIFY(w.session->cable().sim == nullptr);
  QSettings stored(w.settingsPath, QSettings::NativeFormat);
  QCOMPARE(stored.value(QStringLiteral("cable")).toString(), QStringLiteral("ftdi"));
  QCOMPARE(stored.value(QStringLiteral("position")).toString(), QString());
}

void SettingsTest::aBadPositionKeepsTheDialogOpen() {
  SettingsWindow w(GivenCable("sim:XC9572XL"));
  QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));
  w.EditOptions(w.dlg->Control(CMarvoltDlg::kPathBoxId), [](COptionsDlg* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("position"))->setText(QStringLiteral("abc"));
  });
  // OK was refused, and the dialog closed afterwards: nothing applied or stored.
  QVERIFY(!w.session->run().options().placement.chosen());
  QVERIFY(!QFileInfo::exists(w.settingsPath));
  COptionsDlg dialog(WindowOptions{}, CableChoices("ftdi", {}));
  // The dialog speaks the window's language.
  QCOMPARE(dialog.windowTitle(), QString::fromUtf8("选项"));
  QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), QString::fromUtf8("确定"));
  QCOMPARE(dialog.findChild<QCheckBox*>(QStringLiteral("noProtect"))->text(), QString::fromUtf8("不加密(&N)"));
  QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("cable"))->itemText(0),
           QString::fromUtf8("ftdi：找到的第一个FTDI下载器"));
  dialog.findChild<QLineEdit*>(QStringLiteral("position"))->setText(QStringLiteral("0"));
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("refusal"))->text(),
           QStringLiteral("--position takes a position from 1 or auto, not \"0\""));
  dialog.findChild<QLineEdit*>(QStringLiteral("position"))->setText(QString());
  dialog.findChild<QLineEdit*>(QStringLiteral("irLengths"))->setText(QStringLiteral("8,8"));
  dialog.accept();
  QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("refusal"))->text(),
           QStringLiteral("--ir-lengths goes with --position"));
}

}  // namespace marvolt

QTEST_MAIN(marvolt::SettingsTest)
#include "settings_test.moc"
