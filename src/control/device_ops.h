// What a programmer does with one device besides programming it: read its
// fuses, compare them with a file, erase it and check that it is blank. Each
// works over an open engine on the device the run has chosen (the position
// padding in place), in ISP mode, with its own scans; erase plays the erase
// section of the device's programming script.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/job.h"
#include "device/device_catalogue.h"
#include "jed/fuse_map.h"
#include "jtag/jtag_cable.h"
#include "jtag/play_result.h"
#include "svfgen/script_generator.h"
#include "util/result.h"
#include "util/stop_token.h"

namespace marvolt {

enum class OpOutcome {
  Done,         // the operation ran to its end (the result says more)
  Protected,    // read protection (or, for erase, write protection) stops it
  Failed,       // the device answered wrongly, or the cable failed
  Interrupted,  // a stop request ended it between two scans
};

struct OpResult {
  OpOutcome outcome = OpOutcome::Failed;
  std::string message;  // why, when not Done; for Interrupted the words after "interrupted"
  bool inIsp = false;   // Interrupted: the device was left in ISP mode
};

// How far a long operation has got: words done and words in all.
using OpProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class DeviceOperations {
 public:
  // Fast: 1 MHz instead of the scripts' 500 kHz.
  DeviceOperations(JtagCable& engine, const DeviceEntry& device, StopToken* stop, Speed speed)
      : engine_(engine), device_(device), stop_(stop), fast_(speed == Speed::Fast) {}

  void SetProgress(OpProgress progress) { progress_ = std::move(progress); }

  // The instruction register's capture: bit 2 write protection, bit 3 read
  // protection; nothing when it cannot be read.
  std::optional<std::uint8_t> ProtectStatus();

  // Every fuse of the device into `map` (the device's own name and count).
  // Refused for a read-protected device, before any read.
  OpResult Read(FuseMap& map);

  // XC9500XL: FBLANK. XC9500: every byte read and checked for 1. `blank`
  // says the verdict when Done.
  OpResult BlankCheck(bool& blank, std::size_t& programmed);

 private:
  void SetClock();
  bool EnterIsp();
  // True once the exit has been written to the cable.
  bool LeaveIsp();
  bool Instruction(std::uint8_t opcode);
  bool Stopped() { return stop_ != nullptr && stop_->StopRequested(); }
  OpResult ReadWords(FuseMap& map);

  JtagCable& engine_;
  const DeviceEntry& device_;
  StopToken* stop_;
  bool fast_;
  OpProgress progress_;
};

// The fuses of two maps of one device that differ, in fuse order.
std::vector<std::size_t> DifferingFuses(const DeviceEntry& device, const FuseMap& a, const FuseMap& b);

// "fuse F (FB f, row r, column c, bit b)" (XC9500 UIM fuses name their subarea).
std::string DescribeFuse(const DeviceEntry& device, std::size_t fuse);

// The JED file of a map read back from the device; empty when it cannot be made.
std::optional<std::string> ReadBackJedText(const DeviceEntry& device, const FuseMap& map);

// "XC9536XL, XC9572XL, ..., XC95288": the ten devices the tool programs.
std::string SupportedDeviceList();

// The device the tool programs by that name, or a usage refusal naming the ten.
Result<const DeviceEntry*> NamedDevice(const std::string& name);

// Reads a JED file and checks it as convert does; refused as bad input, with
// the reason. `wakeFd`, when readable, ends a read that waits (standard input).
Result<FuseMap> ReadProgrammableJed(const std::string& path, int wakeFd = -1);

class CableRun;

// Plays the erase section of the device's programming script (its IDCODE
// check, ISP mode, the bulk erase and its status checks, ISP exit) over the
// run, at the device the run has been placed at.
PlayResult PlayErase(CableRun& run, const DeviceEntry& device, const ScriptOptions& options);
struct Target;
// After a failed erase at `target`: whether the device refused it for its
// write protection.
bool EraseWasRefused(CableRun& run, const Target& target);

}  // namespace marvolt
