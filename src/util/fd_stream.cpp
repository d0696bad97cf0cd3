#include "util/fd_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace marvolt {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 16;
}

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd), buffer_(kBufferSize) {
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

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

WakeableStreamBuf::WakeableStreamBuf(int fd, int wakeFd)
    : fd_(fd), wakeFd_(wakeFd), in_(kBufferSize), out_(kBufferSize) {
  setg(in_.data(), in_.data(), in_.data());
  setp(out_.data(), out_.data() + out_.size());
}

void WakeableStreamBuf::Wait(short events) {
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error("poll error");
    if (wakeFd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
      woken_ = true;
      throw std::runtime_error("stop requested");
    }
    // An error or a hang-up is for the read or write itself to report.
    if (fds[0].revents != 0) return;
  }
}

WakeableStreamBuf::int_type WakeableStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  Wait(POLLIN);
  ssize_t got = 0;
  do {
    got = ::read(fd_, in_.data(), in_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw std::runtime_error("read error");
  if (got == 0) return traits_type::eof();
  setg(in_.data(), in_.data(), in_.data() + got);
  return traits_type::to_int_type(*gptr());
}

bool WakeableStreamBuf::Drain() {
  const char* next = pbase();
  while (next < pptr()) {
    Wait(POLLOUT);
    const ssize_t done = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
    if (done < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (done < 0) {
      error_.assign(errno, std::generic_category());
      return false;
    }
    if (done == 0) {
      error_ = std::make_error_code(std::errc::no_space_on_device);
      return false;
    }
    next += done;
  }
  setp(out_.data(), out_.data() + out_.size());
  return true;
}

WakeableStreamBuf::int_type WakeableStreamBuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int WakeableStreamBuf::sync() { return Drain() ? 0 : -1; }

}  // namespace marvolt
