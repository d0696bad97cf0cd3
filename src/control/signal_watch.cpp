#include "control/signal_watch.h"

#include <fcntl.h>
#include <sys/signalfd.h>

#include <cerrno>

namespace marvolt {

SignalWatch::SignalWatch() {
  sigemptyset(&watched_);
  sigaddset(&watched_, SIGINT);
  sigaddset(&watched_, SIGTERM);
  sigaddset(&watched_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
  fd_.reset(::signalfd(-1, &watched_, SFD_NONBLOCK | SFD_CLOEXEC));
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe_);
}

SignalWatch::~SignalWatch() {
  // A signal nobody read came after the last point the work looked: the
  // outcome already decided stands, rather than a death by that signal.
  if (signal_.load() == 0 && fd_.valid()) {
    signalfd_siginfo info{};
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
  }
  sigaction(SIGPIPE, &previousPipe_, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalWatch::Poll() {
  if (!fd_.valid() || signal_.load() != 0) return;
  std::lock_guard lock(reading_);
  signalfd_siginfo info{};
  const ssize_t got = ::read(fd_.get(), &info, sizeof info);
  if (got != static_cast<ssize_t>(sizeof info)) return;
  Request(static_cast<int>(info.ssi_signo));
}

void SignalWatch::Request(int signal) {
  int none = 0;
  if (!signal_.compare_exchange_strong(none, signal)) return;
  // From now on a signal ends the process the usual way.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (const int watched : {SIGINT, SIGTERM, SIGHUP}) sigaction(watched, &standard, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &watched_, nullptr);
}

bool SignalWatch::Pending() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int watched : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&watched_, watched) == 1 && sigismember(&pending, watched) == 1) return true;
  }
  return false;
}

int SignalWatch::StopSignal() const {
  std::lock_guard lock(reading_);
  if (const int kept = signal_.load(); kept != 0) return kept;
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (const int watched : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&watched_, watched) == 1 && sigismember(&pending, watched) == 1) return watched;
  }
  return 0;
}

bool SignalWatch::StopRequested() {
  Poll();
  return signal_.load() != 0;
}

}  // namespace marvolt
