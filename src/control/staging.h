// The staged script: the one file below "temp" in the working directory that
// a run plays, named after the opened file's title. A process that stages
// temp/<title> holds an exclusive lock on temp/.<title>.lock (never removed,
// so that every process locks the same file) until it is done with it, and
// keeps the script it wrote open, so that it plays exactly what it staged.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "util/atomic_file.h"
#include "util/unique_fd.h"

namespace marvolt {

// temp/<title>, relative to the working directory.
std::filesystem::path StagedScriptPath(const std::string& title);

// Whether temp/<title> names a file directly in temp: an empty title would
// make it temp itself, and a '/' or a dot name would lead elsewhere.
bool NamesStagedScript(const std::string& title);

// The lock on one title.
class TitleLock {
 public:
  enum class Outcome { Taken, HeldElsewhere, Failed };

  // Creates temp and the lock file if need be (unless `create` is false:
  // then only a lock file already there is taken) and takes the lock without
  // waiting. Failed (with `error`) when temp or the lock cannot be made.
  Outcome TryTake(const std::string& title, std::error_code& error, bool create = true);
  void Release() { fd_.reset(); }
  bool held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// A script this process staged, and the lock it holds on its title.
struct StagedScript {
  std::string title;
  TitleLock lock;
  UniqueFd file;  // the script as written, open for reading
};

// Writes temp/<title> from `produce` (completely or not at all) and keeps it
// open in `staged.file`; the caller holds the title's lock. On failure the
// script of that title is removed, so that no earlier design is left to be
// played, and `error` says why (empty when `produce` gave up).
bool StageScript(StagedScript& staged, const std::function<bool(const FileChunkWriter& write)>& produce,
                 std::error_code& error);

// Copies the file at `sourcePath` byte for byte into temp/<title>, as
// StageScript does. `sourceError` is set when the source could not be read.
bool StageCopyOf(StagedScript& staged, const std::string& sourcePath, std::error_code& error, bool& sourceError);

// Removes temp/<title> if it is a regular file; the caller holds the lock.
void RemoveStagedScript(const std::string& title);

}  // namespace marvolt
