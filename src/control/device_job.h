// One job over the cable from its start to its end, for both front ends:
// the cable the job names, its trace and the virtual cable's files, and the
// work on one device of the chain. Each operation opens the cable, chooses
// the device and closes the cable again on every path, and comes back as a
// value or a refusal.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/board_run.h"
#include "control/cable_run.h"
#include "control/chain_integrity.h"
#include "control/detect.h"
#include "control/device_ops.h"
#include "control/job.h"
#include "control/session.h"
#include "control/sim_files.h"
#include "control/target.h"
#include "jed/fuse_map.h"
#include "util/diag.h"
#include "util/result.h"
#include "util/stop_token.h"

namespace marvolt {

class JtagCable;

// The cable open for as long as it lives: closed (after what is queued has
// gone out) when it goes, whatever path leads there.
class OpenedCable {
 public:
  explicit OpenedCable(JtagCable& engine);
  ~OpenedCable() { Close(); }
  OpenedCable(const OpenedCable&) = delete;
  OpenedCable& operator=(const OpenedCable&) = delete;

  // Why it did not open, for the user; none when it is open.
  const std::optional<Refusal>& refusal() const { return refusal_; }
  void Close();

 private:
  JtagCable& engine_;
  std::optional<Refusal> refusal_;
};

// A device read back.
struct ReadBack {
  const DeviceEntry* device = nullptr;
  FuseMap map;
};

// A device compared with a fuse map.
struct Comparison {
  const DeviceEntry* device = nullptr;
  FuseMap read;
  std::vector<std::size_t> differing;  // fuse numbers, in order
};

// The chain as detect shows it, then how its rounds went.
struct IntegrityReport {
  Detection detection;  // of the first round
  IntegrityTotals totals;
  // A stop request before the rounds asked for were done: what to say
  // after the totals so far.
  std::optional<Refusal> interrupted;
};

// What verify says of a comparison, as lines: all fuses match, or how many
// differ and the first of them with both values.
std::string DescribeComparison(const Comparison& comparison, const FuseMap& file);

struct BlankVerdict {
  const DeviceEntry* device = nullptr;
  bool blank = false;
  std::size_t programmed = 0;  // the fuses found programmed, when counted
};

class DeviceJob {
 public:
  // Makes the cable the job names; nothing is opened or written yet. `sink`
  // and `stop` (which may be null) must outlive the job.
  DeviceJob(Job job, DiagnosticSink& sink, StopToken* stop);
  // Over a run someone else owns (the window's, whose virtual hardware lives
  // on from one operation to the next), with its job, sink and stop token;
  // started already, so Start and Finish are not for it.
  explicit DeviceJob(CableRun& run);
  // Over a session someone else owns (the window's), whose flows and
  // staged file the programming uses.
  explicit DeviceJob(Session& session);
  ~DeviceJob();
  DeviceJob(const DeviceJob&) = delete;
  DeviceJob& operator=(const DeviceJob&) = delete;

  // The files the virtual cable's dump will write, for the checks of the
  // outputs against each other and the inputs.
  std::vector<std::string> DumpPaths();
  // Creates the trace and the dump files and loads the virtual cable's fuse
  // maps, before anything is sent.
  Outcome Start();
  // After the work: the trace and the dumps written; a refusal for each
  // that could not be.
  std::vector<Refusal> Finish();
  // What the virtual cable did, and how long it would take on real hardware.
  void PrintFigures(DiagnosticSink& figures);
  // The virtual cable's estimate of the work on real hardware; none on a real cable.
  std::optional<std::chrono::nanoseconds> EstimatedTime() const;

  // How far a long operation has got.
  void SetProgress(OpProgress progress) { progress_ = std::move(progress); }

  // The chain's devices; the placement's IR lengths make the USERCODEs
  // readable.
  Result<Detection> Detect();
  // The chain read `rounds` times (0: until a stop request), each time with
  // a pattern through the BYPASS chain. A stop request ends the rounds after
  // the one in progress: with `rounds` 0 that is their end, otherwise the
  // report's `interrupted` says so beside the totals so far. A broken chain
  // is refused after its rounds: as noisy when a round read it otherwise
  // than the first, as stuck when none did.
  Result<IntegrityReport> CheckChain(std::uint64_t rounds);
  // Every fuse of the device (which must be `deviceName` when one is given).
  Result<ReadBack> Read(const std::string& deviceName = {});
  // The device of the file's kind compared with it.
  Result<Comparison> Verify(const FuseMap& file);
  Result<BlankVerdict> BlankCheck(const std::string& deviceName = {});
  // The erase section of the device's programming script, then its blank
  // check; `erased` hears of the erase as soon as it has passed.
  Result<BlankVerdict> Erase(const std::string& deviceName = {},
                             const std::function<void(const DeviceEntry&)>& erased = {});
  // The open and run flows over this job's run, with the job's script
  // options: how both faces stage a file and program it. After Start.
  Session& Programming();
  // Opens the view's file and runs it as the window does, with the window's
  // texts in `view`. A file that was not staged is refused with the kind of
  // its open; a run that did not pass, with the kind of its result (the
  // flows have said why).
  Outcome Program(FlowView& view);
  // One board, the whole sequence: a USERCODE taken from `supply`, the
  // file staged with it (as `steps` says), the USERCODE given back when the
  // board is refused or its run does not pass, the run, the staged script
  // let go, and what `row` says of the file, the run and the device.
  BoardRun ProgramBoard(FlowView& view, UsercodeSupply& supply, const BoardSteps& steps, LogRow& row);
  // Plays a script at the job's placement; a stop request's refusal says
  // what the run had sent, after "interrupted", with the line.
  // An XSVF file is told by the `path`'s extension, or by its first byte
  // where the path has none of the known ones (standard input).
  Outcome Play(std::istream& script, std::string_view path = {});

  // The device the last operation chose, once chosen.
  const std::optional<Target>& lastTarget() const { return target_; }

  const Job& job() const { return job_; }
  // After Start.
  CableRun& run() { return *run_; }
  bool hasRun() const { return run_ != nullptr; }
  Cable& cable() { return run_ ? run_->cable() : *cable_; }

 private:
  // Opens the cable and chooses the target; `deviceName` may be empty.
  Result<Target> Choose(OpenedCable& opened, const std::string& deviceName);
  Result<BlankVerdict> CheckBlank(const Target& target, bool erased);
  DeviceOperations Operations(const Target& target);

  Job job_;
  DiagnosticSink& sink_;
  StopToken* stop_;
  std::unique_ptr<Cable> cable_;  // until the run takes it
  std::unique_ptr<CableRun> ownRun_;
  CableRun* run_ = nullptr;
  std::unique_ptr<Session> ownSession_;
  Session* session_ = nullptr;
  SimDumps dumps_;
  OpProgress progress_;
  std::optional<Target> target_;
};

}  // namespace marvolt
