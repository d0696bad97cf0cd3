// The window program as a user starts it, with a hand on it for the tests
// that run it whole (app_test.cpp). Once the window is up with something in
// its log, MARVOLT_DRIVER_DO says what the hand does:
//   f5      press F5, as soon as the run button is enabled
//   close   close the window
//   signal  send the program SIGINT (the log may stay empty)
//   blank   press Ctrl+B (Device > Blank check) at once
// When the window closes, the file MARVOLT_DRIVER_OUT gets "lamp: red",
// "lamp: green" or "lamp: none" on its first line, then the log box.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "ui/marvolt_app.h"
#include "ui/marvolt_dlg.h"
#include "util/i18n.h"

namespace {

using marvolt::CMarvoltDlg;

CMarvoltDlg* VisibleWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<CMarvoltDlg*>(widget);
    if (window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

QString LogOf(const CMarvoltDlg* window) {
  return qobject_cast<QPlainTextEdit*>(window->Control(CMarvoltDlg::kLogBoxId))->toPlainText();
}

QString LampOf(const CMarvoltDlg* window) {
  const auto* picture = qobject_cast<QLabel*>(window->Control(CMarvoltDlg::kStatusPictureId));
  if (picture->isHidden() || picture->pixmap().isNull()) return QStringLiteral("none");
  const QColor centre = picture->pixmap().toImage().pixelColor(30, 34);
  return centre.green() > centre.red() ? QStringLiteral("green") : QStringLiteral("red");
}

void WriteOutcome(const CMarvoltDlg* window) {
  QFile out(qEnvironmentVariable("MARVOLT_DRIVER_OUT"));
  if (!out.open(QIODevice::WriteOnly)) return;
  out.write(QStringLiteral("lamp: %1\n%2").arg(LampOf(window), LogOf(window)).toUtf8());
}

// True once the hand has done its part.
bool Act(CMarvoltDlg* window) {
  const QByteArray action = qgetenv("MARVOLT_DRIVER_DO");
  if (action != "signal" && action != "blank" && LogOf(window).isEmpty()) return false;
  if (action == "f5" && !window->Control(CMarvoltDlg::kRunButtonId)->isEnabled()) return false;
  QObject::connect(window, &QDialog::finished, window, [window] { WriteOutcome(window); });
  if (action == "f5") {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
  } else if (action == "blank") {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    QApplication::sendEvent(window, &press);
  } else if (action == "signal") {
    ::kill(::getpid(), SIGINT);
  } else {
    window->reject();
  }
  return true;
}

void StartHand() {
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    CMarvoltDlg* window = VisibleWindow();
    if (window != nullptr && Act(window)) poll->stop();
  });
  poll->start();
}

// Runs while QApplication is being made: the hand starts with its loop.
void Drive() { QMetaObject::invokeMethod(qApp, &StartHand, Qt::QueuedConnection); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)

int main(int argc, char** argv) {
  marvolt::SetUpMessages();
  marvolt::CMarvoltApp app(argc, argv);
  return app.InitInstance();
}
