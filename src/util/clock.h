// Time as the engine sees it. Every pause and every deadline goes through a
// Clock, so tests and the virtual cable never sleep for real.
#pragma once

#include <chrono>

namespace marvolt {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~Clock() = default;
  // Time since an arbitrary origin; never goes backwards.
  virtual Duration Now() = 0;
  virtual void SleepFor(Duration d) = 0;
};

// Real time, for the real cable.
class SteadyClock final : public Clock {
 public:
  Duration Now() override;
  void SleepFor(Duration d) override;
};

// Simulated time: SleepFor advances it at once. Every Now() also advances it by
// `tick`, so that a loop polling for an answer that never comes still reaches
// its deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Duration tick = std::chrono::microseconds(100)) : tick_(tick) {}
  Duration Now() override {
    now_ += tick_;
    return now_;
  }
  void SleepFor(Duration d) override {
    if (d > Duration::zero()) now_ += d;
    slept_ += d;
  }
  void Advance(Duration d) { now_ += d; }
  // Total time requested through SleepFor.
  Duration slept() const { return slept_; }

 private:
  Duration tick_;
  Duration now_{};
  Duration slept_{};
};

}  // namespace marvolt
