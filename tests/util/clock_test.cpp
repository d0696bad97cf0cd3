#include "util/clock.h"

#include <gtest/gtest.h>

namespace marvolt {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, SleepAdvancesAndPollingReachesADeadline) {
  ManualClock clock(1ms);
  const auto start = clock.Now();
  clock.SleepFor(50ms);
  EXPECT_GE(clock.Now() - start, 50ms);
  EXPECT_EQ(clock.slept(), 50ms);
  // A loop that only polls still gets to its deadline.
  const auto deadline = clock.Now() + 1s;
  int polls = 0;
  while (clock.Now() < deadline) ++polls;
  EXPECT_LE(polls, 1000);
}

}  // namespace
}  // namespace marvolt
