// The window in English: the language is chosen once per process, so this
// executable asks for English before the first window is made.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

#include "control/cable_factory.h"
#include "control/session.h"
#include "sim/sim_cable.h"
#include "ui/about_dlg.h"
#include "ui/device_flows.h"
#include "ui/dialog_units.h"
#include "ui/erase_confirmation.h"
#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "ui/options_dlg.h"
#include "ui/ui_test_helpers.h"
#include "ui/window_settings.h"
#include "util/diag.h"
#include "util/i18n.h"

namespace marvolt {

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void openButtonRunButtonAndTitleAreEnglish();
  void englishTextsFitTheirControls();
  void theEraseQuestionKeepsItsAltKeys();
  void theMenusTheOptionsAndTheStationAreEnglish();
};

void LanguageTest::initTestCase() {
  // As the window's own start does, after QApplication has set the locale.
  qputenv("LANGUAGE", "en");
  QCOMPARE(SetUpMessages(), Language::English);
}

void LanguageTest::openButtonRunButtonAndTitleAreEnglish() {
  test::FakeFlows flows;
  test::FakeSounds sounds;
  CMarvoltDlg dlg(flows, sounds);
  const auto text = [&dlg](int id) { return qobject_cast<QPushButton*>(dlg.Control(id))->text(); };
  QCOMPARE(text(CMarvoltDlg::kOpenButtonId), QStringLiteral("Open programming file"));
  QCOMPARE(text(CMarvoltDlg::kRunButtonId), QStringLiteral("Open a file first"));
  QCOMPARE(dlg.runCaption(), std::string("Open a file first"));
  QCOMPARE(dlg.windowTitle(), QStringLiteral("DRALVINE NORB/DOV programming software"));
}

void LanguageTest::englishTextsFitTheirControls() {
  test::FakeFlows flows;
  test::FakeSounds sounds;
  CMarvoltDlg dlg(flows, sounds);
  const DialogUnits du = DialogUnitsOf(dlg.font());
  QWidget* label = dlg.Control(CMarvoltDlg::kFileLabelId);
  QWidget* path = dlg.Control(CMarvoltDlg::kPathBoxId);
  QWidget* open = dlg.Control(CMarvoltDlg::kOpenButtonId);
  QCOMPARE(qobject_cast<QLabel*>(label)->text(), QStringLiteral("Programming file"));
  for (QWidget* control : {label, open}) {
    QVERIFY2(control->width() >= control->sizeHint().width(), control->metaObject()->className());
  }
  // One row, in its order, inside the window, the path box still roomy.
  QVERIFY(label->geometry().left() >= du.X(7));
  QVERIFY(label->geometry().right() < path->geometry().left());
  QVERIFY(path->geometry().right() < open->geometry().left());
  QVERIFY(open->geometry().right() < dlg.width());
  QVERIFY(path->width() >= du.X(120));
  QCOMPARE(label->y(), du.Y(33));
  QCOMPARE(path->y(), du.Y(30));
  QCOMPARE(open->y(), du.Y(30));

  CAboutDlg about(&dlg);
  for (const QLabel* text : about.findChildren<QLabel*>()) {
    if (!text->text().isEmpty()) QVERIFY2(text->width() >= text->sizeHint().width(), qPrintable(text->text()));
  }
}

void LanguageTest::theEraseQuestionKeepsItsAltKeys() {
  const auto box = MakeEraseConfirmation(nullptr);
  QAbstractButton* yes = box->button(QMessageBox::Yes);
  QAbstractButton* no = box->button(QMessageBox::No);
  QCOMPARE(yes->text(), QStringLiteral("&Yes"));
  QCOMPARE(no->text(), QStringLiteral("&No"));
  QCOMPARE(QKeySequence::mnemonic(yes->text()), QKeySequence(Qt::ALT | Qt::Key_Y));
  QCOMPARE(QKeySequence::mnemonic(no->text()), QKeySequence(Qt::ALT | Qt::Key_N));
  QCOMPARE(box->defaultButton(), no);
}

void LanguageTest::theMenusTheOptionsAndTheStationAreEnglish() {
  StringSink diagnostics;
  CableOrError made = MakeCable("sim:XC9572XL,boards=1", nullptr);
  QVERIFY(made.cable != nullptr);
  Session session(std::make_unique<CableRun>(std::move(made.cable), nullptr, diagnostics, nullptr), diagnostics,
                  nullptr);
  DeviceFlows device(session);
  test::FakeSounds sounds;
  CMarvoltDlg dlg(session, sounds);
  dlg.SetOptionsCommand([] {});
  dlg.SetDeviceCommands(device, [](unsigned) {});
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));

  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&dlg, &event);
  QMenu* menu = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr,
                           test::kLongWaitMs);
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    entries << action->text();
    if (action->menu() != nullptr) {
      for (const QAction* inner : action->menu()->actions()) entries << inner->text();
    }
  }
  menu->close();
  QVERIFY2(entries.contains(QStringLiteral("Options...")), qPrintable(entries.join(QLatin1Char('|'))));
  QVERIFY2(entries.contains(QStringLiteral("Station")), qPrintable(entries.join(QLatin1Char('|'))));

  COptionsDlg options(WindowOptions{}, CableChoices("ftdi", {}));
  QCOMPARE(options.windowTitle(), QStringLiteral("Options"));
  QStringList texts;
  for (const QLabel* label : options.findChildren<QLabel*>()) texts << label->text();
  for (const QAbstractButton* button : options.findChildren<QAbstractButton*>()) texts << button->text();
  for (const QString& expected :
       {QStringLiteral("&Cable:"), QStringLiteral("&Position (1, 2, ... or auto):"), QStringLiteral("&IR lengths:"),
        QStringLiteral("&No read protection"), QStringLiteral("XC9500: a &verify pass after programming"),
        QStringLiteral("OK"), QStringLiteral("Cancel")}) {
    QVERIFY2(texts.contains(expected),
             qPrintable(expected + QStringLiteral(" not in ") + texts.join(QLatin1Char('|'))));
  }
  for (const QString& text : texts)
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(text));

  // The station's lines are the command line's.
  dlg.OpenFileNamed(QStringLiteral(MARVOLT_SOURCE_DIR "/examples/xc9572xl-demo.jed"));
  QSignalSpy finished(&dlg, &CMarvoltDlg::RunFinished);
  // The schedule of one board ends the station by itself.
  dlg.stationAction()->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, test::kLongWaitMs);
  const QStringList lines =
      qobject_cast<QPlainTextEdit*>(dlg.Control(CMarvoltDlg::kLogBoxId))->toPlainText().split(QLatin1Char('\n'));
  QVERIFY2(lines.contains(QStringLiteral("board 1: passed")), qPrintable(lines.join(QLatin1Char('\n'))));
  QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral("^station: 1 passed, 0 failed, \\d+ boards per hour$")))
                .isEmpty(),
           qPrintable(lines.join(QLatin1Char('\n'))));
}

}  // namespace marvolt

QTEST_MAIN(marvolt::LanguageTest)
#include "language_test.moc"
