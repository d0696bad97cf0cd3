// Streams over open file descriptors: one read with pread from its own
// position, so that a file held open can be read again from the start
// whatever its name now points to, and one for descriptors that may block,
// which a stop request can wake.
#pragma once

#include <sys/types.h>

#include <istream>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <vector>

namespace marvolt {

class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  int fd_;
  off_t next_ = 0;  // file offset of the byte after the buffer
  std::vector<char> buffer_;
};

class FdInputStream final : public std::istream {
 public:
  // Reads `fd` from its start; the descriptor stays the caller's.
  explicit FdInputStream(int fd) : std::istream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  FdStreamBuf buffer_;
};

// A descriptor that may keep a read or write waiting for ever (a terminal,
// a pipe whose other end stalls), used so that it gives up as soon as
// `wakeFd` turns readable: a stop request must not wait for input that may
// never come. Giving up throws, which the stream turns into badbit; woken()
// tells it from a real error.
class WakeableStreamBuf final : public std::streambuf {
 public:
  WakeableStreamBuf(int fd, int wakeFd);
  bool woken() const { return woken_; }
  // Why the last write failed, as the system said it; empty before.
  const std::error_code& error() const { return error_; }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Waits until `fd_` is ready for `events` or the wake descriptor is
  // readable; throws in the second case.
  void Wait(short events);
  bool Drain();

  int fd_;
  int wakeFd_;
  bool woken_ = false;
  std::error_code error_;
  std::vector<char> in_;
  std::vector<char> out_;
};

class WakeableInputStream final : public std::istream {
 public:
  WakeableInputStream(int fd, int wakeFd) : std::istream(nullptr), buffer_(fd, wakeFd) { rdbuf(&buffer_); }
  bool woken() const { return buffer_.woken(); }

 private:
  WakeableStreamBuf buffer_;
};

class WakeableOutputStream final : public std::ostream {
 public:
  WakeableOutputStream(int fd, int wakeFd) : std::ostream(nullptr), buffer_(fd, wakeFd) { rdbuf(&buffer_); }
  bool woken() const { return buffer_.woken(); }
  const std::error_code& error() const { return buffer_.error(); }

 private:
  WakeableStreamBuf buffer_;
};

}  // namespace marvolt
