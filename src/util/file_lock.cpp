#include "util/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

LockOutcome LockExclusively(int fd, Clock& clock, const LockWait& wait, std::error_code& error) {
  const Clock::Duration start = clock.Now();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Taken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error = std::error_code(errno, std::generic_category());
      return LockOutcome::Failed;
    }
    if (clock.Now() - start >= wait.limit) return LockOutcome::HeldElsewhere;
    clock.SleepFor(wait.poll);
  }
}

void Unlock(int fd) { static_cast<void>(::flock(fd, LOCK_UN)); }

std::string LockHolder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953459 0 EOF"; a waiter's
    // line has "->" after the number.
    std::istringstream words(line);
    std::string number, type, mode, access, pid, file;
    words >> number >> type;
    if (type == "->") continue;
    words >> mode >> access >> pid >> file;
    if (file != id) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? Format(Tr("process %s"), pid.c_str())
                        : Format(Tr("process %s (%s)"), pid.c_str(), name.c_str());
  }
  return {};
}

std::string LockedMessage(const std::string& path, int fd, const LockWait& wait) {
  const auto seconds = static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait.limit).count());
  const std::string holder = LockHolder(fd);
  if (holder.empty()) {
    return Format(Tr("%s is locked by another process (waited %lld s)"), path.c_str(), seconds);
  }
  return Format(Tr("%s is locked by %s (waited %lld s)"), path.c_str(), holder.c_str(), seconds);
}

}  // namespace marvolt
