#include "util/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {
  }, second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

std::filesystem::path Resolved(const std::filesystem::path& path) {
  // Absolute first: a relative path whose first part does not exist would
  // stay relative.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute : resolved;
}

}  // namespace

bool SameOutput(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat info {};
  if (::stat(a.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) return false;
  return SameFile(a, b) || Resolved(a) == Resolved(b);
}

bool IsStandardOutput(const std::filesystem::path& path) {
  struct stat link {
  }, target{}, out{};
  if (::lstat(path.c_str(), &link) != 0 || S_ISREG(link.st_mode)) return false;
  if (::stat(path.c_str(), &target) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  return target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}

std::optional<std::string> NotAnInputFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return Format(Tr("cannot read %s: it is a directory"), path.c_str());
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    return Format(Tr("cannot read %s: it is a device, not a file"), path.c_str());
  }
  return std::nullopt;
}

std::string TitleOfPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace marvolt
