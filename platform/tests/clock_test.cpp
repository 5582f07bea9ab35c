// The platform clock: tick wrap and the virtual and scaled test modes.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

using std::chrono::steady_clock;

// The virtual clock starts 256 ticks below the 32-bit wrap, so both the deadline test and the
// elapsed count must work across it.
TEST(PlatformClockTest, TickWrap) {
  ScopedClock clock(ScopedClock::Virtual{});
  SetTickCount(0xFFFFFF00u);
  const uint32_t start = GetTickCount();
  EXPECT_EQ(start, 0xFFFFFF00u);
  // 0xFFFFFF00 + 0x180 is 0x100000080, which a uint32_t holds as 0x80.
  const uint32_t deadline = start + 0x180;  // wraps to 0x80
  EXPECT_FALSE(TickReached(start, deadline));
  AdvanceClock(0x17F);
  // After 0x17F ticks the clock reads 0x7F, one tick short of the deadline.
  EXPECT_FALSE(TickReached(GetTickCount(), deadline));
  AdvanceClock(0x81);
  const uint32_t now = GetTickCount();
  EXPECT_EQ(now, 0x100u);
  // The clock has moved 0x17F + 0x81 = 0x200 ticks, and unsigned 0x100 - 0xFFFFFF00 yields the
  // same 0x200 despite the wrap.
  EXPECT_EQ(TicksElapsed(start, now), 0x200u);
  EXPECT_TRUE(TickReached(now, deadline));
}

// The virtual clock starts at 1000 ms. The sleeper must wake only when a manual advance reaches
// its deadline, never because real time passes.
TEST(PlatformClockTest, VirtualSleeperWakesAtItsVirtualTime) {
  ScopedClock clock(ScopedClock::Virtual{1000});
  const auto realStart = steady_clock::now();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(15000);
    woke = true;
  });
  // Under load the sleeper may start late: move time only once it has taken its deadline.
  while (detail::SleepersWaiting() == 0) std::this_thread::yield();
  AdvanceClock(14999);
  // This real pause gives a sleeper that wakes wrongly time to set the flag before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  AdvanceClock(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  // 1000 at the start, plus 14999 and 1, gives 16000.
  EXPECT_EQ(NowMs(), 16000u);
  EXPECT_LT(steady_clock::now() - realStart, std::chrono::seconds(2));
}

// With advanceOnSleep, each Sleep moves the virtual clock by its own length, so 18000 ms pass
// almost at once.
TEST(PlatformClockTest, VirtualSleepCanMoveTheClock) {
  ScopedClock clock(ScopedClock::Virtual{0, /*advanceOnSleep=*/true});
  const auto realStart = steady_clock::now();
  const uint32_t t0 = GetTickCount();
  Sleep(15000);
  Sleep(3000);
  EXPECT_EQ(TicksElapsed(t0, GetTickCount()), 18000u);
  EXPECT_LT(steady_clock::now() - realStart, std::chrono::milliseconds(50));
}

// At scale 1000, a 15 s sleep on the platform clock should take about 15 ms of real time.
TEST(PlatformClockTest, ScaledClockShortensLongWaits) {
  ScopedClock clock(1000.0);
  const auto realStart = steady_clock::now();
  const uint64_t t0 = NowMs();
  Sleep(15000);
  EXPECT_GE(NowMs() - t0, 15000u);
  EXPECT_LT(steady_clock::now() - realStart, std::chrono::milliseconds(500));
}

TEST(PlatformClockTest, RealClockSleepsAndTicksForward) {
  const uint32_t t0 = GetTickCount();
  Sleep(20);
  const uint32_t elapsed = TicksElapsed(t0, GetTickCount());
  EXPECT_GE(elapsed, 20u);
  // The upper bound is loose so that a loaded machine does not fail the test.
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace platform
