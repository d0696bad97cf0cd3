#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace marvolt {
namespace {

constexpr mode_t kFileMode = 0644;

enum class EntryKind : unsigned char { Missing, RegularFile, Other };

EntryKind KindOfEntry(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? EntryKind::Missing : EntryKind::Other;
  return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool WriteReplacing(const std::filesystem::path& target,
                    const std::function<bool(const FileChunkWriter&)>& produce) {
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp creates 0600; the file should read like any other the user makes.
  bool done = ::fchmod(fd, kFileMode) == 0;
  done = done && produce([fd](std::string_view chunk) { return WriteAll(fd, chunk); });
  done = (::close(fd) == 0) && done;
  done = done && ::rename(name.c_str(), target.c_str()) == 0;
  if (!done) ::unlink(name.c_str());
  return done;
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target,
                           const std::function<bool(const FileChunkWriter& write)>& produce) {
  const bool written =
      KindOfEntry(target) != EntryKind::Other && target.has_filename() && WriteReplacing(target, produce);
  if (!written) RemoveIfRegularFile(target);
  return written;
}

void RemoveIfRegularFile(const std::filesystem::path& path) {
  if (KindOfEntry(path) == EntryKind::RegularFile) ::unlink(path.c_str());
}

}  // namespace marvolt
