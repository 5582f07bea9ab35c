// The platform clock: real, scaled or virtual milliseconds, and Sleep on top of it.
#include "platform/clock.h"

#include <thread>

namespace platform {
namespace {

// kReal reads the steady clock; kScaled runs from scaledBase at speedup times the real time since
// scaledOrigin; kVirtual moves only through UseVirtualClock, AdvanceClock or a Sleep that advances
// it.
enum class Mode { kReal, kScaled, kVirtual };

using Steady = std::chrono::steady_clock;

// One shared instance, read and changed only while holding m, so a mode switch and a reading never
// interleave.
struct ClockState {
  std::mutex m;
  Mode mode = Mode::kReal;
  double speedup = 1.0;
  Steady::time_point scaledOrigin{};  // real time when the scaled mode started
  uint64_t scaledBase = 0;            // platform ms at scaledOrigin
  uint64_t virtualNow = 0;
  bool advanceOnSleep = false;
  uint32_t tickOffset = 0;  // added to NowMs() for GetTickCount()
  int sleepers = 0;         // threads inside Sleep past taking their deadline
};

// A function-local static, so the state is built on first use whatever the order of static
// initialisation.
ClockState& State() {
  static ClockState state;
  return state;
}

uint64_t RealMs(Steady::time_point t) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// The caller must hold s.m. Scaled example: scaledBase 1000, speedup 2, and 500 real ms since
// scaledOrigin give 1000 + 1000 = 2000.
uint64_t NowLocked(const ClockState& s) {
  switch (s.mode) {
    case Mode::kVirtual:
      return s.virtualNow;
    case Mode::kScaled: {
      const double realMs = std::chrono::duration<double, std::milli>(Steady::now() - s.scaledOrigin).count();
      return s.scaledBase + static_cast<uint64_t>(realMs * s.speedup);
    }
    case Mode::kReal:
      break;
  }
  return RealMs(Steady::now());
}

}  // namespace

uint64_t NowMs() {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  return NowLocked(s);
}

uint32_t GetTickCount() {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  // Truncating to 32 bits and adding tickOffset both wrap modulo 2^32. After SetTickCount(100) at
  // platform time 250, the offset is 100 - 250 wrapped, so this returns 100 then and counts on
  // with NowMs.
  return static_cast<uint32_t>(NowLocked(s)) + s.tickOffset;
}

uint64_t DeadlineAfter(uint32_t ms) {
  // 0xFFFFFFFF means no limit and maps to kNoDeadline rather than a time about 49 days ahead.
  if (ms == 0xFFFFFFFFu) return kNoDeadline;
  return NowMs() + ms;
}

void Sleep(uint32_t ms) {
  // A zero wait only gives up the time slice and never touches the clock state.
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  ClockState& s = State();
  uint64_t deadline;
  {
    std::lock_guard lock(s.m);
    deadline = ms == 0xFFFFFFFFu ? kNoDeadline : NowLocked(s) + ms;
    // In virtual mode with advanceOnSleep, the sleep itself moves the clock to the deadline and
    // returns at once. A clock already past the deadline is never moved back.
    if (s.mode == Mode::kVirtual && s.advanceOnSleep && deadline != kNoDeadline) {
      if (s.virtualNow < deadline) s.virtualNow = deadline;
      return;
    }
    // Counted only after the deadline is taken, so detail::SleepersWaiting reports threads that
    // really block.
    ++s.sleepers;
  }
  for (;;) {
    // The wake time is capped in real time and the mode may change meanwhile, so the deadline is
    // checked again against NowMs after each wake.
    if (deadline != kNoDeadline && NowMs() >= deadline) break;
    std::this_thread::sleep_until(detail::RealWakeTime(deadline));
  }
  std::lock_guard lock(s.m);
  --s.sleepers;
}

void UseRealClock() {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  s.mode = Mode::kReal;
  s.speedup = 1.0;
  s.advanceOnSleep = false;
}

void UseScaledClock(double speedup) {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  // The scaled clock starts from the current platform time, so switching modes makes no jump.
  const uint64_t now = NowLocked(s);
  s.mode = Mode::kScaled;
  // A zero or negative speedup falls back to 1.
  s.speedup = speedup > 0 ? speedup : 1.0;
  s.scaledOrigin = Steady::now();
  s.scaledBase = now;
  s.advanceOnSleep = false;
}

void UseVirtualClock(uint64_t startMs, bool advanceOnSleep) {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  s.mode = Mode::kVirtual;
  s.virtualNow = startMs;
  s.advanceOnSleep = advanceOnSleep;
}

void AdvanceClock(uint64_t ms) {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  // Has no effect unless the clock is virtual.
  if (s.mode == Mode::kVirtual) s.virtualNow += ms;
}

void SetTickCount(uint32_t tick) {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  s.tickOffset = tick - static_cast<uint32_t>(NowLocked(s));
}

ScopedClock::~ScopedClock() {
  // Restores the real clock and clears the tick offset, so settings made during the scope do not
  // outlive it.
  UseRealClock();
  ClockState& s = State();
  std::lock_guard lock(s.m);
  s.tickOffset = 0;
}

namespace detail {

int SleepersWaiting() {
  ClockState& s = State();
  std::lock_guard lock(s.m);
  return s.sleepers;
}

// Turns a platform-ms deadline into a real wake time. Scaled example: 100 platform ms left at
// speedup 4 gives 25 real ms. Real and scaled waits are capped at one second.
Steady::time_point RealWakeTime(uint64_t deadline) {
  // A wait without deadline still wakes now and then, so a change of clock mode is noticed.
  constexpr auto kIdleRecheck = std::chrono::seconds(1);
  constexpr auto kVirtualPoll = std::chrono::milliseconds(1);
  ClockState& s = State();
  std::lock_guard lock(s.m);
  const auto realNow = Steady::now();
  if (deadline == kNoDeadline) return realNow + kIdleRecheck;
  const uint64_t now = NowLocked(s);
  if (now >= deadline) return realNow;
  switch (s.mode) {
    case Mode::kVirtual:
      // Virtual time moves only through other calls, so a sleeper polls every millisecond.
      return realNow + kVirtualPoll;
    case Mode::kScaled: {
      const double realMs = static_cast<double>(deadline - now) / s.speedup;
      const auto wait =
          std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double, std::milli>(realMs));
      return realNow + std::min<Steady::duration>(wait, kIdleRecheck);
    }
    case Mode::kReal:
      break;
  }
  return realNow + std::min<Steady::duration>(std::chrono::milliseconds(deadline - now), kIdleRecheck);
}

}  // namespace detail
}  // namespace platform
