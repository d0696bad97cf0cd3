// An input stream over an open file descriptor, read with pread from its
// own position, so that a file held open can be read again from the start
// whatever its name now points to.
#pragma once

#include <sys/types.h>

#include <istream>
#include <streambuf>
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

}  // namespace marvolt
