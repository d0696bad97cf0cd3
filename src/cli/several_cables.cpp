#include "cli/several_cables.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "control/cable_list.h"
#include "control/exit_codes.h"
#include "control/production_log.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt::cli {

namespace {

using namespace std::chrono_literals;

// As often as the lines of a terminal are redrawn, at most.
constexpr std::chrono::milliseconds kRedraw = 100ms;

// One cable's work on its thread, and what it leaves.
struct Slot {
  std::size_t number = 0;
  CableCommandOptions options;
  std::ostringstream out;
  std::ostringstream err;
  CableReport report;
  std::atomic<bool> over{false};
  int code = kExitFailure;
  double seconds = 0;
  bool startShown = false;
  bool endShown = false;
  std::uint64_t statesShown = 0;
};

std::string ResultOf(int code) { return std::string(LogResultName(LogResultOf(EndingOfExitCode(code)))); }

// The last line a cable's work wrote on its standard error, without the
// command's name: why it ended, when nothing better was said.
std::string LastLine(const std::string& text, const char* name) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const std::size_t start = text.rfind('\n', end);
  std::string line =
      text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
  const std::string prefix = std::string("marvolt-cli ") + name + ": ";
  if (line.starts_with(prefix)) line.erase(0, prefix.size());
  return line;
}

// How one cable goes, as its line on a terminal shows it.
std::string ProgressLine(const Slot& slot) {
  std::string line = Format("%2zu  %-28s ", slot.number, slot.options.cable.c_str());
  if (slot.over.load()) {
    return line + Format(Tr("%s, %.2f s"), ResultOf(slot.code).c_str(), slot.seconds);
  }
  if (const auto [state, passed, count] = slot.report.state(); count != 0) {
    return line + (passed ? "\033[32m" : "\033[1;31m") + state + "\033[0m";
  }
  const std::uint64_t total = slot.report.total.load();
  const std::uint64_t done = std::min(slot.report.done.load(), total);
  constexpr int kWidth = 20;
  const int percent = total == 0 ? 0 : static_cast<int>(done * 100 / total);
  const int filled = percent * kWidth / 100;
  return line + "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " + std::to_string(percent) + "% " +
         Tr("running");
}

class Display {
 public:
  Display(Context& context, std::vector<std::unique_ptr<Slot>>& slots) : context_(context), slots_(slots) {}

  void Draw() {
    std::ostream& err = context_.err;
    if (context_.terminal) {
      // Back to the first cable's line, and every line again.
      if (drawn_) err << "\033[" << slots_.size() << "A";
      bool ring = false;
      for (const auto& slot : slots_) {
        const std::uint64_t states = std::get<2>(slot->report.state());
        ring = ring || states != slot->statesShown;
        slot->statesShown = states;
      }
      if (ring) err << '\a';
      for (const auto& slot : slots_) err << "\r\033[K" << ProgressLine(*slot) << "\n";
      drawn_ = true;
      err.flush();
      return;
    }
    for (const auto& slot : slots_) {
      if (!slot->startShown) {
        err << Format(Tr("%zu: %s: started\n"), slot->number, slot->options.cable.c_str());
        slot->startShown = true;
      }
      for (const std::string& state : slot->report.TakeStates()) {
        err << Format("%zu: %s: %s\n", slot->number, slot->options.cable.c_str(), state.c_str());
      }
      if (slot->over.load() && !slot->endShown) {
        err << Format(Tr("%zu: %s: %s, %.2f s\n"), slot->number, slot->options.cable.c_str(),
                      ResultOf(slot->code).c_str(), slot->seconds);
        slot->endShown = true;
      }
    }
    err.flush();
  }

 private:
  Context& context_;
  std::vector<std::unique_ptr<Slot>>& slots_;
  bool drawn_ = false;
};

// Columns as wide as their widest cell, two blanks apart; the last is not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::string Summary(const std::vector<std::unique_ptr<Slot>>& slots) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({Tr("#"), Tr("cable"), Tr("device"), Tr("result"), Tr("seconds"), Tr("line"), Tr("reason")});
  for (const auto& slot : slots) {
    const CableReport& report = slot->report;
    rows.push_back({std::to_string(slot->number), report.cable.empty() ? slot->options.cable : report.cable,
                    report.device.empty() ? std::string("-") : report.device, ResultOf(slot->code),
                    Format("%.2f", slot->seconds), report.line ? std::to_string(*report.line) : std::string("-"),
                    report.reason.empty() ? std::string("-") : report.reason});
  }
  return Table(rows);
}

}  // namespace

int ListSeveralCables(const char* name, const CableCommandOptions& options, Context& context,
                      std::vector<std::string>& specs) {
  Result<std::vector<std::string>> listed = ListCables(options.cables);
  if (!listed) {
    context.err << "marvolt-cli " << name << ": " << listed.refusal().text << "\n";
    return ExitCodeOf(listed.refusal());
  }
  specs = std::move(listed).value();
  // What makes no sense for one cable makes none for any: said once, before anything runs.
  for (const std::string& spec : specs) {
    JobOptions one = options;
    one.cable = spec;
    if (Result<Job> job = ParseJob(one); !job) {
      context.err << "marvolt-cli " << name << ": " << job.refusal().text << "\n";
      return ExitCodeOf(job.refusal());
    }
  }
  return kExitOk;
}

int RunOnSeveralCables(const char* name, const CableCommandOptions& options, const std::vector<std::string>& specs,
                       Context& context, const CableBody& body, bool results) {
  std::vector<std::unique_ptr<Slot>> slots;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->number = i + 1;
    slot->options = options;
    slot->options.cable = specs[i];
    slot->options.cables.clear();
    slot->options.cableNumber = static_cast<unsigned>(i + 1);
    if (!options.trace.empty()) slot->options.trace = NumberedPath(options.trace, i + 1);
    if (!options.simDump.empty()) slot->options.simDump = NumberedPath(options.simDump, i + 1);
    slots.push_back(std::move(slot));
  }
  SignalWatch::Observer observer(context.signals);
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t over = 0;
  std::vector<std::thread> threads;
  for (const auto& owned : slots) {
    Slot* slot = owned.get();
    threads.emplace_back([&, slot] {
      Context own{context.signals, slot->out, slot->err, false, &observer, &slot->report};
      const auto start = std::chrono::steady_clock::now();
      const int code = body(slot->number, slot->options, own);
      slot->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      slot->code = code;
      if (code != kExitOk && slot->report.reason.empty()) slot->report.reason = LastLine(slot->err.str(), name);
      std::lock_guard lock(mutex);
      slot->over = true;
      ++over;
      ended.notify_all();
    });
  }
  Display display(context, slots);
  auto drawn = std::chrono::steady_clock::now() - kRedraw;
  for (;;) {
    bool all = false;
    {
      std::unique_lock lock(mutex);
      all = ended.wait_for(lock, kRedraw, [&] { return over == slots.size(); });
    }
    // The workers only look: the signals are this thread's to read.
    context.signals.Poll();
    // A cable that ends wakes this thread early; the lines still change at most ten times a second.
    const auto now = std::chrono::steady_clock::now();
    if (all || now - drawn >= kRedraw) {
      display.Draw();
      drawn = now;
    }
    if (all) break;
  }
  for (std::thread& thread : threads) thread.join();

  if (options.verbose || results) {
    for (const auto& slot : slots) {
      const std::string head = Format(Tr("--- cable %zu: %s ---\n"), slot->number, slot->options.cable.c_str());
      context.out << head << slot->out.str();
      if (options.verbose && !slot->err.str().empty()) context.err << head << slot->err.str();
    }
  }
  // The cables run at once: the batch takes as long as its slowest.
  const Slot* slowest = nullptr;
  for (const auto& slot : slots) {
    if (slot->report.estimate && (slowest == nullptr || *slot->report.estimate > *slowest->report.estimate)) {
      slowest = slot.get();
    }
  }
  if (slowest != nullptr) {
    context.err << Format(Tr("Virtual cables: %zu at once; estimated time on real hardware: %.2f s (cable %zu, the "
                             "slowest)\n"),
                          slots.size(), std::chrono::duration<double>(*slowest->report.estimate).count(),
                          slowest->number);
  }
  context.out << Summary(slots);
  StillWriting(context.out, context.signals);

  std::vector<std::size_t> stopped;
  for (const auto& slot : slots) {
    if (LogResultOf(EndingOfExitCode(slot->code)) == LogResult::Interrupted) stopped.push_back(slot->number);
  }
  if (stopped.size() == slots.size()) return Interrupted(context, Tr(": every cable was stopped"));
  if (!stopped.empty()) {
    // The others had come to their end before the request: say which were stopped.
    std::string numbers;
    for (const std::size_t number : stopped) numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
    return Interrupted(context, Format(TrN(": cable %s was stopped, the others had ended",
                                           ": cables %s were stopped, the others had ended", stopped.size()),
                                       numbers.c_str()));
  }
  const int first = slots.front()->code;
  const bool alike = std::all_of(slots.begin(), slots.end(), [first](const auto& slot) { return slot->code == first; });
  return alike ? first : kExitFailure;
}

}  // namespace marvolt::cli
