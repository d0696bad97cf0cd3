// An exclusive lock (flock) on an open file, waited for on a clock up to a
// limit, and the process that holds it when the wait gives up. flock belongs
// to the open file description: two opens of one file in one process lock
// each other out as two processes do.
#pragma once

#include <chrono>
#include <string>
#include <system_error>

#include "util/clock.h"

namespace marvolt {

// How long a lock held by someone else is waited for, and how often it is tried.
struct LockWait {
  Clock::Duration limit = std::chrono::seconds(5);
  Clock::Duration poll = std::chrono::milliseconds(20);
};

enum class LockOutcome { Taken, HeldElsewhere, Failed };

// Takes the exclusive lock on `fd`, trying again every `wait.poll` of
// `clock` until `wait.limit` has passed. Failed (with `error`) when the
// system refuses the lock itself.
LockOutcome LockExclusively(int fd, Clock& clock, const LockWait& wait, std::error_code& error);
void Unlock(int fd);

// Which process holds a lock on the file open at `fd`, as /proc/locks tells
// it: "process 1234 (marvolt-cli)"; empty when no holder can be found.
std::string LockHolder(int fd);

// "PATH is locked by process 1234 (marvolt-cli)" or, holder unknown, "PATH
// is locked by another process", with how long it was waited for.
std::string LockedMessage(const std::string& path, int fd, const LockWait& wait);

}  // namespace marvolt
