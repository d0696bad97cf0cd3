#include "util/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

namespace marvolt {

namespace fs = std::filesystem;

namespace {

// Creates a fresh file beside the target that no one else can have opened.
fs::path CreateUniqueSibling(const fs::path& target) {
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string base = "." + target.filename().string() + ".part-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = directory / (base + "-" + std::to_string(attempt));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

void RemoveRegularFile(const fs::path& path) {
  std::error_code error;
  if (fs::is_regular_file(fs::symlink_status(path, error))) fs::remove(path, error);
}

}  // namespace

bool WriteFileAtomically(const fs::path& target, const std::function<bool(std::ostream&)>& fill) {
  std::error_code error;
  const fs::file_status existing = fs::symlink_status(target, error);
  if (fs::exists(existing) && !fs::is_regular_file(existing) && !fs::is_symlink(existing)) return false;

  const fs::path part = CreateUniqueSibling(target);
  if (part.empty()) {
    RemoveRegularFile(target);
    return false;
  }
  bool ok = false;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    ok = out.is_open() && fill(out);
    out.flush();
    ok = ok && out.good();
    out.close();
    ok = ok && !out.fail();
  }
  if (ok) {
    fs::rename(part, target, error);
    ok = !error;
  }
  if (!ok) {
    fs::remove(part, error);
    RemoveRegularFile(target);
  }
  return ok;
}

}  // namespace marvolt
