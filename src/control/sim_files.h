// The virtual cable's files: fuse maps loaded into its CPLDs before a run
// (--sim-load) and their fuses written after it (--sim-dump), one file per
// CPLD of a chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/cable_factory.h"
#include "util/atomic_file.h"
#include "util/result.h"

namespace marvolt {

// Each spec is PATH.jed (the first CPLD) or POS=PATH.jed. Refused as bad
// input for a JED file that cannot be used, as a usage error for one that
// does not fit.
Outcome LoadSimFuseMaps(Cable& cable, const std::vector<std::string>& specs);

// The files a dump goes to, made before the run so that a place that cannot
// be written stops the command before anything is sent: PATH itself for a
// chain with one CPLD, PATH with "-<position>" before its extension for each
// CPLD of a longer one.
class SimDumps {
 public:
  // Refused when one of them cannot be made, or the cable is not virtual.
  Outcome Prepare(Cable& cable, const std::string& path);
  // Writes every CPLD's fuses; refused when one fails.
  Outcome Write(Cable& cable);
  // The paths, for the file names of the inputs and outputs checks.
  static std::vector<std::string> Paths(Cable& cable, const std::string& path);

 private:
  std::vector<std::pair<std::size_t, std::unique_ptr<AtomicFile>>> files_;
};

}  // namespace marvolt
