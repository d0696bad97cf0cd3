// The window in English: the language is chosen once per process, so this
// executable asks for English before the first window is made.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "ui/about_dlg.h"
#include "ui/dialog_units.h"
#include "ui/erase_confirmation.h"
#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "util/i18n.h"

namespace marvolt {

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void openButtonRunButtonAndTitleAreEnglish();
  void englishTextsFitTheirControls();
  void theEraseQuestionKeepsItsAltKeys();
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

}  // namespace marvolt

QTEST_MAIN(marvolt::LanguageTest)
#include "language_test.moc"
