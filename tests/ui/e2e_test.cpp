// The real window over a real session on the virtual cable: open a fuse map
// through the open dialog, program it, and read the outcome off the window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <cstdint>
#include <memory>

#include "control/cable_factory.h"
#include "control/session.h"
#include "control/staging.h"
#include "jtag/forwarding_port.h"
#include "sim/sim_cable.h"
#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "ui/ui_test_helpers.h"
#include "util/diag.h"

namespace marvolt {
namespace {

using test::FakeSounds;
using test::Gate;
using test::GatedPort;
using test::kLongWaitMs;
using test::OnNextModal;

const QString kExampleJed = QStringLiteral(MARVOLT_SOURCE_DIR "/examples/xc9572xl-demo.jed");

// One window over a session of its own, in a working directory of its own.
struct RealWindow {
  // The members are built in order and destroyed in reverse: the temporary directory exists before
  // the working directory moves into it, and the directory change is undone before the directory
  // is removed.
  QTemporaryDir work;
  test::WorkingDir cwd{work.path()};
  StringSink diagnostics;
  // Used only when holdAtWrite is positive; tests wait on HasWaiter to know a run has reached the
  // gate, then Open it to let the run continue.
  Gate gate;
  std::unique_ptr<Session> session;
  FakeSounds sounds;
  // The dialog takes the session and the sounds by reference, so it is declared after them and is
  // gone before they are.
  std::unique_ptr<CMarvoltDlg> dlg;

  // An unknown or refused cable spec ends the whole test binary through qFatal rather than failing
  // one test.
  explicit RealWindow(const std::string& cableSpec, int holdAtWrite = 0) {
    CableOrError made = MakeCable(cableSpec, nullptr);
    if (!made.cable) qFatal("cable spec refused: %s", made.error.c_str());
    // Puts a GatedPort over the simulated port, built with the gate and holdAtWrite, so a run can
    // be stopped partway until the test opens the gate.
    if (holdAtWrite > 0) {
      made.cable->device = std::make_unique<GatedPort>(made.cable->sim->port(), gate, holdAtWrite);
    }
    session = std::make_unique<Session>(
        std::make_unique<CableRun>(std::move(made.cable), nullptr, diagnostics, nullptr), diagnostics, nullptr);
    dlg = std::make_unique<CMarvoltDlg>(*session, sounds);
    // The progress callback comes from the dialog, so it can only be installed once the dialog
    // exists.
    session->SetProgressCallback(dlg->ProgressCallback());
    dlg->show();
  }
  ~RealWindow() {
    // The gate is opened before the dialog is reset, so no run is left held at the gate when the
    // window goes.
    gate.Open();
    dlg.reset();
  }

  QWidget* control(int id) { return dlg->Control(id); }
  QString log() { return qobject_cast<QPlainTextEdit*>(control(CMarvoltDlg::kLogBoxId))->toPlainText(); }
  QPushButton* button(int id) { return qobject_cast<QPushButton*>(control(id)); }
  QLabel* picture() { return qobject_cast<QLabel*>(control(CMarvoltDlg::kStatusPictureId)); }
  // Writes the virtual cable has taken, its opening included.
  std::uint64_t cableWrites() { return session->cable().sim->Figures().cable.writeCalls; }

  // Clicks the open button and types the path into the open dialog.
  void Open(const QString& path) {
    // Registered before the click, because the click opens a modal file dialog that blocks until
    // something answers it; the answer types the path into the dialog's name box and presses
    // Return to accept it.
    OnNextModal([path](QWidget* modal) {
      auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(qobject_cast<QFileDialog*>(modal) != nullptr && name != nullptr);
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(button(CMarvoltDlg::kOpenButtonId), Qt::LeftButton);
  }
};

// Green or red by the centre of the lamp shown.
QString LampColour(const QLabel* picture) {
  // A hidden label or an empty pixmap counts as no lamp. Otherwise the pixel at (30, 34) is
  // sampled, and a green channel above the red one means green; anything else, equal channels
  // included, counts as red.
  if (!picture->isVisible() || picture->pixmap().isNull()) return QStringLiteral("none");
  const QColor centre = picture->pixmap().toImage().pixelColor(30, 34);
  return centre.green() > centre.red() ? QStringLiteral("green") : QStringLiteral("red");
}

// A file the example's bytes go to.
QString CopyOfExample(const QString& path, bool damaged) {
  // Any failure to read or write returns an empty string, which callers test with isEmpty.
  QFile example(kExampleJed);
  if (!example.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = example.readAll();
  if (damaged) {
    // One fuse flipped: the C checksum no longer matches.
    const qsizetype digit = bytes.indexOf(' ', bytes.indexOf("\nL")) + 1;
    // Toggles the digit between '0' and '1'; any other character becomes '0'.
    bytes[digit] = bytes[digit] == '0' ? '1' : '0';
  }
  QFile copy(path);
  // A short write counts as a failure just as a failed open does.
  if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) return {};
  return path;
}

// The log ends each line with a newline, so its last section is empty and -2 picks the line before
// it; for "a\nb\n" the sections are "a", "b" and "", giving "b".
QString LastLogLine(const QString& log) { return log.section(QLatin1Char('\n'), -2, -2); }

}  // namespace

// Each private slot is one test run by QTEST_MAIN; a slot ending in _data supplies the rows its
// namesake fetches.
class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void openAndRunOnTheVirtualCable_data();
  void openAndRunOnTheVirtualCable();
  void aSlowRunKeepsTheWindowAliveAndHoldsTheOpenClick();
  void aRunAfterAnOpenThatStagedNothingSendsNothing();
  void aTitleHeldByAnotherRunIsNotOpened();
  void aDroppedFileOpensAsTheOpenButtonDoes();
};

// Each row gives a cable spec, the outcome line, the reason lines that follow it, the lamp and the
// sound; an empty sound means none is played.
void EndToEndTest::openAndRunOnTheVirtualCable_data() {
  QTest::addColumn<QString>("cable");
  QTest::addColumn<QString>("partsLine");
  QTest::addColumn<QStringList>("reason");  // the lines after the Parts' line
  QTest::addColumn<QString>("lamp");
  QTest::addColumn<QString>("sound");
  const QString failed = QString::fromUtf8("烧写开始-------------------------烧写失败-------------------------");
  QTest::newRow("programmed") << "sim:XC9572XL"
                              << "烧写开始,加密完成，烧写成功" << QStringList{} << "green"
                              << "成功.wav";
  QTest::newRow("wrong device answers")
      << "sim:XC9572XL,idcode=XC9536XL" << failed
      << QStringList{"stopped at line 21: SDR 32: TDO differs at bit 13 (bits 8-15 read 20, expected 40, mask ff)",
                     "the device is an XC9536XL (IDCODE 0x09602093), the file is for an XC9572XL"}
      << "red"
      << "失败.wav";
  QTest::newRow("a fuse that does not take its value")
      << "sim:XC9572XL,stuck=2" << failed
      << QStringList{"stopped at line 1903: SDR 50: TDO differs at bit 4 (bits 0-7 read 41, expected 51, mask ff)"}
      << "red"
      << "失败.wav";
  // Without a cable nothing is sent, so no lamp is shown and no sound plays.
  QTest::newRow("no cable") << "sim:XC9572XL,nocable"
                            << "无法找到下载器，请使用本司的NORB或DOV下载器" << QStringList{} << "none"
                            << "";
}

void EndToEndTest::openAndRunOnTheVirtualCable() {
  QFETCH(QString, cable);
  QFETCH(QString, partsLine);
  QFETCH(QStringList, reason);
  QFETCH(QString, lamp);
  QFETCH(QString, sound);
  // Every test here needs the example file, which the build locates through MARVOLT_SOURCE_DIR.
  if (!QFileInfo::exists(kExampleJed)) QSKIP("the example fuse map is missing");
  RealWindow w(cable.toStdString());
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));

  w.Open(kExampleJed);
  QCOMPARE(w.log(),
           QString::fromUtf8("打开烧写文件") + kExampleJed + QString::fromUtf8("\n文件对应的芯片为XC9572XL\n"));
  QPushButton* run = w.button(CMarvoltDlg::kRunButtonId);
  QVERIFY(run->isEnabled());
  QCOMPARE(run->text(), QString::fromUtf8("烧录(F5)"));
  // Opening stages the file under temp/ in the working directory, named after the file's base
  // name, before any run.
  QVERIFY(QFileInfo(w.work.filePath(QStringLiteral("temp/xc9572xl-demo"))).size() > 0);

  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  QTest::mouseClick(run, Qt::LeftButton);
  QVERIFY(finished.wait(kLongWaitMs));

  QStringList lines = w.log().split(QLatin1Char('\n'));
  // split leaves an empty last element because the log ends with a newline; removing it lets the
  // reason lines be counted from the end.
  QCOMPARE(lines.takeLast(), QString());  // the log ends its last line
  // A failure's reason follows the Parts' line, in the command line's words.
  QCOMPARE(lines.mid(lines.size() - reason.size()), reason);
  QCOMPARE(lines[lines.size() - 1 - reason.size()], partsLine);
  QCOMPARE(LampColour(w.picture()), lamp);
  QCOMPARE(w.sounds.played.size(), sound.isEmpty() ? std::size_t{0} : std::size_t{1});
  if (!sound.isEmpty()) QCOMPARE(w.sounds.played[0].name, sound);
  QCOMPARE(run->text(), QString::fromUtf8("烧录(F5)"));
  QCOMPARE(w.dlg->windowTitle(), CMarvoltDlg::Title());
}

void EndToEndTest::aSlowRunKeepsTheWindowAliveAndHoldsTheOpenClick() {
  if (!QFileInfo::exists(kExampleJed)) QSKIP("the example fuse map is missing");
  // A gate count of 50 lets the run start sending and then stops it at the gate, so the checks
  // that follow happen while a run is in progress.
  RealWindow w("sim:XC9572XL", 50);
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  w.Open(kExampleJed);

  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  QTest::keyClick(w.dlg.get(), Qt::Key_F5);
  QVERIFY(QTest::qWaitFor([&w] { return w.gate.HasWaiter(); }, kLongWaitMs));

  // Timers fire and the window repaints while the cable is stuck.
  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start();
  // Ticks arriving while the run is held show that the event loop keeps turning.
  QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, kLongWaitMs);
  int paints = 0;
  QWidget* runButton = w.button(CMarvoltDlg::kRunButtonId);
  // Counts Paint events on the run button; the forced update must produce at least one.
  test::EventCounter counter(runButton, QEvent::Paint, &paints);
  runButton->update();
  QTRY_VERIFY_WITH_TIMEOUT(paints > 0, kLongWaitMs);
  QCOMPARE(runButton->property("text").toString(), QString::fromUtf8("烧录中"));
  QVERIFY(w.dlg->windowTitle().startsWith(CMarvoltDlg::Title() + QStringLiteral(" - ")));

  // A click on the open button waits for the end of the run.
  bool openedDuringRun = true;
  QString logWhenOpened;
  OnNextModal([&](QWidget*) {
    openedDuringRun = w.dlg->running();
    logWhenOpened = w.log();
  });
  QTest::mouseClick(w.button(CMarvoltDlg::kOpenButtonId), Qt::LeftButton);
  QCoreApplication::processEvents();
  // After pending events are processed no dialog is open: the click is deferred, not dropped.
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  w.gate.Open();
  QVERIFY(finished.wait(kLongWaitMs));
  QTRY_VERIFY_WITH_TIMEOUT(!logWhenOpened.isEmpty(), kLongWaitMs);
  QVERIFY(!openedDuringRun);
  QVERIFY(logWhenOpened.endsWith(QString::fromUtf8("烧写开始,加密完成，烧写成功\n")));
  QCOMPARE(LampColour(w.picture()), QStringLiteral("green"));
}

void EndToEndTest::aRunAfterAnOpenThatStagedNothingSendsNothing() {
  if (!QFileInfo::exists(kExampleJed)) QSKIP("the example fuse map is missing");
  RealWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  // The same bytes under an upper-case .JED name, which the window treats as a file of another
  // kind; the second copy has one fuse flipped.
  const QString otherKind = CopyOfExample(w.work.filePath(QStringLiteral("top.JED")), false);
  const QString damaged = CopyOfExample(w.work.filePath(QStringLiteral("top.jed")), true);
  QVERIFY(!otherKind.isEmpty() && !damaged.isEmpty());
  QPushButton* run = w.button(CMarvoltDlg::kRunButtonId);
  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);

  // A file of another kind leaves the run button as it was, enabled by the
  // open before, but what that open staged is no longer this file's.
  w.Open(kExampleJed);
  QVERIFY(run->isEnabled());
  w.Open(otherKind);
  QCOMPARE(LastLogLine(w.log()), QString::fromUtf8("打开烧写文件") + otherKind);
  QVERIFY(run->isEnabled());
  QTest::mouseClick(run, Qt::LeftButton);
  QVERIFY(finished.wait(kLongWaitMs));
  QCOMPARE(LastLogLine(w.log()), QString::fromUtf8("无法打开文件"));

  // A refused file disables the button; F5 still runs, and finds nothing.
  w.Open(damaged);
  QCOMPARE(LastLogLine(w.log()), QString::fromUtf8("文件无效或暂时不支持此器件，请先打开一个可用的文件"));
  QVERIFY(!run->isEnabled());
  QTest::keyClick(w.dlg.get(), Qt::Key_F5);
  QVERIFY(finished.wait(kLongWaitMs));
  QCOMPARE(LastLogLine(w.log()), QString::fromUtf8("无法打开文件"));

  QCOMPARE(finished.size(), 2);
  // cableWrites counts the cable's opening too, so zero means the cable was never touched by
  // either run.
  QCOMPARE(w.cableWrites(), std::uint64_t{0});
  QCOMPARE(LampColour(w.picture()), QStringLiteral("none"));
  QVERIFY(w.sounds.played.empty());
}

void EndToEndTest::aTitleHeldByAnotherRunIsNotOpened() {
  if (!QFileInfo::exists(kExampleJed)) QSKIP("the example fuse map is missing");
  RealWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  QStringList notices;
  w.dlg->SetHeldNotice([&notices](const QString& text) { notices << text; });
  // Another run of this title, in this folder.
  TitleLock held;
  std::error_code error;
  QCOMPARE(held.TryTake("xc9572xl-demo", error), TitleLock::Outcome::Taken);
  const QString staged = w.work.filePath(QStringLiteral("temp/xc9572xl-demo"));
  const QByteArray theirs("STATE RESET;\r\n");
  {
    QFile file(staged);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(theirs) == theirs.size());
  }

  w.Open(kExampleJed);
  QCOMPARE(w.log(), QString::fromUtf8("打开烧写文件") + kExampleJed +
                        QString::fromUtf8("\n文件对应的芯片为XC9572XL\n无法打开文件\n"));
  QPushButton* run = w.button(CMarvoltDlg::kRunButtonId);
  QVERIFY(!run->isEnabled());
  QCOMPARE(notices.size(), 1);
  QVERIFY2(notices[0].startsWith(QStringLiteral("temp/xc9572xl-demo is in use by another run of Marvolt")),
           qPrintable(notices[0]));
  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  QTest::keyClick(w.dlg.get(), Qt::Key_F5);
  QVERIFY(finished.wait(kLongWaitMs));
  QCOMPARE(LastLogLine(w.log()), QString::fromUtf8("无法打开文件"));
  QCOMPARE(w.cableWrites(), std::uint64_t{0});
  {
    QFile file(staged);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The open must not overwrite the file the lock holder staged.
    QCOMPARE(file.readAll(), theirs);
  }

  // Once the other run is done the file opens as usual.
  held.Release();
  // After the release the open stages the file again: the button is enabled, no second notice
  // appears, and the staged file grows past the lock holder's bytes.
  w.Open(kExampleJed);
  QVERIFY(run->isEnabled());
  QCOMPARE(notices.size(), 1);
  QVERIFY(QFileInfo(staged).size() > theirs.size());
}

void EndToEndTest::aDroppedFileOpensAsTheOpenButtonDoes() {
  if (!QFileInfo::exists(kExampleJed)) QSKIP("the example fuse map is missing");
  RealWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  // Sends the drag-enter and the drop straight to the dialog. A refused enter returns false
  // without sending the drop, and the result is whether the drop was accepted.
  const auto drop = [&w](const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint where = w.control(CMarvoltDlg::kLogBoxId)->geometry().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.dlg.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.dlg.get(), &dropped);
    return dropped.isAccepted();
  };
  // Only the kinds the window opens are taken.
  QVERIFY(!drop(w.work.filePath(QStringLiteral("notes.txt"))));
  QVERIFY(w.log().isEmpty());

  QVERIFY(drop(kExampleJed));
  QCOMPARE(w.log(),
           QString::fromUtf8("打开烧写文件") + kExampleJed + QString::fromUtf8("\n文件对应的芯片为XC9572XL\n"));
  QCOMPARE(w.control(CMarvoltDlg::kPathBoxId)->property("text").toString(), kExampleJed);
  QPushButton* run = w.button(CMarvoltDlg::kRunButtonId);
  QVERIFY(run->isEnabled());
  QCOMPARE(run->text(), QString::fromUtf8("烧录(F5)"));
}

}  // namespace marvolt

// Creates the application and runs every private slot of the test class; the moc include is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(marvolt::EndToEndTest)
#include "e2e_test.moc"
