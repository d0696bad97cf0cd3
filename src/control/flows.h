// The two actions a user takes (open a file, run it) and the log refresh, as a
// front end sees them. The session implements them; the window and the
// command line call them through a FlowView of their own.
#pragma once

#include "control/flow_view.h"

namespace marvolt {

class Flows {
 public:
  virtual ~Flows() = default;
  virtual void OpenFile(FlowView& view) = 0;
  virtual void RunScript(FlowView& view) = 0;
  // Shows the whole message log and scrolls to its end; the window also calls
  // it whenever the user edits the log box, which undoes the edit.
  virtual void RefreshLog(FlowView& view) = 0;
};

}  // namespace marvolt
