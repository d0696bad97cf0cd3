// Stand-ins for the session and the sound output, so the window can be
// driven without a cable.
#pragma once

#include <QString>
#include <QThread>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "control/flows.h"
#include "jtag/forwarding_port.h"
#include "ui/sound_player.h"

namespace marvolt::test {

// Holds a run until the test lets it go.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool HasWaiter() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

// A virtual cable that stops at one write until the test lets it go: a run
// that takes as long as the test wants.
class GatedPort final : public ForwardingPort {
 public:
  GatedPort(FtdiPort& inner, Gate& gate, int holdAtWrite)
      : ForwardingPort(inner), gate_(gate), holdAtWrite_(holdAtWrite) {}

  FtStatus Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) override {
    if (++writes_ == holdAtWrite_) gate_.Wait();
    return ForwardingPort::Write(buffer, count, written);
  }

 private:
  Gate& gate_;
  int holdAtWrite_;
  int writes_ = 0;
};

// Records every call; the bodies of OpenFile and RunScript are the test's.
class FakeFlows final : public Flows {
 public:
  std::function<void(FlowView&)> openBody;
  std::function<void(FlowView&)> runBody;
  std::string log;  // shown by RefreshLog

  void OpenFile(FlowView& view) override {
    Record("OpenFile");
    if (openBody) openBody(view);
  }
  void RunScript(FlowView& view) override {
    Record("RunScript");
    if (runBody) runBody(view);
    Record("RunScript end");
  }
  void RefreshLog(FlowView& view) override {
    Record("RefreshLog");
    view.SetLogText(log);
    view.ScrollLogToEnd();
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& c : calls_) n += c == call ? 1 : 0;
    return n;
  }

 private:
  void Record(const char* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeSounds final : public SoundPlayer {
 public:
  struct Played {
    QString name;
    QThread* thread;
  };
  void Play(const QString& fileName) override { played.push_back({fileName, QThread::currentThread()}); }
  std::vector<Played> played;
};

}  // namespace marvolt::test
