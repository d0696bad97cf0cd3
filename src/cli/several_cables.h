// One command over several cables at once: each cable's work runs on a
// thread of its own, with its own engine, its own output kept apart and a
// stop token that sees the main thread's signals. The main thread waits,
// reads the signals and shows how each cable goes; at the end a table of
// what each came to, and one exit code for the batch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/cable_command.h"
#include "cli/support.h"

namespace marvolt::cli {

// How one cable of several goes: its progress while it runs (written by its
// thread, read by the main thread), then what its work came to.
struct CableReport {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  // Filled by the cable's thread before it ends: the cable as the log names
  // it, the device, the failing line and the reason.
  std::string cable;
  std::string device;
  std::optional<std::uint32_t> line;
  std::string reason;
  // The virtual cable's estimate of the work on real hardware.
  std::optional<std::chrono::nanoseconds> estimate;

  // What the work says of itself while it runs (a station's last verdict),
  // shown on the cable's line in place of its progress; `passed` colours it
  // on a terminal, where each new verdict rings the bell.
  void SetState(std::string state, bool passed) {
    std::lock_guard lock(stateMutex_);
    pending_.push_back(state);
    state_ = std::move(state);
    passed_ = passed;
    ++states_;
  }
  // Every text set since the last call, in order (for plain lines).
  std::vector<std::string> TakeStates() {
    std::lock_guard lock(stateMutex_);
    return std::exchange(pending_, {});
  }
  // The text, whether it says passed, and how many have been set.
  std::tuple<std::string, bool, std::uint64_t> state() const {
    std::lock_guard lock(stateMutex_);
    return {state_, passed_, states_};
  }

 private:
  mutable std::mutex stateMutex_;
  std::string state_;
  bool passed_ = false;
  std::uint64_t states_ = 0;
  std::vector<std::string> pending_;
};

// The work on cable `number` (from 1), with its options (its own --cable,
// and --trace and --sim-dump numbered) and its context; its exit code.
using CableBody = std::function<int(std::size_t number, const CableCommandOptions& options, Context& context)>;

// The cables `options.cables` names (refused before anything runs: a missing
// cable 1, two naming one port 64, an option that makes no sense 64).
// Returns 0 with `specs` filled, or the exit code after a line.
int ListSeveralCables(const char* name, const CableCommandOptions& options, Context& context,
                      std::vector<std::string>& specs);

// Runs `body` once per cable of `specs`, all at once. What each cable's
// work wrote goes nowhere, or with --verbose after each other; `results`:
// its standard output (the command's result, as detect's chain) is shown
// after each other whatever. Exit code: 0 when
// every cable succeeded, 128 + the signal when a stop request stopped them,
// the one code every cable ended with, otherwise 2.
int RunOnSeveralCables(const char* name, const CableCommandOptions& options, const std::vector<std::string>& specs,
                       Context& context, const CableBody& body, bool results = false);

}  // namespace marvolt::cli
