// Holds back the user's input to one window while a run is going on and hands
// it on afterwards, in the order it arrived: the window keeps painting and
// updating during the run, yet every click, key and close request acts only
// when the run is over, as if the window had been blocked.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

class QEvent;
class QWidget;

namespace marvolt {

class DeferredInput final : public QObject {
  Q_OBJECT

 public:
  // Watches every event of the application for those aimed at `window` or
  // one of its children.
  explicit DeferredInput(QWidget* window);
  ~DeferredInput() override;

  // While held, the window's input is queued instead of delivered.
  void Hold();
  // The same for the input `which` picks alone; the rest is delivered at
  // once (a station, which the user must be able to turn off, holds only
  // the keys that would start other work).
  void HoldOnly(std::function<bool(const QEvent& event)> which);
  // Stops holding and delivers the queue in arrival order; stops early if a
  // delivered event makes the window hold again (a click that starts a
  // further run), leaving the rest queued for the next release. Once the
  // window is closed, what is left is dropped.
  void Release();

  // Stops holding and drops the queue: for a window about to close, whose
  // close must not wait behind input that would act on it first.
  void Drop();

  bool holding() const { return holding_; }
  std::size_t pending() const { return queue_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Held {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
  };

  bool IsOurInput(QObject* watched, const QEvent* event) const;
  // A held-down F5 repeats its key-down; a blocked window's queue would have
  // coalesced those repeats, so at most one waits at a time.
  bool IsRedundantRepeat(const QEvent* event) const;

  QWidget* window_;
  bool holding_ = false;
  std::function<bool(const QEvent& event)> only_;  // empty: all input is held
  bool releasing_ = false;
  // True while a held event is being handed on: what it sets off on the way
  // (the copies Qt makes to pass it to parent widgets) belongs to it.
  bool delivering_ = false;
  std::deque<Held> queue_;
};

}  // namespace marvolt
