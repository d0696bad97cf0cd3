#include "control/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

namespace marvolt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingDirectory = "temp";
constexpr mode_t kLockFileMode = 0644;  // the umask applies

std::error_code LastError() { return {errno, std::generic_category()}; }

bool MakeStagingDirectory(std::error_code& error) {
  if (::mkdir(kStagingDirectory, 0755) == 0 || errno == EEXIST) return true;
  error = LastError();
  return false;
}

}  // namespace

fs::path StagedScriptPath(const std::string& title) { return fs::path(kStagingDirectory) / title; }

bool NamesStagedScript(const std::string& title) {
  return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos;
}

TitleLock::Outcome TitleLock::TryTake(const std::string& title, std::error_code& error, bool create) {
  fd_.reset();
  error.clear();
  if (create && !MakeStagingDirectory(error)) return Outcome::Failed;
  const fs::path path = fs::path(kStagingDirectory) / ("." + title + ".lock");
  int fd = ::open(path.c_str(), O_RDWR | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
  // A lock file someone else made, in a folder this process may not write,
  // still serves: flock needs no write access.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = LastError();
    return Outcome::Failed;
  }
  UniqueFd lock(fd);
  int taken = 0;
  do {
    taken = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    if (errno == EWOULDBLOCK) return Outcome::HeldElsewhere;
    error = LastError();
    return Outcome::Failed;
  }
  fd_ = std::move(lock);
  return Outcome::Taken;
}

bool StageScript(StagedScript& staged, const std::function<bool(const FileChunkWriter& write)>& produce,
                 std::error_code& error) {
  error.clear();
  staged.file.reset();
  AtomicFile file;
  bool done = MakeStagingDirectory(error) && file.Open(StagedScriptPath(staged.title));
  done = done && produce([&file](std::string_view chunk) { return file.Write(chunk); });
  done = done && file.Commit(&staged.file);
  if (!done) {
    if (!error) error = file.error();
    file.Abort();
    staged.file.reset();
    RemoveStagedScript(staged.title);
  }
  return done;
}

bool StageCopyOf(StagedScript& staged, const std::string& sourcePath, std::error_code& error, bool& sourceError) {
  sourceError = false;
  std::ifstream source(sourcePath, std::ios::binary);
  struct stat info {};
  if (!source || ::stat(sourcePath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    sourceError = true;
    error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory : std::errc::io_error);
    RemoveStagedScript(staged.title);
    return false;
  }
  bool readFailed = false;
  const bool done = StageScript(
      staged,
      [&](const FileChunkWriter& write) {
        char buffer[1 << 16];
        while (source.read(buffer, sizeof buffer) || source.gcount() > 0) {
          if (!write(std::string_view(buffer, static_cast<std::size_t>(source.gcount())))) return false;
        }
        readFailed = source.bad();
        return !readFailed;
      },
      error);
  if (readFailed) sourceError = true;
  return done;
}

void RemoveStagedScript(const std::string& title) {
  if (!NamesStagedScript(title)) return;
  RemoveIfRegularFile(StagedScriptPath(title));
}

}  // namespace marvolt
