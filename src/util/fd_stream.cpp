#include "util/fd_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace marvolt {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 16;
}

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd), buffer_(kBufferSize) { setg(buffer_.data(), buffer_.data(), buffer_.data()); }

FdStreamBuf::int_type FdStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t got = 0;
  do {
    got = ::pread(fd_, buffer_.data(), buffer_.size(), next_);
  } while (got < 0 && errno == EINTR);
  // A read error must not pass for the end of the script.
  if (got < 0) throw std::runtime_error("read error");
  if (got == 0) return traits_type::eof();
  next_ += got;
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}

FdStreamBuf::pos_type FdStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) {
  const off_t current = next_ - static_cast<off_t>(egptr() - gptr());
  off_t target = 0;
  if (dir == std::ios_base::beg) {
    target = static_cast<off_t>(offset);
  } else if (dir == std::ios_base::cur) {
    target = current + static_cast<off_t>(offset);
  } else {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return pos_type(off_type(-1));
    target = info.st_size + static_cast<off_t>(offset);
  }
  if (target < 0) return pos_type(off_type(-1));
  if (target != current) {
    next_ = target;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
  }
  return pos_type(static_cast<off_type>(target));
}

FdStreamBuf::pos_type FdStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace marvolt
