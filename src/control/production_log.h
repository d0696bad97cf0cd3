// The production log: one CSV row per device operation, appended under an
// exclusive lock and flushed to disk before the next one, so that several
// processes (or cables) can share one file and a row, once told written, is
// there. A row is there whole or not at all: a write that fails part way
// (a full disk) is cut off again, and a torn last row some earlier writer
// left is cut off before the next row, with a line that says so. Nothing
// else written before is touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/job.h"
#include "util/clock.h"
#include "util/diag.h"
#include "util/file_lock.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace marvolt {

// What came of an operation, as the log's result column says it.
enum class LogResult { Ok, Failed, Interrupted, Refused };
std::string_view LogResultName(LogResult result);
// The result of how an operation ended: passed ok, no cable and failure
// failed, a stop interrupted, the rest (bad input, usage, an output that
// cannot be written) refused.
LogResult LogResultOf(const Ending& ending);

struct LogRow {
  std::string time;  // ISO 8601 with its zone (IsoTime)
  std::string host;
  std::string cable;  // chip, serial, channel, name (CableIdentity)
  std::optional<unsigned> position;
  std::string device;
  std::optional<std::uint32_t> idcode;
  std::optional<std::uint32_t> usercode;  // read back after the operation
  std::string file;
  std::string sha256;
  std::optional<std::uint16_t> fuseChecksum;
  std::optional<Speed> speed;
  std::optional<bool> verify;
  std::optional<bool> protect;
  std::string usercodeStamped;  // StampedText
  LogResult result = LogResult::Failed;
  Ending ending;  // the exit code column's
  double seconds = 0;
  std::optional<std::uint32_t> line;
  std::string reason;
};

// The header line, CR LF ended.
std::string LogHeader();
// One row as RFC 4180 CSV, CR LF ended; the reason's line ends become blanks.
std::string FormatLogRow(const LogRow& row);
// One field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);

// "2026-12-17T17:05:28+00:00", in the local zone.
std::string IsoTime(std::chrono::system_clock::time_point when);
// The machine's host name.
std::string HostName();
// What every row of an operation says besides its device and file: when it
// started, on which host and cable, how it ended and how long it took.
void CompleteRow(LogRow& row, std::chrono::system_clock::time_point started, const std::string& cable, Ending ending,
                 double seconds);

// "0000002a", or "0000002a replacing 12345678" when the file held another.
std::string StampedText(std::uint32_t stamped, std::optional<std::uint32_t> replaced);

// Whether `line` (without its line end) is the header of a Marvolt log, this
// version's or an earlier one's.
bool IsLogHeader(std::string_view line);

// The calls by which the log changes its file, each as the system call of
// its name, so that a test can make them fail part way.
class LogFileCalls {
 public:
  virtual ~LogFileCalls() = default;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  virtual int Truncate(int fd, off_t size) = 0;
  virtual int Sync(int fd) = 0;
};

class SystemLogFileCalls final : public LogFileCalls {
 public:
  ssize_t Write(int fd, const void* data, std::size_t size) override;
  int Truncate(int fd, off_t size) override;
  int Sync(int fd) override;
};

class ProductionLog {
 public:
  // `clock` paces the wait for a lock another process holds; it must
  // outlive the log.
  ProductionLog(std::string path, Clock& clock, LockWait wait = {});

  // Opens the file for appending (created when missing) and writes the
  // header when it is empty: the check, before anything is sent, that the
  // log can be written. Refused as CannotCreate, also for a file whose first
  // line is no log header.
  Outcome Open();
  // Appends one row, under the lock, and flushes it to disk. A row the
  // file does not take whole is refused (CannotCreate), saying why.
  Outcome Append(const LogRow& row);

  const std::string& path() const { return path_; }
  // Where the line about a torn row cut off goes (none: nowhere); it must
  // outlive the log.
  void SetNotes(DiagnosticSink* notes) { notes_ = notes; }
  // In place of the system's calls; `calls` must outlive the log.
  void SetFileCalls(LogFileCalls& calls) { calls_ = &calls; }

 private:
  // Writes `text` at the end under the lock; the header first when the
  // file is empty, after a torn last row is cut off.
  Outcome Write(std::string_view text);
  // Checks the header and cuts a torn last row off the file of `size` bytes
  // (the lock held); the size it is left with.
  Result<off_t> Repair(off_t size);
  LogFileCalls& calls() { return calls_ != nullptr ? *calls_ : system_; }

  std::string path_;
  Clock& clock_;
  LockWait wait_;
  UniqueFd fd_;
  DiagnosticSink* notes_ = nullptr;
  SystemLogFileCalls system_;
  LogFileCalls* calls_ = nullptr;
};

}  // namespace marvolt
