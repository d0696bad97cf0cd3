// Runs through control on the virtual cable, wired as the commands wire
// them: a CableRun over a sim spec, scripts played through it, the chain read
// and a target chosen, the device operations on that target; and the fuse
// maps the tests put into the virtual CPLDs and compare with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/cable_run.h"
#include "control/device_ops.h"
#include "control/target.h"
#include "device/fitter_jed.h"
#include "jed/jed_reader.h"
#include "sim/sim_run.h"
#include "svfgen/script_generator.h"
#include "util/diag.h"

namespace marvolt::testing {

// A seeded random map of the device, its protect bits unprogrammed.
inline FuseMap RandomMap(const std::string& device, std::uint32_t seed) {
  return sim::testing::RandomFuseMap(*sim::FindSimDevice(device), seed);
}

// The device's fuses of a map, as the virtual cable dumps them.
inline std::vector<std::uint8_t> FusesOf(const FuseMap& map) {
  const std::size_t count = FindDevice(map.deviceName)->fuseCount;
  return {map.fuses.begin(), map.fuses.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Sets one fuse in both views of a map (the rows are cut as the reader cuts them).
inline void SetFuse(FuseMap& map, std::size_t fuse, std::uint8_t value) {
  const std::size_t perRow = FindDevice(map.deviceName)->fuseCount / kRowCount;
  map.fuses[fuse] = value;
  map.rows[fuse / perRow * kRowSize + fuse % perRow] = value;
}

inline bool IsXl(const FuseMap& map) { return FindDevice(map.deviceName)->family == DeviceFamily::XC9500XL; }

// Programs the device's read-protect (or write-protect) bits: 1 on XL, 0 on XC9500.
inline void Protect(FuseMap& map, bool read) {
  const sim::SimDevice& device = *sim::FindSimDevice(map.deviceName);
  const auto fuses = read ? sim::testing::ReadProtectFuses(device) : sim::testing::WriteProtectFuses(device);
  for (const std::uint32_t f : fuses) SetFuse(map, f, IsXl(map) ? 1 : 0);
}

// The erased map of a device: XL fuses erase to 0, XC9500 ones to 1.
inline std::vector<std::uint8_t> ErasedFuses(const std::string& device) {
  const DeviceEntry& entry = *FindDevice(device);
  return std::vector<std::uint8_t>(entry.fuseCount, entry.family == DeviceFamily::XC9500XL ? 0 : 1);
}

// A JED file of the map (the layout a read writes).
inline std::string JedText(const FuseMap& map) {
  return FormatReadBackJed(*FindDevice(map.deviceName), FusesOf(map)).value_or("");
}

inline FuseMap MapOfJed(const std::string& text) {
  FuseMap map;
  StringSink said;
  EXPECT_TRUE(ReadJedText(text, map, said)) << said.text();
  return map;
}

// An XL map whose USERCODE reads `value`: bit i sits in block 0, row 7 - i/16,
// column 7 - (i mod 16)/2, bit 6 for even i and 7 for odd.
inline FuseMap WithXlUsercode(FuseMap map, std::uint32_t value) {
  const std::size_t n = FindDevice(map.deviceName)->blockCount;
  for (std::size_t i = 0; i < 32; ++i) {
    const std::size_t fuse = 108 * n * (7 - i / 16) + 8 * n * (7 - i % 16 / 2) + (i % 2 == 0 ? 6 : 7);
    SetFuse(map, fuse, static_cast<std::uint8_t>((value >> i) & 1U));
  }
  return map;
}

class SimBench {
 public:
  // `position` and `irLengths` as --position and --ir-lengths give them.
  explicit SimBench(const std::string& spec, const std::string& position = {},
                    const std::vector<unsigned>& irLengths = {}) {
    JobOptions options;
    options.cable = spec;
    options.position = position;
    Result<Job> job = ParseJob(options);
    if (!job) {
      ADD_FAILURE() << spec << ": " << job.refusal().text;
      return;
    }
    job->placement.irLengths = irLengths;
    Result<std::unique_ptr<CableRun>> made = CableRun::Create(*job, sink, nullptr);
    if (!made) {
      ADD_FAILURE() << spec << ": " << made.refusal().text;
      return;
    }
    run = std::move(made).value();
  }

  sim::SimCable& sim() { return *run->cable().sim; }
  JtagCable& engine() { return run->engine(); }

  // Puts the map into the CPLD at `position` (the first one when 0).
  void Load(const FuseMap& map, std::size_t position = 0) {
    std::string reason;
    const std::vector<std::uint8_t> fuses = FusesOf(map);
    const bool loaded = position == 0 ? sim().LoadJed(fuses, reason) : sim().LoadJed(position, fuses, reason);
    EXPECT_TRUE(loaded) << reason;
  }

  // The map's programming script, played at the run's position.
  PlayResult Program(const FuseMap& map, const ScriptOptions& options) {
    const DeviceEntry* device = FindDevice(map.deviceName);
    std::istringstream script(ProgrammingScriptText(*device, map.rows, map.fuses, options));
    return run->Play(script, device);
  }
  PlayResult Play(const std::string& text) {
    std::istringstream script(text);
    return run->Play(script);
  }

  // Opens the cable and chooses the target at the run's position, as the
  // device commands do; `device` is what --device or a file names.
  Result<Target> Open(const std::string& device = {}) {
    EXPECT_TRUE(engine().open_cable());
    TargetRequest request;
    request.placement = run->options().placement;
    request.deviceName = device;
    return ChooseTarget(engine(), request);
  }
  void Close() {
    static_cast<void>(engine().flush());
    engine().close_cable();
  }

  // The target's fuses read over JTAG.
  OpResult Read(FuseMap& map) {
    const Result<Target> target = Open();
    if (!target) return {OpOutcome::Failed, target.refusal().text};
    DeviceOperations operations(engine(), *target->device, nullptr, Speed::Scripted);
    const OpResult result = operations.Read(map);
    Close();
    return result;
  }
  OpResult BlankCheck(bool& blank, std::size_t& programmed) {
    const Result<Target> target = Open();
    if (!target) return {OpOutcome::Failed, target.refusal().text};
    DeviceOperations operations(engine(), *target->device, nullptr, Speed::Scripted);
    const OpResult result = operations.BlankCheck(blank, programmed);
    Close();
    return result;
  }
  // As `erase` does: the target chosen, then the erase section played there.
  PlayResult Erase() {
    Result<Target> chosen = Open();
    Close();
    if (!chosen) return PlayResult::Failure;
    target = *chosen;
    return PlayErase(*run, *target.device, {});
  }

  StringSink sink;
  Target target;  // the last erase's
  std::unique_ptr<CableRun> run;
};

}  // namespace marvolt::testing
