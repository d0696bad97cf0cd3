// Asks long work to stop at its next safe point: a signal, a closed
// standard output, a window being closed. Whoever does the work polls it;
// whoever owns it says why it stopped.
#pragma once

namespace marvolt {

class StopToken {
 public:
  virtual ~StopToken() = default;
  virtual bool StopRequested() = 0;
};

// Never asks to stop.
class NeverStop final : public StopToken {
 public:
  bool StopRequested() override { return false; }
};

}  // namespace marvolt
