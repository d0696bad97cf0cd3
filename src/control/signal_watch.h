// Turns SIGINT, SIGTERM and SIGHUP into a request to stop at the next safe
// point instead of an instant death with the device half programmed. The
// signals are blocked and read from a descriptor, so no handler and no
// global flag exist. After the first one the default action comes back: a
// second signal ends the process at once.
#pragma once

#include <signal.h>

#include <atomic>
#include <mutex>

#include "util/stop_token.h"
#include "util/unique_fd.h"

namespace marvolt {

class SignalWatch final : public StopToken {
 public:
  // For threads other than the one that watches: sees a stop request without
  // reading signals itself (the watching thread must poll).
  class Observer final : public StopToken {
   public:
    explicit Observer(const SignalWatch& watch) : watch_(watch) {}
    // A signal still waiting to be read counts: the watching thread may be
    // too busy to read it before the work has passed its last look.
    bool StopRequested() override { return watch_.signal() != 0 || watch_.Pending(); }

   private:
    const SignalWatch& watch_;
  };

 public:
  // Call before any thread starts: threads inherit the blocked signals.
  // SIGPIPE is ignored from here on; a write to a closed pipe fails instead.
  SignalWatch();
  ~SignalWatch() override;
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Reads a signal that arrived (in the thread that watches); true once
  // one has, or once a stop was requested.
  bool StopRequested() override;
  // Reads a signal that arrived, nothing more. For a thread that waits on fd().
  void Poll();
  // Stops as a signal would (a closed standard output counts as SIGINT).
  void Request(int signal);
  // A watched signal has arrived and waits to be read; any thread may ask.
  bool Pending() const;
  // The signal that asked to stop; 0 while none has.
  int signal() const { return signal_.load(); }
  // The same, or else a watched signal still waiting to be read: what a
  // thread that only looks ends with. 0 while none has come.
  int StopSignal() const;
  // Readable when a signal is waiting.
  int fd() const { return fd_.get(); }

 private:
  sigset_t watched_{};
  sigset_t previousMask_{};
  struct sigaction previousPipe_ {};
  UniqueFd fd_;
  std::atomic<int> signal_{0};
  // Held while a signal is read and kept, so that a looker never sees it
  // neither pending nor kept.
  mutable std::mutex reading_;
};

}  // namespace marvolt
