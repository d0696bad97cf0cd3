#include "ui/deferred_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

namespace marvolt {
namespace {

bool IsF5KeyDown(const QEvent* event) {
  return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_F5;
}

}  // namespace

DeferredInput::DeferredInput(QWidget* window) : QObject(window), window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
}

DeferredInput::~DeferredInput() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

void DeferredInput::Hold() {
  holding_ = true;
  only_ = nullptr;
}

void DeferredInput::HoldOnly(std::function<bool(const QEvent& event)> which) {
  holding_ = true;
  only_ = std::move(which);
}

void DeferredInput::Release() {
  holding_ = false;
  only_ = nullptr;
  // A delivered event may open a modal dialog whose loop ends a run; the
  // outer release goes on with the queue then.
  if (releasing_) return;
  releasing_ = true;
  while (!holding_ && !queue_.empty()) {
    // Input that came after the window was closed never reaches it.
    if (!window_->isVisible()) {
      queue_.clear();
      break;
    }
    Held next = std::move(queue_.front());
    queue_.pop_front();
    if (next.receiver.isNull()) continue;
    delivering_ = true;
    QCoreApplication::sendEvent(next.receiver, next.event.get());
    delivering_ = false;
  }
  releasing_ = false;
}

void DeferredInput::Drop() {
  holding_ = false;
  only_ = nullptr;
  queue_.clear();
}

bool DeferredInput::IsOurInput(QObject* watched, const QEvent* event) const {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Close:
      break;
    case QEvent::MouseMove:
      // Plain hovering changes nothing; a drag belongs to its held press.
      if (static_cast<const QMouseEvent*>(event)->buttons() == Qt::NoButton) return false;
      break;
    default:
      return false;
  }
  if (!watched->isWidgetType()) return false;
  return static_cast<QWidget*>(watched)->window() == window_;
}

bool DeferredInput::IsRedundantRepeat(const QEvent* event) const {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() != Qt::Key_F5 || !key->isAutoRepeat()) return false;
  return std::any_of(queue_.begin(), queue_.end(), [](const Held& held) { return IsF5KeyDown(held.event.get()); });
}

bool DeferredInput::eventFilter(QObject* watched, QEvent* event) {
  if (delivering_ || !IsOurInput(watched, event)) return false;
  if (!holding_ && queue_.empty()) return false;
  if (holding_ && only_ && !only_(*event)) return false;

  if (event->type() == QEvent::Close) {
    // An accepted close event would let the window close now.
    event->ignore();
  } else {
    event->accept();
  }
  if (!IsRedundantRepeat(event)) {
    queue_.push_back(Held{QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
  }
  return true;
}

}  // namespace marvolt
