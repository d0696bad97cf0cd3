/*
 * Appends device-operation rows as CSV to a shared log file, one row per call. ProductionLog opens
 * the file lazily and checks that it is a regular file. Each write takes an exclusive lock,
 * re-reads the size, and lets Repair check the header and cut a torn last line. It then prepends
 * the header if the file is empty, writes and fsyncs, and truncates back to the kept size on any
 * failure. File changes go through LogFileCalls so they can be replaced. FormatLogRow renders a
 * LogRow in kColumns order with CsvField quoting.
 */
#include "control/production_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "control/exit_codes.h"
#include "util/atomic_file.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// Every line, header and rows alike, ends in CR LF; comparisons strip it with WithoutLineEnd.
constexpr std::string_view kLineEnd = "\r\n";

// Header column order; FormatLogRow's fields array must match it in count, which a static_assert
// there enforces.
constexpr const char* kColumns[] = {
    "time",   "host",      "cable",         "position", "device", "idcode",  "usercode",
    "file",   "sha256",    "fuse_checksum", "fast",     "verify", "protect", "usercode_stamped",
    "result", "exit_code", "seconds",       "line",     "reason"};

// An empty optional becomes an empty field, not "no".
std::string YesNo(const std::optional<bool>& value) {
  if (!value) return {};
  return *value ? "yes" : "no";
}

// Eight zero-padded lowercase hex digits: 42 gives "0000002a".
std::string Hex8(std::uint32_t value) { return Format("%08x", static_cast<unsigned>(value)); }
std::string Hex8(const std::optional<std::uint32_t>& value) { return value ? Hex8(*value) : std::string(); }

// Writes all of `text`; false with errno set.
bool WriteAll(LogFileCalls& calls, int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = calls.Write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A zero-byte write would otherwise loop forever, so it is reported as ENOSPC to give the
    // caller's message a cause.
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    // After a short write, the loop goes on with the remaining bytes.
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Reads up to `size` bytes at `at`; what was read, or -1.
ssize_t ReadAt(int fd, char* data, std::size_t size, off_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, data, size, at);
    // Only EINTR is retried; 0 at end of file and other errors go back to the caller.
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::error_code LastError() { return {errno, std::generic_category()}; }

// Strips at most one "\n" and then one "\r", so "a\r\n" and "a\n" both give "a".
std::string WithoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

Refusal NotALog(const std::string& path, std::string_view firstLine) {
  constexpr std::size_t kShown = 120;
  // At most 120 characters of the offending line are shown, with "..." marking a cut.
  std::string shown(firstLine.substr(0, kShown));
  if (firstLine.size() > kShown) shown += "...";
  return Refuse(RefusalKind::CannotCreate,
                Format(Tr("%s is not a Marvolt log: its first line is \"%s\", not the log's header"), path.c_str(),
                       shown.c_str()));
}

}  // namespace

std::string_view LogResultName(LogResult result) {
  switch (result) {
    case LogResult::Ok:
      return "ok";
    case LogResult::Interrupted:
      return "interrupted";
    case LogResult::Refused:
      return "refused";
    case LogResult::Failed:
      break;
  }
  // Failed, and any value outside the enum, both give "failed".
  return "failed";
}

LogResult LogResultOf(const Ending& ending) {
  // No refusal means the operation passed.
  if (!ending.refusal) return LogResult::Ok;
  switch (*ending.refusal) {
    case RefusalKind::NoCable:
    case RefusalKind::Failure:
      return LogResult::Failed;
    case RefusalKind::Interrupted:
      return LogResult::Interrupted;
    case RefusalKind::Usage:
    case RefusalKind::BadInput:
    case RefusalKind::CannotCreate:
      break;
  }
  return LogResult::Refused;
}

std::string CsvField(std::string_view text) {
  // Fields without a comma, quote or line end stay unquoted; otherwise quotes are doubled and the
  // whole is wrapped: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string LogHeader() {
  std::string line;
  // Comma-joins the columns, with none before the first.
  for (const char* column : kColumns) line += (line.empty() ? "" : ",") + std::string(column);
  return line + std::string(kLineEnd);
}

// Line ends are stripped on both sides, so a header ended by LF alone still matches.
bool IsLogHeader(std::string_view line) {
  // Every version so far has written this one header.
  return WithoutLineEnd(line) == WithoutLineEnd(LogHeader());
}

ssize_t SystemLogFileCalls::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int SystemLogFileCalls::Truncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int SystemLogFileCalls::Sync(int fd) { return ::fsync(fd); }

std::string FormatLogRow(const LogRow& row) {
  // Trailing line ends are dropped and inner ones become spaces: "a\nb\n" becomes "a b", keeping
  // the row on one line.
  std::string reason = row.reason;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Fuse checksum as four uppercase hex digits; speed is "yes" only for Fast, and empty when
  // unset.
  const std::string fields[] = {
      row.time,
      row.host,
      row.cable,
      row.position ? std::to_string(*row.position) : std::string(),
      row.device,
      Hex8(row.idcode),
      Hex8(row.usercode),
      row.file,
      row.sha256,
      row.fuseChecksum ? Format("%04X", static_cast<unsigned>(*row.fuseChecksum)) : std::string(),
      row.speed ? YesNo(*row.speed == Speed::Fast) : std::string(),
      YesNo(row.verify),
      YesNo(row.protect),
      row.usercodeStamped,
      std::string(LogResultName(row.result)),
      std::to_string(ExitCodeOf(row.ending)),
      Format("%.3f", row.seconds),
      row.line ? std::to_string(*row.line) : std::string(),
      reason,
  };
  static_assert(sizeof fields / sizeof fields[0] == sizeof kColumns / sizeof kColumns[0]);
  std::string line;
  // Comparing the element's address with the array's start skips the comma before the first field.
  for (const std::string& field : fields) line += (&field == fields ? "" : ",") + CsvField(field);
  return line + std::string(kLineEnd);
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime gives the zone as +hhmm; ISO 8601's extended form is +hh:mm.
  std::string iso = text;
  // Puts a colon before the zone's last two digits: "+0100" becomes "+01:00"; shorter text is left
  // alone.
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back so the name stays terminated if truncated; on failure the host is empty.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void CompleteRow(LogRow& row, std::chrono::system_clock::time_point started, const std::string& cable, Ending ending,
                 double seconds) {
  row.time = IsoTime(started);
  row.host = HostName();
  row.cable = cable;
  row.result = LogResultOf(ending);
  row.ending = ending;
  row.seconds = seconds;
}

std::string StampedText(std::uint32_t stamped, std::optional<std::uint32_t> replaced) {
  if (!replaced || *replaced == stamped) return Hex8(stamped);
  return Format(Tr("%s replacing %s"), Hex8(stamped).c_str(), Hex8(*replaced).c_str());
}

// Nothing is opened here; Open or the first Append does it.
ProductionLog::ProductionLog(std::string path, Clock& clock, LockWait wait)
    : path_(std::move(path)), clock_(clock), wait_(wait) {}

Outcome ProductionLog::Open() {
  // Read as well, where allowed, to see whether the last line was finished.
  int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // The write-only fallback means pread fails later, so Repair leaves such a file as it stands.
  if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  fd_.reset(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  // A directory or FIFO is refused here before anything is written.
  if (!S_ISREG(info.st_mode)) {
    return Refuse(RefusalKind::CannotCreate,
                  Format(Tr("%s is no regular file: a log is a file rows are appended to"), path_.c_str()));
  }
  // An empty write still repairs the file and writes the header to an empty one.
  return Write({});
}

Outcome ProductionLog::Append(const LogRow& row) {
  // The first Append opens the file if Open was not called.
  if (!fd_.valid()) {
    if (Outcome opened = Open(); !opened) return opened;
  }
  return Write(FormatLogRow(row));
}

Outcome ProductionLog::Write(std::string_view text) {
  std::error_code error;
  // May wait for another process, paced by clock_ and bounded by wait_.
  switch (LockExclusively(fd_.get(), clock_, wait_, error)) {
    case LockOutcome::Taken:
      break;
    case LockOutcome::HeldElsewhere:
      return Refuse(RefusalKind::CannotCreate, LockedMessage(path_, fd_.get(), wait_));
    case LockOutcome::Failed:
      return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, error));
  }
  // Releases the lock on every return path below.
  struct Unlocker {
    int fd;
    ~Unlocker() { Unlock(fd); }
  } unlocker{fd_.get()};
  struct stat info {};
  // The size is read only after locking, since another writer may have appended meanwhile.
  if (::fstat(fd_.get(), &info) != 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  // An empty file needs no repair; kept is the size after any cut.
  const Result<off_t> kept = info.st_size > 0 ? Repair(info.st_size) : Result<off_t>(off_t{0});
  if (!kept) return kept.refusal();
  // The header goes first whenever the file is empty, including after a torn header was cut whole.
  std::string whole = *kept == 0 ? LogHeader() : std::string();
  if (whole.empty() && text.empty()) return Done{};
  whole.append(text);
  if (!WriteAll(calls(), fd_.get(), whole) || calls().Sync(fd_.get()) != 0) {
    const std::error_code error = LastError();
    // Whole or not at all: what part of it reached the file goes again.
    static_cast<void>(calls().Truncate(fd_.get(), *kept));
    return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, error));
  }
  return Done{};
}

Result<off_t> ProductionLog::Repair(off_t size) {
  const int fd = fd_.get();
  char head[4096];
  // Only the first 4096 bytes are read to find the header line.
  const ssize_t got = ReadAt(fd, head, static_cast<std::size_t>(std::min<off_t>(size, sizeof head)), 0);
  // A log this process may only write to is appended to as it stands.
  if (got <= 0) return size;
  const std::string_view first(head, static_cast<std::size_t>(got));
  if (const std::size_t end = first.find('\n'); end != std::string_view::npos) {
    if (!IsLogHeader(first.substr(0, end))) return NotALog(path_, WithoutLineEnd(first.substr(0, end)));
  } else if (got != size || !std::string_view(LogHeader()).starts_with(first)) {
    return NotALog(path_, first);
  }
  char last = '\n';
  // A final '\n', or a failed read, leaves the file as it is.
  if (ReadAt(fd, &last, 1, size - 1) != 1 || last == '\n') return size;
  // Back to the end of the last whole line (none: a torn header, cut whole).
  off_t cut = 0;
  char piece[4096];
  // Scans backwards in 4096-byte pieces for the last '\n'; the cut falls just after it. With size
  // 100 and the last '\n' at offset 89, cut is 90 and 10 bytes go.
  for (off_t at = size; at > 0;) {
    const off_t from = std::max<off_t>(0, at - static_cast<off_t>(sizeof piece));
    const std::size_t length = static_cast<std::size_t>(at - from);
    // A short read gives up and keeps the whole file.
    if (ReadAt(fd, piece, length, from) != static_cast<ssize_t>(length)) return size;
    const char* end =
        std::find(std::make_reverse_iterator(piece + length), std::make_reverse_iterator(piece), '\n').base();
    if (end != piece) {
      cut = from + (end - piece);
      break;
    }
    at = from;
  }
  if (calls().Truncate(fd, cut) != 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  // The note, reporting the path and the number of bytes removed, goes out only when SetNotes gave
  // a sink.
  if (notes_ != nullptr) {
    Printf(*notes_, DiagKind::Error, "%s\n",
           Format(Tr("日志%s的最后一行不完整，已截去%lld字节"), path_.c_str(), static_cast<long long>(size - cut))
               .c_str());
  }
  return cut;
}

}  // namespace marvolt
