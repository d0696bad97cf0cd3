// The lock on a shared file: taken when free, given up on the clock when
// another process holds it, and the holder named.
#include "util/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/lock_holder.h"
#include "util/unique_fd.h"

namespace marvolt {
namespace {

using namespace std::chrono_literals;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("marvolt-lock-" + std::to_string(::getpid()));
    fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT, 0644));
    ASSERT_TRUE(fd_.valid());
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::filesystem::path path_;
  UniqueFd fd_;
};

using Holder = testing::LockHolder;

TEST_F(FileLockTest, AFreeLockIsTakenAtOnce) {
  ManualClock clock;
  std::error_code error;
  EXPECT_EQ(LockExclusively(fd_.get(), clock, {}, error), LockOutcome::Taken);
  EXPECT_EQ(clock.slept(), Clock::Duration::zero());
  Unlock(fd_.get());
}

TEST_F(FileLockTest, AHeldLockIsWaitedForOnTheClockAndItsHolderNamed) {
  Holder holder(path_);
  ManualClock clock;
  std::error_code error;
  const LockWait wait{3s, 100ms};
  EXPECT_EQ(LockExclusively(fd_.get(), clock, wait, error), LockOutcome::HeldElsewhere);
  EXPECT_GE(clock.slept(), 2900ms);
  EXPECT_LE(clock.slept(), 3s);
  const std::string message = LockedMessage(path_.string(), fd_.get(), wait);
  EXPECT_NE(message.find(path_.string() + " is locked by process " + std::to_string(holder.pid()) + " ("),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("(waited 3 s)"), std::string::npos) << message;
}

TEST_F(FileLockTest, NoHolderOnceTheLockIsFree) {
  { Holder holder(path_); }
  EXPECT_EQ(LockHolder(fd_.get()), "");
  ManualClock clock;
  std::error_code error;
  EXPECT_EQ(LockExclusively(fd_.get(), clock, {}, error), LockOutcome::Taken);
}

}  // namespace
}  // namespace marvolt
