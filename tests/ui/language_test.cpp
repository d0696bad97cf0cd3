// The window in English: the language is chosen once per process, so this
// executable asks for English before the first window is made.
#include <QPushButton>
#include <QtTest>

#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "util/i18n.h"

namespace marvolt {

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void openButtonRunButtonAndTitleAreEnglish();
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

}  // namespace marvolt

QTEST_MAIN(marvolt::LanguageTest)
#include "language_test.moc"
