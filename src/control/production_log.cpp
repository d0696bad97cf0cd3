#include "control/production_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "control/exit_codes.h"
#include "util/atomic_file.h"
#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

constexpr const char* kColumns[] = {
    "time",   "host",      "cable",         "position", "device", "idcode",  "usercode",
    "file",   "sha256",    "fuse_checksum", "fast",     "verify", "protect", "usercode_stamped",
    "result", "exit_code", "seconds",       "line",     "reason"};

std::string YesNo(const std::optional<bool>& value) {
  if (!value) return {};
  return *value ? "yes" : "no";
}

std::string Hex8(std::uint32_t value) { return Format("%08x", static_cast<unsigned>(value)); }
std::string Hex8(const std::optional<std::uint32_t>& value) { return value ? Hex8(*value) : std::string(); }

// Writes all of `text`; false with errno set.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

std::error_code LastError() { return {errno, std::generic_category()}; }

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
  return "failed";
}

LogResult LogResultOfExitCode(int code) {
  if (code == kExitOk) return LogResult::Ok;
  if (code == kExitNoCable || code == kExitFailure) return LogResult::Failed;
  if (code > 128 && code < 160) return LogResult::Interrupted;
  return LogResult::Refused;
}

std::string CsvField(std::string_view text) {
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
  for (const char* column : kColumns) line += (line.empty() ? "" : ",") + std::string(column);
  return line + std::string(kLineEnd);
}

std::string FormatLogRow(const LogRow& row) {
  std::string reason = row.reason;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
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
      YesNo(row.fast),
      YesNo(row.verify),
      YesNo(row.protect),
      row.usercodeStamped,
      std::string(LogResultName(row.result)),
      std::to_string(row.exitCode),
      Format("%.3f", row.seconds),
      row.line ? std::to_string(*row.line) : std::string(),
      reason,
  };
  static_assert(sizeof fields / sizeof fields[0] == sizeof kColumns / sizeof kColumns[0]);
  std::string line;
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
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void CompleteRow(LogRow& row, std::chrono::system_clock::time_point started, const std::string& cable, int exitCode,
                 double seconds) {
  row.time = IsoTime(started);
  row.host = HostName();
  row.cable = cable;
  row.result = LogResultOfExitCode(exitCode);
  row.exitCode = exitCode;
  row.seconds = seconds;
}

std::string StampedText(std::uint32_t stamped, std::optional<std::uint32_t> replaced) {
  if (!replaced || *replaced == stamped) return Hex8(stamped);
  return Format(Tr("%s replacing %s"), Hex8(stamped).c_str(), Hex8(*replaced).c_str());
}

ProductionLog::ProductionLog(std::string path, Clock& clock, LockWait wait)
    : path_(std::move(path)), clock_(clock), wait_(wait) {}

Outcome ProductionLog::Open() {
  // Read as well, where allowed, to see whether the last line was finished.
  int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  fd_.reset(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  if (!S_ISREG(info.st_mode)) {
    return Refuse(RefusalKind::CannotCreate,
                  Format(Tr("%s is no regular file: a log is a file rows are appended to"), path_.c_str()));
  }
  return Write({});
}

Outcome ProductionLog::Append(const LogRow& row) {
  if (!fd_.valid()) {
    if (Outcome opened = Open(); !opened) return opened;
  }
  return Write(FormatLogRow(row));
}

Outcome ProductionLog::Write(std::string_view text) {
  std::error_code error;
  switch (LockExclusively(fd_.get(), clock_, wait_, error)) {
    case LockOutcome::Taken:
      break;
    case LockOutcome::HeldElsewhere:
      return Refuse(RefusalKind::CannotCreate, LockedMessage(path_, fd_.get(), wait_));
    case LockOutcome::Failed:
      return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, error));
  }
  struct Unlocker {
    int fd;
    ~Unlocker() { Unlock(fd); }
  } unlocker{fd_.get()};
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  std::string whole;
  if (info.st_size == 0) {
    whole = LogHeader();
  } else {
    char last = '\n';
    // A line someone left unfinished is ended, not continued.
    if (::pread(fd_.get(), &last, 1, info.st_size - 1) == 1 && last != '\n') whole = kLineEnd;
  }
  if (whole.empty() && text.empty()) return Done{};
  whole.append(text);
  if (!WriteAll(fd_.get(), whole) || ::fsync(fd_.get()) != 0) {
    return Refuse(RefusalKind::CannotCreate, CannotWrite(path_, LastError()));
  }
  return Done{};
}

}  // namespace marvolt
