// The main window and the About box, driven through a stand-in for the
// session: layout, keys, the log box, the view operations, and how a run
// that goes on in the background treats the user's input.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "ui/about_dlg.h"
#include "ui/dialog_units.h"
#include "ui/fakes.h"
#include "ui/marvolt_dlg.h"
#include "ui/ui_test_helpers.h"

namespace marvolt {
namespace {

using test::FakeFlows;
using test::FakeSounds;
using test::Gate;
using test::kLongWaitMs;
using test::OnNextModal;

// One window over its stand-ins. The gate is opened before the window goes, so
// that no run is left waiting.
struct Window {
  FakeFlows flows;
  FakeSounds sounds;
  Gate gate;
  CMarvoltDlg dlg{flows, sounds};

  Window() {
    flows.runBody = [this](FlowView&) { gate.Wait(); };
  }
  ~Window() { gate.Open(); }

  QLineEdit* pathBox() { return qobject_cast<QLineEdit*>(dlg.Control(CMarvoltDlg::kPathBoxId)); }
  QPushButton* openButton() { return qobject_cast<QPushButton*>(dlg.Control(CMarvoltDlg::kOpenButtonId)); }
  QPushButton* runButton() { return qobject_cast<QPushButton*>(dlg.Control(CMarvoltDlg::kRunButtonId)); }
  QPlainTextEdit* logBox() { return qobject_cast<QPlainTextEdit*>(dlg.Control(CMarvoltDlg::kLogBoxId)); }
  QLabel* picture() { return qobject_cast<QLabel*>(dlg.Control(CMarvoltDlg::kStatusPictureId)); }

  bool ShowActive() {
    dlg.show();
    dlg.activateWindow();
    return QTest::qWaitForWindowActive(&dlg);
  }
  // Starts a run with F5 and returns once the run is held at the gate.
  bool StartHeldRun() {
    QTest::keyClick(&dlg, Qt::Key_F5);
    return QTest::qWaitFor([this] { return gate.HasWaiter(); }, kLongWaitMs);
  }
};

QStringList LabelTexts(QWidget* dialog) {
  QStringList texts;
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsHaveTheirIdsTextsAndPlaces();
  void windowIsFixedWithoutMinimiseOrMaximise();
  void tabOrderAndFirstFocus();
  void f5RunsFromAnyControlEvenWithTheRunButtonDisabled();
  void enterAndEscapeEndTheDialog_data();
  void enterAndEscapeEndTheDialog();
  void enterClicksTheFocusedButton();
  void typingIntoTheLogIsUndone();
  void viewOperationsChangeTheControls();
  void statusPictureShowsTheLampInPlace();
  void scrollLogToEndShowsTheLastLine();
  void chooseFileToOpenReturnsPathAndTitleOrNothing();
  void runOperationsAreCarriedOutOnTheGuiThreadInOrder();
  void timersRepaintsAndProgressGoOnDuringARun();
  void inputDuringARunActsAfterItInArrivalOrder();
  void closeBoxDuringARunClosesAfterIt();
  void repeatedF5DuringARunMakesOneFurtherRun();
  void separateF5PressesDuringARunEachMakeARun();
  void aboutBoxOnF1ShowsItsTextsAndClosesWithItsKeys_data();
  void aboutBoxOnF1ShowsItsTextsAndClosesWithItsKeys();
  void contextMenuOffersTheAboutEntry();
};

void WindowTest::controlsHaveTheirIdsTextsAndPlaces() {
  Window w;
  const DialogUnits du = DialogUnitsOf(w.dlg.font());
  struct Expected {
    int id;
    const char* className;
    const char* text;
    QRect units;
    bool enabled;
  };
  const Expected table[] = {
      {1001, "QLabel", "烧写文件", {27, 33, 30, 10}, true},
      {1002, "QLineEdit", "", {63, 30, 172, 14}, true},
      {1003, "QPushButton", "打开烧写文件", {241, 30, 50, 14}, true},
      {1000, "QPushButton", "请先打开文件", {217, 103, 84, 91}, false},
      {1007, "QPlainTextEdit", "", {7, 57, 196, 137}, true},
      {1009, "QLabel", "", {231, 49, 41, 41}, true},
  };
  for (const Expected& e : table) {
    QWidget* control = w.dlg.Control(e.id);
    QVERIFY2(control != nullptr, qPrintable(QString::number(e.id)));
    QCOMPARE(control->metaObject()->className(), e.className);
    QCOMPARE(control->geometry(), du.Rect(e.units.x(), e.units.y(), e.units.width(), e.units.height()));
    QCOMPARE(control->isEnabled(), e.enabled);
    QString text = control->property("text").toString();
    if (const auto* edit = qobject_cast<QPlainTextEdit*>(control)) text = edit->toPlainText();
    QCOMPARE(text, QString::fromUtf8(e.text));
  }
  QVERIFY(w.pathBox()->isReadOnly());
  QVERIFY(!w.logBox()->isReadOnly());
  QCOMPARE(w.logBox()->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(w.dlg.runCaption(), std::string("请先打开文件"));
  // No button is the default one.
  for (const QPushButton* button : w.dlg.findChildren<QPushButton*>()) QVERIFY(!button->isDefault());
}

void WindowTest::windowIsFixedWithoutMinimiseOrMaximise() {
  Window w;
  QCOMPARE(w.dlg.windowTitle(), QString::fromUtf8("DRALVINE NORB/DOV下载软件"));
  const QSize size = DialogUnitsOf(w.dlg.font()).Size(308, 201);
  QCOMPARE(w.dlg.minimumSize(), size);
  QCOMPARE(w.dlg.maximumSize(), size);
  const Qt::WindowFlags flags = w.dlg.windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!w.dlg.windowIcon().isNull());
}

void WindowTest::tabOrderAndFirstFocus() {
  Window w;
  QVERIFY(w.ShowActive());
  QCOMPARE(QApplication::focusWidget(), w.pathBox());
  w.runButton()->setEnabled(true);  // a disabled button takes no focus
  QStringList order;
  for (int i = 0; i < 4; ++i) {
    order << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  QCOMPARE(order, (QStringList{"1002", "1003", "1000", "1007"}));
  QCOMPARE(QApplication::focusWidget(), w.pathBox());
}

void WindowTest::f5RunsFromAnyControlEvenWithTheRunButtonDisabled() {
  Window w;
  w.gate.Open();
  QVERIFY(w.ShowActive());
  QVERIFY(!w.runButton()->isEnabled());
  QSignalSpy finished(&w.dlg, &CMarvoltDlg::RunFinished);
  int runs = 0;
  for (QWidget* target :
       {static_cast<QWidget*>(w.pathBox()), static_cast<QWidget*>(w.logBox()), static_cast<QWidget*>(w.openButton())}) {
    target->setFocus();
    QTest::keyClick(target, Qt::Key_F5);
    ++runs;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), runs, kLongWaitMs);
  }
  QCOMPARE(w.flows.Count("RunScript"), 3);
  QCOMPARE(w.flows.Count("OpenFile"), 0);
}

void WindowTest::enterAndEscapeEndTheDialog_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("result");
  QTest::newRow("Enter in the path box") << int(Qt::Key_Return) << int(QDialog::Accepted);
  QTest::newRow("keypad Enter in the path box") << int(Qt::Key_Enter) << int(QDialog::Accepted);
  QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void WindowTest::enterAndEscapeEndTheDialog() {
  QFETCH(int, key);
  QFETCH(int, result);
  Window w;
  QVERIFY(w.ShowActive());
  QSignalSpy finished(&w.dlg, &QDialog::finished);
  QTest::keyClick(w.pathBox(), Qt::Key(key));
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished.at(0).at(0).toInt(), result);
  QVERIFY(!w.dlg.isVisible());
}

void WindowTest::enterClicksTheFocusedButton() {
  Window w;
  QVERIFY(w.ShowActive());
  w.openButton()->setFocus();
  QTest::keyClick(w.openButton(), Qt::Key_Return);
  QCOMPARE(w.flows.Count("OpenFile"), 1);
  QVERIFY(w.dlg.isVisible());
}

void WindowTest::typingIntoTheLogIsUndone() {
  Window w;
  QVERIFY(w.ShowActive());
  w.flows.log = "打开烧写文件/tmp/top.jed\r\n您加载的是SVF文件\r\n";
  w.dlg.SetLogText(w.flows.log);
  QCOMPARE(w.flows.Count("RefreshLog"), 0);  // setting the text is no edit
  const QString shown = QString::fromUtf8("打开烧写文件/tmp/top.jed\n您加载的是SVF文件\n");
  QCOMPARE(w.logBox()->toPlainText(), shown);

  w.logBox()->setFocus();
  QTest::keyClicks(w.logBox(), "ab");
  QCOMPARE(w.logBox()->toPlainText(), shown);
  QCOMPARE(w.flows.Count("RefreshLog"), 2);  // once a keystroke, never recursing
  QTest::keyClick(w.logBox(), Qt::Key_Return);
  QCOMPARE(w.logBox()->toPlainText(), shown);
  QVERIFY(w.dlg.isVisible());
  QTest::keyClick(w.logBox(), Qt::Key_Backspace);
  QCOMPARE(w.logBox()->toPlainText(), shown);
}

void WindowTest::viewOperationsChangeTheControls() {
  Window w;
  w.dlg.SetPathText("/home/ann/板卡/top.jed");
  QCOMPARE(w.pathBox()->text(), QString::fromUtf8("/home/ann/板卡/top.jed"));
  w.dlg.SetRunEnabled(true);
  QVERIFY(w.runButton()->isEnabled());
  w.dlg.SetRunCaption("烧录(F5)\r\n");
  QCOMPARE(w.runButton()->text(), QString::fromUtf8("烧录(F5)"));
  QCOMPARE(w.dlg.runCaption(), std::string("烧录(F5)\r\n"));
  w.dlg.SetRunCaption("");
  QCOMPARE(w.runButton()->text(), QString());
  w.dlg.SetRunEnabled(false);
  QVERIFY(!w.runButton()->isEnabled());

  w.dlg.PlaySoundFile("成功.wav");
  QCOMPARE(w.sounds.played.size(), std::size_t{1});
  QCOMPARE(w.sounds.played[0].name, QString::fromUtf8("成功.wav"));
}

void WindowTest::statusPictureShowsTheLampInPlace() {
  Window w;
  QVERIFY(w.ShowActive());
  QLabel* picture = w.picture();
  const QPoint place = picture->pos();
  QVERIFY(picture->isVisible());  // an empty static until the first run
  QVERIFY(picture->pixmap().isNull());

  w.dlg.HideStatusPicture();
  QVERIFY(!picture->isVisible());
  struct Case {
    StatusImage image;
    bool green;
  };
  for (const Case c :
       {Case{StatusImage::Success, true}, Case{StatusImage::Failure, false}, Case{StatusImage::Success, true}}) {
    w.dlg.ShowStatusImage(c.image);
    QVERIFY(picture->isVisible());
    QCOMPARE(picture->pos(), place);
    const QImage shown = picture->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(60, 60));
    const QColor centre = shown.pixelColor(30, 34);
    QCOMPARE(centre.green() > centre.red(), c.green);
  }
  w.dlg.HideStatusPicture();
  QVERIFY(!picture->isVisible());
}

void WindowTest::scrollLogToEndShowsTheLastLine() {
  Window w;
  QVERIFY(w.ShowActive());
  std::string log;
  for (int i = 0; i < 200; ++i) log += "打开烧写文件/tmp/top" + std::to_string(i) + ".jed\r\n";
  w.dlg.SetLogText(log);
  QScrollBar* bar = w.logBox()->verticalScrollBar();
  QCOMPARE(bar->value(), 0);
  w.dlg.ScrollLogToEnd();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());
}

void WindowTest::chooseFileToOpenReturnsPathAndTitleOrNothing() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("top.svf"));
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  Window w;
  QVERIFY(w.ShowActive());

  OnNextModal([path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog != nullptr);
    // As the user would: the full path typed into the name box, then Enter.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  });
  const std::optional<ChosenFile> chosen = w.dlg.ChooseFileToOpen();
  QVERIFY(chosen.has_value());
  QCOMPARE(QString::fromStdString(chosen->fullPath), path);
  QCOMPARE(QString::fromStdString(chosen->title), QStringLiteral("top"));

  OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  QVERIFY(!w.dlg.ChooseFileToOpen().has_value());
}

void WindowTest::runOperationsAreCarriedOutOnTheGuiThreadInOrder() {
  Window w;
  QVERIFY(w.ShowActive());
  w.flows.runBody = [&w](FlowView& view) {
    view.HideStatusPicture();
    view.SetRunCaption("烧录中\r\n");
    w.flows.log += "烧写开始";
    view.SetLogText(w.flows.log);
    view.ScrollLogToEnd();
    w.gate.Wait();
    w.flows.log += ",加密完成，烧写成功\r\n";
    view.ShowStatusImage(StatusImage::Success);
    view.PlaySoundFile("成功.wav");
    view.SetLogText(w.flows.log);
    view.SetRunCaption("烧录(F5)\r\n");
  };
  w.dlg.ShowStatusImage(StatusImage::Failure);
  QSignalSpy finished(&w.dlg, &CMarvoltDlg::RunFinished);
  QVERIFY(w.StartHeldRun());

  // What the run did before the gate shows while it goes on.
  QVERIFY(w.dlg.running());
  QVERIFY(!w.picture()->isVisible());
  QCOMPARE(w.runButton()->text(), QString::fromUtf8("烧录中"));
  QCOMPARE(w.logBox()->toPlainText(), QString::fromUtf8("烧写开始"));

  w.gate.Open();
  QVERIFY(finished.wait(kLongWaitMs));
  QVERIFY(!w.dlg.running());
  QCOMPARE(w.logBox()->toPlainText(), QString::fromUtf8("烧写开始,加密完成，烧写成功\n"));
  QVERIFY(w.picture()->isVisible());
  QCOMPARE(w.runButton()->text(), QString::fromUtf8("烧录(F5)"));
  QCOMPARE(w.sounds.played.size(), std::size_t{1});
  QCOMPARE(w.sounds.played[0].thread, w.dlg.thread());
  QCOMPARE(w.flows.Count("RefreshLog"), 0);  // the run's text changes are no edits
}

void WindowTest::timersRepaintsAndProgressGoOnDuringARun() {
  Window w;
  QVERIFY(w.ShowActive());
  const auto progress = w.dlg.ProgressCallback();
  w.flows.runBody = [&w, progress](FlowView&) {
    progress(420, 1000);
    w.gate.Wait();
  };
  QSignalSpy finished(&w.dlg, &CMarvoltDlg::RunFinished);

  int ticks = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start();
  QVERIFY(w.StartHeldRun());
  const int ticksAtStart = ticks;
  QTRY_VERIFY_WITH_TIMEOUT(ticks >= ticksAtStart + 3, kLongWaitMs);

  // A repaint of the log box goes through while the run waits.
  w.dlg.SetLogText("repainted during the run");
  QTRY_VERIFY_WITH_TIMEOUT(!w.logBox()->viewport()->grab().toImage().isNull(), kLongWaitMs);
  QCOMPARE(w.logBox()->toPlainText(), QStringLiteral("repainted during the run"));

  QTRY_COMPARE_WITH_TIMEOUT(w.dlg.windowTitle(), CMarvoltDlg::Title() + QStringLiteral(" - 42%"), kLongWaitMs);
  QVERIFY(w.dlg.running());
  w.gate.Open();
  QVERIFY(finished.wait(kLongWaitMs));
  QCOMPARE(w.dlg.windowTitle(), CMarvoltDlg::Title());
}

void WindowTest::inputDuringARunActsAfterItInArrivalOrder() {
  Window w;
  w.flows.log = "log\r\n";
  w.flows.openBody = [](FlowView& view) { view.SetPathText("/tmp/top.svf"); };
  QVERIFY(w.ShowActive());
  QSignalSpy finished(&w.dlg, &QDialog::finished);
  QVERIFY(w.StartHeldRun());

  QTest::mouseClick(w.openButton(), Qt::LeftButton);
  QTest::mouseClick(w.logBox()->viewport(), Qt::LeftButton);
  QTest::keyClicks(w.logBox(), "x");
  QTest::keyClick(w.logBox(), Qt::Key_Escape);
  QTest::keyClick(w.logBox(), Qt::Key_F5);  // too late: the window is closed by then
  QCoreApplication::processEvents();
  // Nothing has acted yet.
  QCOMPARE(w.flows.Count("OpenFile"), 0);
  QCOMPARE(w.flows.Count("RefreshLog"), 0);
  QVERIFY(w.pathBox()->text().isEmpty());
  QVERIFY(w.dlg.isVisible());
  QCOMPARE(finished.count(), 0);

  w.gate.Open();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLongWaitMs);
  QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
  const std::vector<std::string> expected = {"RunScript", "RunScript end", "OpenFile", "RefreshLog"};
  QCOMPARE(w.flows.Calls(), expected);
  QVERIFY(!w.dlg.running());
  QCOMPARE(w.pathBox()->text(), QStringLiteral("/tmp/top.svf"));
  QCOMPARE(w.logBox()->toPlainText(), QStringLiteral("log\n"));
}

void WindowTest::closeBoxDuringARunClosesAfterIt() {
  Window w;
  QVERIFY(w.ShowActive());
  QSignalSpy finished(&w.dlg, &QDialog::finished);
  QVERIFY(w.StartHeldRun());
  QVERIFY(!w.dlg.close());
  QVERIFY(w.dlg.isVisible());
  QCoreApplication::processEvents();
  QVERIFY(w.dlg.isVisible());

  w.gate.Open();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLongWaitMs);
  QVERIFY(!w.dlg.isVisible());
  QCOMPARE(w.flows.Count("RunScript end"), 1);
}

void WindowTest::repeatedF5DuringARunMakesOneFurtherRun() {
  Window w;
  QVERIFY(w.ShowActive());
  QSignalSpy finished(&w.dlg, &CMarvoltDlg::RunFinished);
  // The first key-down starts the run; holding the key repeats it.
  QTest::simulateEvent(w.pathBox(), true, Qt::Key_F5, Qt::NoModifier, QString(), false);
  QVERIFY(QTest::qWaitFor([&w] { return w.gate.HasWaiter(); }, kLongWaitMs));
  for (int i = 0; i < 6; ++i) {
    QTest::simulateEvent(w.pathBox(), true, Qt::Key_F5, Qt::NoModifier, QString(), true);
  }
  QTest::simulateEvent(w.pathBox(), false, Qt::Key_F5, Qt::NoModifier, QString(), false);

  w.gate.Open();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kLongWaitMs);
  QTest::qWait(0);
  QCOMPARE(w.flows.Count("RunScript"), 2);
  QVERIFY(!w.dlg.running());
}

void WindowTest::separateF5PressesDuringARunEachMakeARun() {
  Window w;
  QVERIFY(w.ShowActive());
  QSignalSpy finished(&w.dlg, &CMarvoltDlg::RunFinished);
  QVERIFY(w.StartHeldRun());
  QTest::keyClick(w.pathBox(), Qt::Key_F5);
  QTest::keyClick(w.logBox(), Qt::Key_F5);

  w.gate.Open();
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, kLongWaitMs);
  QCOMPARE(w.flows.Count("RunScript"), 3);
}

void WindowTest::aboutBoxOnF1ShowsItsTextsAndClosesWithItsKeys_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("OK") << 0;
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void WindowTest::aboutBoxOnF1ShowsItsTextsAndClosesWithItsKeys() {
  QFETCH(int, key);
  Window w;
  QVERIFY(w.ShowActive());
  w.dlg.SetPathText("/tmp/top.jed");
  bool seen = false;
  OnNextModal([&seen, key](QWidget* modal) {
    auto* about = qobject_cast<CAboutDlg*>(modal);
    QVERIFY(about != nullptr);
    QCOMPARE(about->windowTitle(), QString::fromUtf8("关于norb_program"));
    QStringList texts = LabelTexts(about);
    texts.sort();
    QStringList expected{QString::fromUtf8("norb_program，版本 1.2"), QString::fromUtf8("支持执行标准SVF文件"),
                         QString::fromUtf8("支持烧写XC9500XL和XC9500系列芯片")};
    expected.sort();
    QCOMPARE(texts, expected);
    const auto buttons = about->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), QString::fromUtf8("确定"));
    QCOMPARE(buttons[0]->objectName(), QStringLiteral("1"));
    QVERIFY(buttons[0]->isDefault());
    seen = true;
    if (key == 0) {
      QTest::mouseClick(buttons[0], Qt::LeftButton);
    } else {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    }
  });
  QTest::keyClick(w.pathBox(), Qt::Key_F1);
  QVERIFY(seen);
  QVERIFY(QApplication::activeModalWidget() == &w.dlg || QApplication::activeModalWidget() == nullptr);
  // The main window is as it was.
  QVERIFY(w.dlg.isVisible());
  QCOMPARE(w.pathBox()->text(), QStringLiteral("/tmp/top.jed"));
}

void WindowTest::contextMenuOffersTheAboutEntry() {
  Window w;
  QVERIFY(w.ShowActive());
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w.dlg.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&w.dlg, &event);
  QMenu* menu = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr, kLongWaitMs);
  QCOMPARE(menu->actions().size(), 1);
  QCOMPARE(menu->actions()[0]->text(), QString::fromUtf8("关于norb_program(&A)..."));

  bool opened = false;
  OnNextModal([&opened](QWidget* modal) {
    opened = qobject_cast<CAboutDlg*>(modal) != nullptr;
    qobject_cast<QDialog*>(modal)->accept();
  });
  menu->actions()[0]->trigger();
  QVERIFY(opened);
  QVERIFY(w.dlg.isVisible());
}

}  // namespace marvolt

QTEST_MAIN(marvolt::WindowTest)
#include "window_test.moc"
