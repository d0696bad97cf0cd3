#include "util/fd_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <string>

namespace marvolt {
namespace {

// A pipe whose ends close with the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    for (const int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  void CloseWriteEnd() {
    ::close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
};

TEST(WakeableStreams, PassDataThroughUntilTheEnd) {
  Pipe data, wake;
  const std::string text(1000, 'x');  // less than a pipe holds
  {
    WakeableOutputStream out(data.ends[1], wake.ends[0]);
    out << text << std::flush;
    EXPECT_TRUE(out.good());
  }
  data.CloseWriteEnd();
  WakeableInputStream in(data.ends[0], wake.ends[0]);
  const std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(read, text);
  EXPECT_FALSE(in.woken());
}

TEST(WakeableStreams, AReadThatWouldWaitForEverIsWoken) {
  Pipe data, wake;  // nothing is ever written to `data`
  ASSERT_EQ(::write(wake.ends[1], "!", 1), 1);
  WakeableInputStream in(data.ends[0], wake.ends[0]);
  std::string word;
  in >> word;
  EXPECT_TRUE(in.bad());
  EXPECT_TRUE(in.woken());
}

TEST(WakeableStreams, AWriteToAFullPipeIsWoken) {
  Pipe data, wake;
  // Fill the pipe without blocking, then wait on it the blocking way.
  const int flags = ::fcntl(data.ends[1], F_GETFL);
  ASSERT_EQ(::fcntl(data.ends[1], F_SETFL, flags | O_NONBLOCK), 0);
  const std::string chunk(4096, 'y');
  while (::write(data.ends[1], chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(data.ends[1], F_SETFL, flags), 0);
  ASSERT_EQ(::write(wake.ends[1], "!", 1), 1);
  WakeableOutputStream out(data.ends[1], wake.ends[0]);
  out << chunk << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_TRUE(out.woken());
}

TEST(WakeableStreams, AFailedWriteKeepsTheSystemsReason) {
  Pipe wake;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  WakeableOutputStream out(full, wake.ends[0]);
  out << "bytes" << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_FALSE(out.woken());
  EXPECT_EQ(out.error(), std::errc::no_space_on_device);
  ::close(full);
}

}  // namespace
}  // namespace marvolt
