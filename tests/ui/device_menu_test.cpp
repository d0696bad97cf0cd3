// The Device menu over a real session on the virtual cable: each operation
// from its key to what the log, the lamp and the sound say, and the virtual
// device afterwards.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdint>
#include <memory>

#include "control/cable_factory.h"
#include "control/session.h"
#include "jed/jed_reader.h"
#include "jtag/forwarding_port.h"
#include "sim/sim_cable.h"
#include "ui/chain_dlg.h"
#include "ui/device_flows.h"
#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "ui/ui_test_helpers.h"
#include "ui/window_settings.h"
#include "util/diag.h"

namespace marvolt {
namespace {

using test::FakeSounds;
using test::Gate;
using test::GatedPort;
using test::kLongWaitMs;
using test::OnNextModal;
using Command = CMarvoltDlg::DeviceCommand;

const QString kXc9572xlJed = QStringLiteral(MARVOLT_SOURCE_DIR "/examples/xc9572xl-demo.jed");
const QString kXc95108Jed = QStringLiteral(MARVOLT_SOURCE_DIR "/examples/xc95108-demo.jed");
const QString kProgrammed = QString::fromUtf8("烧写开始,加密完成，烧写成功");

// What a line edit does with Ctrl+E and Ctrl+D where the desktop's keys
// follow Emacs (the offscreen platform's do not): takes them for itself.
class EmacsLineKeys final : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::ControlModifier || (key->key() != Qt::Key_E && key->key() != Qt::Key_D)) return false;
    event->accept();
    return true;
  }
};

FuseMap ReadJed(const QString& path) {
  FuseMap map;
  NullSink quiet;
  if (!ReadJedFile(path.toStdString(), map, quiet)) qFatal("cannot read %s", qPrintable(path));
  map.fuses.resize(static_cast<std::size_t>(map.declaredFuseCount));
  return map;
}

WindowOptions GivenCable(const std::string& cable) {
  WindowOptions options;
  options.job.cable = cable;
  return options;
}

// One window over a session of its own, with the Device menu wired as the
// program wires it, in a working directory of its own.
struct DeviceWindow {
  QTemporaryDir work;
  test::WorkingDir cwd{work.path()};
  QString settingsPath = work.filePath(QStringLiteral("marvolt.conf"));
  StringSink diagnostics;
  Gate gate;
  WindowSettings settings;
  std::unique_ptr<Session> session;
  std::unique_ptr<DeviceFlows> device;
  FakeSounds sounds;
  std::unique_ptr<CMarvoltDlg> dlg;
  EmacsLineKeys desktopKeys;

  explicit DeviceWindow(const std::string& cable, int holdAtWrite = 0)
      : settings(GivenCable(cable),
                 [this] { return std::make_unique<QSettings>(settingsPath, QSettings::NativeFormat); }) {
    CableOrError made = MakeCable(cable, nullptr);
    if (!made.cable) qFatal("cable spec refused: %s", made.error.c_str());
    if (holdAtWrite > 0) made.cable->device = std::make_unique<GatedPort>(made.cable->sim->port(), gate, holdAtWrite);
    session = std::make_unique<Session>(
        std::make_unique<CableRun>(std::move(made.cable), nullptr, diagnostics, nullptr), diagnostics, nullptr);
    device = std::make_unique<DeviceFlows>(*session);
    dlg = std::make_unique<CMarvoltDlg>(*session, sounds);
    session->SetProgressCallback(dlg->ProgressCallback());
    dlg->SetDeviceCommands(*device, [this](unsigned position) {
      QCOMPARE(settings.ChoosePosition(position, *session, diagnostics, nullptr), QString());
    });
    pathBox()->installEventFilter(&desktopKeys);
    dlg->show();
    dlg->activateWindow();
  }
  ~DeviceWindow() {
    gate.Open();
    dlg.reset();
  }

  sim::SimCable& sim() { return *session->cable().sim; }
  QLineEdit* pathBox() { return qobject_cast<QLineEdit*>(dlg->Control(CMarvoltDlg::kPathBoxId)); }
  QString log() { return qobject_cast<QPlainTextEdit*>(dlg->Control(CMarvoltDlg::kLogBoxId))->toPlainText(); }
  QStringList logLines() { return log().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  void Load(std::size_t position, const std::vector<std::uint8_t>& fuses) {
    std::string reason;
    if (!sim().LoadJed(position, fuses, reason)) qFatal("load refused: %s", reason.c_str());
  }

  // Presses `key` in the path box, `answer` works the dialog it opens (if
  // any); the log's new lines once the operation has ended (none when it
  // did not start).
  QStringList Press(QKeyCombination key, std::function<void(QWidget*)> answer = {}) {
    const qsizetype before = logLines().size();
    QSignalSpy finished(dlg.get(), &CMarvoltDlg::RunFinished);
    if (answer) OnNextModal(std::move(answer));
    pathBox()->setFocus();
    QTest::keyClick(pathBox(), key.key(), key.keyboardModifiers());
    if (finished.isEmpty() && !dlg->running()) return {};
    if (finished.isEmpty() && !finished.wait(kLongWaitMs)) return {QStringLiteral("(did not end)")};
    return logLines().mid(before);
  }
};

// Green or red by the centre of the lamp shown.
QString LampColour(CMarvoltDlg& dlg) {
  auto* picture = qobject_cast<QLabel*>(dlg.Control(CMarvoltDlg::kStatusPictureId));
  if (!picture->isVisible() || picture->pixmap().isNull()) return QStringLiteral("none");
  const QColor centre = picture->pixmap().toImage().pixelColor(30, 34);
  return centre.green() > centre.red() ? QStringLiteral("green") : QStringLiteral("red");
}

// Types `path` into a file dialog and confirms it.
std::function<void(QWidget*)> FileAnswer(const QString& path) {
  return [path](QWidget* modal) {
    auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(qobject_cast<QFileDialog*>(modal) != nullptr && name != nullptr);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  };
}

QString Cell(QTableWidget* table, int row, int column) { return table->item(row, column)->text(); }

}  // namespace

class DeviceMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void theMenuSitsBesideAboutWithItsKeys();
  void everyKeyReachesItsOperationFromThePathBox();
  void detectShowsTheChainAndTheChosenPositionIsProgrammed();
  void detectOnANoisyChainSaysItReadsDifferently();
  void readWritesWhatTheDeviceHolds();
  void verifyListsTheFusesThatDiffer_data();
  void verifyListsTheFusesThatDiffer();
  void eraseAsksFirstThenLeavesTheDeviceBlank();
  void blankCheckTellsOneStory_data();
  void blankCheckTellsOneStory();
  void aSecondOperationWaitsForTheFirst();
  void theStationProgramsBoardAfterBoardUntilTurnedOff();
  void theDeviceKeysWaitForTheStationsEnd();
  void aCablePulledOutEndsTheStationNamingTheBoard();
};

void DeviceMenuTest::theMenuSitsBesideAboutWithItsKeys() {
  DeviceWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w.dlg->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(w.dlg.get(), &event);
  QMenu* menu = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr, kLongWaitMs);
  QCOMPARE(menu->actions().size(), 2);
  QCOMPARE(menu->actions()[0]->text(), QString::fromUtf8("关于norb_program(&A)..."));
  QMenu* device = menu->actions()[1]->menu();
  QVERIFY(device != nullptr);
  QCOMPARE(device->title(), QString::fromUtf8("器件(&D)"));
  QStringList entries;
  for (const QAction* action : device->actions()) {
    entries << action->text() + QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
  }
  QCOMPARE(
      entries,
      (QStringList{QString::fromUtf8("检测JTAG链(&D)...\tCtrl+D"), QString::fromUtf8("回读(&R)...\tCtrl+R"),
                   QString::fromUtf8("与文件校验(&V)...\tCtrl+Shift+V"), QString::fromUtf8("擦除(&E)\tCtrl+E"),
                   QString::fromUtf8("查空(&B)\tCtrl+B"), QStringLiteral("\t"), QString::fromUtf8("工位模式(&S)\t")}));
  QVERIFY(device->actions().last()->isCheckable());
  menu->close();
}

void DeviceMenuTest::everyKeyReachesItsOperationFromThePathBox() {
  DeviceWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  w.pathBox()->setText(QStringLiteral("/tmp/top.jed"));
  w.pathBox()->setCursorPosition(0);
  struct Case {
    QKeyCombination key;
    const char* dialog;  // the class of the dialog the key opens first, or after its run
    bool runs;           // without an answer to the dialog
  };
  const Case cases[] = {
      {Qt::CTRL | Qt::Key_D, "marvolt::CChainDlg", true},
      {Qt::CTRL | Qt::Key_R, "QFileDialog", false},
      {Qt::CTRL | Qt::SHIFT | Qt::Key_V, "QFileDialog", false},
      {Qt::CTRL | Qt::Key_E, "QMessageBox", false},
      {Qt::CTRL | Qt::Key_B, nullptr, true},
  };
  for (const Case& c : cases) {
    const QString name = QKeySequence(c.key).toString();
    QString seen;
    QSignalSpy started(w.dlg.get(), &CMarvoltDlg::RunStarted);
    std::function<void(QWidget*)> answer;
    if (c.dialog != nullptr) answer = [&seen](QWidget* modal) { seen = modal->metaObject()->className(); };
    const QStringList lines = w.Press(c.key, answer);
    if (c.dialog != nullptr) QCOMPARE(seen, QString::fromLatin1(c.dialog));
    QVERIFY2(started.size() == (c.runs ? 1 : 0), qPrintable(name));
    QVERIFY2(c.runs != lines.isEmpty(), qPrintable(name));
  }
  // The path box kept its text and its cursor.
  QCOMPARE(w.pathBox()->text(), QStringLiteral("/tmp/top.jed"));
  QCOMPARE(w.pathBox()->cursorPosition(), 0);

  // The other controls pass the keys on as well.
  for (const int id : {CMarvoltDlg::kOpenButtonId, CMarvoltDlg::kRunButtonId, CMarvoltDlg::kLogBoxId}) {
    QWidget* control = w.dlg->Control(id);
    control->setFocus();
    bool asked = false;
    OnNextModal([&asked](QWidget* modal) { asked = qobject_cast<QMessageBox*>(modal) != nullptr; });
    QTest::keyClick(control, Qt::Key_E, Qt::ControlModifier);
    QVERIFY2(asked, control->metaObject()->className());
  }
}

void DeviceMenuTest::detectShowsTheChainAndTheChosenPositionIsProgrammed() {
  DeviceWindow w("sim:tap:0a001093:6/XC9572XL/XC95108");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  QStringList rows;
  const QStringList lines = w.Press(Qt::CTRL | Qt::Key_D, [&rows](QWidget* modal) {
    auto* chain = qobject_cast<CChainDlg*>(modal);
    QVERIFY(chain != nullptr);
    QTableWidget* table = chain->table();
    QCOMPARE(table->columnCount(), 6);
    for (int row = 0; row < table->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < 6; ++column) cells << Cell(table, row, column);
      rows << cells.join(QLatin1Char('|'));
    }
    // Nothing is chosen yet, and the foreign device cannot be.
    QVERIFY(!chain->useButton()->isEnabled());
    table->selectRow(0);
    QVERIFY(!chain->useButton()->isEnabled());
    table->selectRow(2);
    QVERIFY(chain->useButton()->isEnabled());
    chain->useButton()->click();
  });
  QCOMPARE(rows, (QStringList{"1|0a001093|unknown (maker 0x049, part 0xa001)|0|6|", "2|09604093|XC9572XL|0|8|00000000",
                              "3|29506093|XC95108|2|8|00000000"}));
  // The log has the table as marvolt-cli detect prints it.
  QCOMPARE(lines, (QStringList{"position  idcode    device     revision  ir  usercode",
                               "1         0a001093  unknown (maker 0x049, part 0xa001)  0  6",
                               "2         09604093  XC9572XL   0         8   00000000  *",
                               "3         29506093  XC95108    2         8   00000000  *",
                               "* --position auto chooses this device for a file of its kind"}));
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("green"));
  QCOMPARE(w.sounds.played.back().name, QString::fromUtf8("成功.wav"));

  // The next run works on position 3.
  w.dlg->OpenFileNamed(kXc95108Jed);
  QCOMPARE(w.Press(Qt::Key_F5), QStringList{kProgrammed});
  // The file's fuses, but for the read-protect fuses the run sets (two in
  // each of the six function blocks); the XC9572XL is left blank.
  const std::vector<std::uint8_t> file = ReadJed(kXc95108Jed).fuses;
  const std::vector<std::uint8_t> dumped = w.sim().DumpFuses(3);
  QCOMPARE(dumped.size(), file.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < file.size(); ++i) differing += dumped[i] != file[i] ? 1 : 0;
  QCOMPARE(differing, std::size_t{12});
  QVERIFY(w.sim().cpld(3).read_protect_latched());
  QCOMPARE(w.sim().DumpFuses(2), MakeCable("sim:XC9572XL", nullptr).cable->sim->DumpFuses(1));
  // The chain dialog shows the position in use.
  std::optional<unsigned> shown;
  w.Press(Qt::CTRL | Qt::Key_D, [&shown](QWidget* modal) { shown = qobject_cast<CChainDlg*>(modal)->chosen(); });
  QCOMPARE(shown, std::optional<unsigned>(3));
  // Nothing was stored.
  QVERIFY(!QFileInfo::exists(w.settingsPath));
}

// Two reads that disagree: no chain to choose from, the words of the command
// line, a red lamp.
void DeviceMenuTest::detectOnANoisyChainSaysItReadsDifferently() {
  DeviceWindow w("sim:XC9572XL,noise=0.01");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  const QStringList lines = w.Press(Qt::CTRL | Qt::Key_D);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(lines.size(), 1);
  QVERIFY2(lines[0].startsWith(QStringLiteral("detect: the chain reads differently each time: position 1's USERCODE "
                                              "read ")),
           qPrintable(lines[0]));
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("red"));
}

void DeviceMenuTest::readWritesWhatTheDeviceHolds() {
  DeviceWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  const FuseMap example = ReadJed(kXc9572xlJed);
  w.Load(1, example.fuses);
  const QString back = w.work.filePath(QStringLiteral("back.jed"));
  const QStringList lines = w.Press(Qt::CTRL | Qt::Key_R, FileAnswer(back));
  QCOMPARE(lines, QStringList{QStringLiteral("read: the XC9572XL's 46656 fuses written to %1").arg(back)});
  QCOMPARE(ReadJed(back).fuses, example.fuses);
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("green"));

  // A place that cannot be written is refused before anything is sent.
  const QString nowhere = w.work.filePath(QStringLiteral("no/such/folder/back.jed"));
  const std::uint64_t writes = w.sim().Figures().cable.writeCalls;
  const QStringList refused = w.Press(Qt::CTRL | Qt::Key_R, FileAnswer(nowhere));
  QCOMPARE(refused.size(), 1);
  QVERIFY2(refused[0].startsWith(QStringLiteral("read: ")) && refused[0].contains(nowhere), qPrintable(refused[0]));
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("red"));
  QCOMPARE(w.sim().Figures().cable.writeCalls, writes);
}

void DeviceMenuTest::verifyListsTheFusesThatDiffer_data() {
  QTest::addColumn<int>("flipped");  // a fuse of the device unlike the file's, or -1
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QString>("lamp");
  QTest::newRow("the same") << -1 << QStringList{"verify: all 46656 fuses match"} << "green";
  QTest::newRow("one fuse") << 1000
                            << QStringList{"verify: 1 fuse differs",
                                           "fuse 1000 (FB 1, row 2, column 4, bit 0): device 1, file 0"}
                            << "red";
}

void DeviceMenuTest::verifyListsTheFusesThatDiffer() {
  QFETCH(int, flipped);
  QFETCH(QStringList, lines);
  QFETCH(QString, lamp);
  DeviceWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  std::vector<std::uint8_t> fuses = ReadJed(kXc9572xlJed).fuses;
  if (flipped >= 0) fuses[static_cast<std::size_t>(flipped)] ^= 1;
  w.Load(1, fuses);
  QCOMPARE(w.Press(Qt::CTRL | Qt::SHIFT | Qt::Key_V, FileAnswer(kXc9572xlJed)), lines);
  QCOMPARE(LampColour(*w.dlg), lamp);
  QCOMPARE(w.sounds.played.back().name, QString::fromUtf8(lamp == "green" ? "成功.wav" : "失败.wav"));
}

void DeviceMenuTest::eraseAsksFirstThenLeavesTheDeviceBlank() {
  DeviceWindow w("sim:XC9572XL");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  const std::vector<std::uint8_t> fuses = ReadJed(kXc9572xlJed).fuses;
  w.Load(1, fuses);

  // Return takes the default, No: nothing is sent.
  QString question;
  QStringList buttons;
  QStringList lines = w.Press(Qt::CTRL | Qt::Key_E, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box != nullptr);
    question = box->text();
    for (QAbstractButton* button : box->buttons()) buttons << button->text();
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    QTest::keyClick(modal, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!modal->isVisible(), kLongWaitMs);
  });
  QVERIFY(lines.isEmpty());
  QCOMPARE(question, QString::fromUtf8("擦除器件？器件中的全部内容将被清除，无法恢复。"));
  buttons.sort();
  QCOMPARE(buttons, (QStringList{QString::fromUtf8("否(&N)"), QString::fromUtf8("是(&Y)")}));
  QCOMPARE(w.sim().Figures().cable.writeCalls, std::uint64_t{0});
  // Alt+N answers No as well.
  lines = w.Press(Qt::CTRL | Qt::Key_E, [](QWidget* modal) {
    QTest::keyClick(modal, Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!modal->isVisible(), kLongWaitMs);
  });
  QVERIFY(lines.isEmpty());
  QCOMPARE(w.sim().Figures().cable.writeCalls, std::uint64_t{0});
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("none"));

  // Alt+Y erases, and the blank check follows.
  lines = w.Press(Qt::CTRL | Qt::Key_E, [](QWidget* modal) {
    QTest::keyClick(modal, Qt::Key_Y, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!modal->isVisible(), kLongWaitMs);
  });
  QCOMPARE(lines, (QStringList{"erase: the XC9572XL is erased", "blank-check: the XC9572XL is blank"}));
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("green"));
  const CableOrError blank = MakeCable("sim:XC9572XL", nullptr);
  QCOMPARE(w.sim().DumpFuses(1), blank.cable->sim->DumpFuses(1));
}

void DeviceMenuTest::blankCheckTellsOneStory_data() {
  QTest::addColumn<QString>("cable");
  QTest::addColumn<bool>("programmed");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QString>("lamp");
  QTest::addColumn<QString>("sound");
  QTest::newRow("blank") << "sim:XC9572XL" << false << "blank-check: the XC9572XL is blank"
                         << "green" << QString::fromUtf8("成功.wav");
  QTest::newRow("programmed") << "sim:XC9572XL" << true << "blank-check: not blank"
                              << "red" << QString::fromUtf8("失败.wav");
  QTest::newRow("no cable") << "sim:XC9572XL,nocable" << false
                            << "blank-check: No FTDI cable found: connect an FT2232H, FT4232H or FT232H JTAG cable "
                               "(see marvolt-cli cables)"
                            << "red" << QString::fromUtf8("失败.wav");
}

void DeviceMenuTest::blankCheckTellsOneStory() {
  QFETCH(QString, cable);
  QFETCH(bool, programmed);
  QFETCH(QString, line);
  QFETCH(QString, lamp);
  QFETCH(QString, sound);
  DeviceWindow w(cable.toStdString());
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  if (programmed) w.Load(1, ReadJed(kXc9572xlJed).fuses);
  QCOMPARE(w.Press(Qt::CTRL | Qt::Key_B), QStringList{line});
  QCOMPARE(LampColour(*w.dlg), lamp);
  QCOMPARE(w.sounds.played.size(), std::size_t{1});
  QCOMPARE(w.sounds.played[0].name, sound);
  QCOMPARE(w.dlg->windowTitle(), CMarvoltDlg::Title());
}

void DeviceMenuTest::aSecondOperationWaitsForTheFirst() {
  DeviceWindow w("sim:XC9572XL", 3);
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  w.pathBox()->setFocus();
  QTest::keyClick(w.pathBox(), Qt::Key_B, Qt::ControlModifier);
  QVERIFY(QTest::qWaitFor([&w] { return w.gate.HasWaiter(); }, kLongWaitMs));
  // Held until the first has ended, as input during a run is; Return in the
  // path box (which closes the window) waits behind the second.
  QTest::keyClick(w.pathBox(), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClick(w.pathBox(), Qt::Key_Return);
  QVERIFY(w.dlg->running());
  QVERIFY(w.dlg->isVisible());
  QVERIFY(w.log().isEmpty());
  w.gate.Open();
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kLongWaitMs);
  QCOMPARE(w.logLines(), (QStringList{"blank-check: the XC9572XL is blank", "blank-check: the XC9572XL is blank"}));
  QTRY_VERIFY_WITH_TIMEOUT(!w.dlg->isVisible(), kLongWaitMs);
  QCOMPARE(w.dlg->result(), int{QDialog::Accepted});
}

void DeviceMenuTest::theStationProgramsBoardAfterBoardUntilTurnedOff() {
  // Board 2 has a fuse stuck that the file programs (fuse 2).
  DeviceWindow w("sim:XC9572XL,boards=3,board2=XC9572XL[stuck=2]");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  w.dlg->OpenFileNamed(kXc9572xlJed);
  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  QVERIFY(!w.dlg->stationAction()->isChecked());
  w.dlg->stationAction()->trigger();
  QVERIFY(w.dlg->running());
  QVERIFY(w.dlg->stationAction()->isChecked());
  // The end of the schedule ends the station, and nothing more: the window
  // stays open, its Station entry turned off.
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLongWaitMs);
  QVERIFY(!w.dlg->running());
  QVERIFY(!w.dlg->stationAction()->isChecked());
  QVERIFY(w.dlg->isVisible());
  QCOMPARE(w.dlg->result(), 0);

  // In the window's own words (the command line's are English).
  QStringList verdicts;
  for (const QString& line : w.logLines()) {
    if (line.startsWith(QString::fromUtf8("第")) || line.startsWith(QString::fromUtf8("工位："))) {
      verdicts << line.section(QString::fromUtf8("，"), 0, 1);
    }
  }
  QCOMPARE(verdicts.size(), 6);
  QCOMPARE(verdicts[0], QString::fromUtf8("第1块板：烧写成功"));
  QCOMPARE(verdicts[1], QString::fromUtf8("工位：通过1块，失败0块"));
  QVERIFY2(verdicts[2].startsWith(QString::fromUtf8("第2块板：烧写失败：stopped at line ")), qPrintable(verdicts[2]));
  QCOMPARE(verdicts[3], QString::fromUtf8("工位：通过1块，失败1块"));
  QCOMPARE(verdicts[4], QString::fromUtf8("第3块板：烧写成功"));
  QCOMPARE(verdicts[5], QString::fromUtf8("工位：通过2块，失败1块"));
  QVERIFY(w.logLines().last().endsWith(QString::fromUtf8("块")));
  QVERIFY(w.logLines().last().contains(QString::fromUtf8("每小时")));
  // The lamp and the sound of each board, as its run gave them: the last passed.
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("green"));
  QCOMPARE(w.sounds.played.size(), std::size_t{3});
  QCOMPARE(w.sounds.played[0].name, w.sounds.played[2].name);
  QVERIFY(w.sounds.played[0].name != w.sounds.played[1].name);
  QCOMPARE(w.sim().boardsInserted(), std::uint64_t{3});
}

void DeviceMenuTest::theDeviceKeysWaitForTheStationsEnd() {
  // Held at its first poll, so that the keys come while it runs for sure.
  DeviceWindow w("sim:XC9572XL,boards=1", 3);
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  w.dlg->OpenFileNamed(kXc9572xlJed);
  QSignalSpy started(w.dlg.get(), &CMarvoltDlg::RunStarted);
  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  w.dlg->stationAction()->trigger();
  QVERIFY(QTest::qWaitFor([&w] { return w.gate.HasWaiter(); }, kLongWaitMs));
  // Pressed while the station runs: neither runs nor is lost.
  w.pathBox()->setFocus();
  QTest::keyClick(w.pathBox(), Qt::Key_B, Qt::ControlModifier);
  QTest::keyClick(w.pathBox(), Qt::Key_D, Qt::ControlModifier);
  QTest::qWait(50);
  QCOMPARE(started.size(), 1);
  QVERIFY(w.dlg->running());
  // The schedule of one board ends the station by itself.
  w.gate.Open();
  // The station, then the blank check, then the detection, in that order
  // (both of the socket the schedule left empty).
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kLongWaitMs);
  const QStringList lines = w.logLines();
  qsizetype station = -1, blank = -1, chain = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(QString::fromUtf8("工位："))) station = i;
    if (blank < 0 && lines[i].startsWith(QStringLiteral("blank-check: "))) blank = i;
    if (chain < 0 && lines[i].startsWith(QStringLiteral("detect: "))) chain = i;
  }
  QVERIFY2(station >= 0 && station < blank && blank < chain, qPrintable(lines.join(QLatin1Char('\n'))));
}

void DeviceMenuTest::aCablePulledOutEndsTheStationNamingTheBoard() {
  // Pulled out in the middle of board 1's run: the polls before it write less.
  DeviceWindow w("sim:XC9572XL,boards=2,unplug=60");
  QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
  w.dlg->OpenFileNamed(kXc9572xlJed);
  QSignalSpy finished(w.dlg.get(), &CMarvoltDlg::RunFinished);
  w.dlg->stationAction()->trigger();
  // It ends by itself: the cable is gone.
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLongWaitMs);
  QVERIFY(!w.dlg->stationAction()->isChecked());
  const QStringList lines = w.logLines();
  const QStringList board = lines.filter(QString::fromUtf8("第1块板：烧写失败：the cable was disconnected at line "));
  QCOMPARE(board.size(), 1);
  const QString words = board.front().section(QString::fromUtf8("烧写失败："), 1);
  QCOMPARE(lines.last(), QString::fromUtf8("工位：") + words);
  QVERIFY(lines.filter(QString::fromUtf8("第2块板")).isEmpty());
  QCOMPARE(LampColour(*w.dlg), QStringLiteral("red"));
  QCOMPARE(w.sim().boardsInserted(), std::uint64_t{1});
}

}  // namespace marvolt

QTEST_MAIN(marvolt::DeviceMenuTest)
#include "device_menu_test.moc"
