// Small helpers the window tests share.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace marvolt::test {

inline constexpr int kLongWaitMs = 30000;

// Runs `inspect` on the next modal dialog, once it is up and active, however
// deep in nested event loops it opens; a dialog still open afterwards (a
// failed check) is closed so that the test goes on.
inline void OnNextModal(std::function<void(QWidget*)> inspect) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    modal->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == modal, kLongWaitMs);
    inspect(modal);
    if (modal && modal->isVisible()) qobject_cast<QDialog*>(modal.data())->reject();
  });
  poll->start();
}

// Switches the working directory for one test.
class WorkingDir {
 public:
  explicit WorkingDir(const QString& path) : saved_(QDir::currentPath()) { QDir::setCurrent(path); }
  ~WorkingDir() { QDir::setCurrent(saved_); }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;

 private:
  QString saved_;
};

// Counts the events of one type that reach a widget.
class EventCounter final : public QObject {
 public:
  EventCounter(QObject* target, QEvent::Type type, int* count) : type_(type), count_(count) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++*count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int* count_;
};

}  // namespace marvolt::test
