// A job as either front end asks for it, read once before anything is
// opened: the cable, the device of the chain to work on, the speed and the
// program options. Whatever is wrong with the options is refused here, with
// the words and the exit code of the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <cstdint>

#include "control/cable_factory.h"
#include "control/usercode.h"
#include "jtag/mpsse.h"
#include "svfgen/script_generator.h"
#include "util/result.h"

namespace marvolt {

// One value for the engine, the script writer and the device operations:
// fast is the maker's minimum waits at 1 MHz and few USB round trips.
enum class Speed { Scripted, Fast };

// Which device of the chain a job works on.
struct Placement {
  enum class Kind {
    Alone,  // the chain holds one device
    Auto,   // the one device of the kind the job needs
    At,     // the device at `position`
  };
  Kind kind = Kind::Alone;
  unsigned position = 0;            // from 1, for At
  std::vector<unsigned> irLengths;  // one per position, or none
  bool chosen() const { return kind != Kind::Alone; }
};

struct ProgramSettings {
  bool noProtect = false;  // no read-protect pass
  bool verify = false;     // XC9500: a read-back pass after programming
};

// The options as they come from a command line, unchecked.
struct JobOptions {
  std::string cable = "ftdi";
  std::string pins;       // --pins LOW_VAL/LOW_DIR[,HIGH_VAL/HIGH_DIR], or empty
  std::string position;   // a number from 1, "auto", or empty
  std::string irLengths;  // L1,L2,...
  // --ir-lengths stands alone (detect shows every position); otherwise it goes with --position.
  bool irLengthsAlone = false;
  bool fast = false;
  std::string maxTck;  // the highest TCK in Hz, or empty
  bool noProtect = false;
  bool verify = false;
  std::string trace;                 // a file, or empty
  std::string simDump;               // a file, or empty
  std::vector<std::string> simLoad;  // PATH or POS=PATH, each
  // One of several cables: its place from 1, which a virtual cable's serial
  // carries. 0: a cable alone.
  unsigned cableNumber = 0;
};

struct Job {
  CableSpec cable;  // with --pins in its choice
  Placement placement;
  Speed speed = Speed::Scripted;
  double maxTckHz = 0;  // the highest TCK asked for; 0: none
  ProgramSettings program;
  std::string trace;
  std::string simDump;
  std::vector<std::string> simLoad;

  // How the job's scripts are written.
  ScriptOptions scriptOptions() const;
};

// The position, then the IR lengths, then the cable, then the pins, then the
// highest TCK: the first that makes no sense is refused (a usage refusal).
Result<Job> ParseJob(const JobOptions& options);

// The USERCODE options of a command line, unchecked.
struct UsercodeOptions {
  std::string value;    // --usercode HEX
  std::string serial;   // --usercode-serial START[:STEP]
  std::string counter;  // --counter FILE
};

// What they ask for: a fixed value, or numbers of a series from a counter file.
struct UsercodeChoice {
  std::optional<std::uint32_t> fixed;
  std::optional<UsercodeSeries> series;
  std::string counter;
};

// The USERCODE options read as the job's are, for the boards of `file`
// (a USERCODE goes with a .jed file) logged to `log` (the counter's default
// place is beside it): the first that makes no sense is refused (a usage
// refusal).
Result<UsercodeChoice> ParseUsercodeChoice(const UsercodeOptions& options, const std::string& file,
                                           const std::string& log);

// The same for the placement alone.
Result<Placement> ParsePlacement(const std::string& position, const std::string& irLengths,
                                 bool irLengthsAlone = false);

// The slowest TCK the cable can give: a lower limit could not be kept.
inline constexpr double kSlowestTckHz = mpsse::kBaseClockHz / 65536.0;
// The fastest: the MPSSE's master clock undivided.
inline constexpr double kFastestTckHz = mpsse::kBaseClockHz;

// "250000", "2.5E5", "250k" (or K), "1M", "1G": Hz; nothing for anything
// else or a value below the slowest TCK. Values above the fastest are
// returned, for the caller to refuse with their own words.
std::optional<double> ParseTckHz(const std::string& text);

}  // namespace marvolt
