#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {
namespace {

constexpr mode_t kNewFileMode = 0644;  // the umask applies
constexpr int kNameAttempts = 100;

std::error_code LastError() { return {errno, std::generic_category()}; }

bool WriteAll(int fd, std::string_view bytes, std::error_code& error) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      error = LastError();
      return false;
    }
    if (done == 0) {
      error = std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::move(other.fd_)),
      direct_(std::exchange(other.direct_, false)),
      error_(other.error_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Abort();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::move(other.fd_);
    direct_ = std::exchange(other.direct_, false);
    error_ = other.error_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Open(const std::filesystem::path& target) {
  Abort();
  error_.clear();
  target_ = target;
  if (!target.has_filename()) {
    error_ = std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    error_ = LastError();
    return false;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    struct stat followed {};
    if (::stat(target.c_str(), &followed) == 0 && (S_ISCHR(followed.st_mode) || S_ISFIFO(followed.st_mode))) {
      return OpenDirect();
    }
    error_ = std::make_error_code(S_ISDIR(existing.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
    return false;
  }
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::random_device entropy;
  std::uniform_int_distribution<int> letter(0, 25);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string suffix(6, 'a');
    for (char& c : suffix) c = static_cast<char>('a' + letter(entropy));
    const std::string name = (directory / ("." + target.filename().string() + "." + suffix)).string();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error_ = LastError();
      return false;
    }
    fd_.reset(fd);
    temporary_ = name;
    if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
      error_ = LastError();
      Abort();
      return false;
    }
    return true;
  }
  error_ = std::make_error_code(std::errc::file_exists);
  return false;
}

bool AtomicFile::OpenDirect() {
  // Not blocking in the open: a FIFO nobody reads fails at once (ENXIO)
  // instead of waiting for a reader that may never come.
  const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = LastError();
    return false;
  }
  fd_.reset(fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error_ = LastError();
    fd_.reset();
    return false;
  }
  direct_ = true;
  return true;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (!fd_.valid() || error_) return false;
  return WriteAll(fd_.get(), bytes, error_);
}

bool AtomicFile::Commit(UniqueFd* keep) {
  if (!fd_.valid() || error_) {
    Abort();
    return false;
  }
  if (direct_ && keep != nullptr) {
    error_ = std::make_error_code(std::errc::invalid_argument);
    Abort();
    return false;
  }
  if (keep == nullptr) {
    // Some file systems report a full disk only when the file is closed.
    const int fd = fd_.release();
    if (::close(fd) != 0) {
      error_ = LastError();
      Abort();
      return false;
    }
  }
  if (direct_) {
    direct_ = false;
    return true;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = LastError();
    Abort();
    return false;
  }
  temporary_.clear();
  if (keep != nullptr) *keep = std::move(fd_);
  return true;
}

void AtomicFile::Abort() {
  fd_.reset();
  direct_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int AtomicFileStream::Buffer::sync() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  setp(space_, space_ + sizeof space_);
  if (pending == 0) return 0;
  return file_.Write(std::string_view(space_, pending)) ? 0 : -1;
}

AtomicFileStream::Buffer::int_type AtomicFileStream::Buffer::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize AtomicFileStream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n > static_cast<std::streamsize>(epptr() - pptr())) {
    if (sync() != 0) return 0;
    if (n >= static_cast<std::streamsize>(sizeof space_)) {
      return file_.Write(std::string_view(s, static_cast<std::size_t>(n))) ? n : 0;
    }
  }
  std::copy(s, s + n, pptr());
  pbump(static_cast<int>(n));
  return n;
}

bool AtomicFileStream::Commit() {
  const bool flushed = buffer_.pubsync() == 0;
  if (!flushed || !file_.Commit()) {
    file_.Abort();
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::filesystem::path& target,
                           const std::function<bool(const FileChunkWriter& write)>& produce, std::error_code* error) {
  AtomicFile file;
  bool done = file.Open(target);
  done = done && produce([&file](std::string_view chunk) { return file.Write(chunk); });
  done = done && file.Commit();
  if (!done) file.Abort();
  if (error != nullptr) *error = file.error();
  return done;
}

void RemoveIfRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

std::string CannotWrite(const std::filesystem::path& path, const std::error_code& error) {
  if (!error) return Format(Tr("cannot write %s"), path.c_str());
  return Format(Tr("cannot write %s: %s"), path.c_str(), error.message().c_str());
}

}  // namespace marvolt
