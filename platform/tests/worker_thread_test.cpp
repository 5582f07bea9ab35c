// WorkerThread: start, message loop, hooks, ending and joining.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "platform/clock.h"
#include "platform/thread.h"

namespace platform {
namespace {

// A plain message number that OnMessage records like any other.
constexpr uint32_t kControl = 0x8001;
// PreTranslateMessage returns true for this one, so it never reaches OnMessage or Seen.
constexpr uint32_t kSwallowed = WM_USER + 9;
// Makes OnMessage call Join from the worker's own thread and store what that call returned.
constexpr uint32_t kJoinSelf = WM_USER + 10;
// kStartTimer and kStopTimer start and kill the worker's timer, whose WM_TIMER messages then show
// up in Seen between them.
constexpr uint32_t kStartTimer = WM_USER + 11;
constexpr uint32_t kStopTimer = WM_USER + 12;

// Records every message that reaches OnMessage under m_, so the test thread can read the record
// while the worker is still running.
class Recorder : public WorkerThread {
 public:
  explicit Recorder(bool initOk = true) : initOk_(initOk) {}
  // Stopping here ends the thread before the members it writes to are destroyed.
  ~Recorder() override { Stop(); }

  std::vector<uint32_t> Seen() const {
    std::lock_guard lock(m_);
    return seen_;
  }
  bool ExitRan() const {
    std::lock_guard lock(m_);
    return exitRan_;
  }
  bool SelfJoinResult() const {
    std::lock_guard lock(m_);
    return selfJoin_;
  }

 protected:
  bool InitInstance() override { return initOk_; }
  bool PreTranslateMessage(const Message& msg) override { return msg.message == kSwallowed; }
  void OnMessage(const Message& msg) override {
    if (msg.message == kJoinSelf) {
      // Join runs before the lock is taken, so m_ is never held while the worker waits on itself.
      const bool joined = Join();
      std::lock_guard lock(m_);
      selfJoin_ = joined;
    }
    if (msg.message == kStartTimer) timer_ = SetTimer(0, 1);
    if (msg.message == kStopTimer) KillTimer(timer_);
    std::lock_guard lock(m_);
    seen_.push_back(msg.message);
  }
  int ExitInstance() override {
    std::lock_guard lock(m_);
    exitRan_ = true;
    // In the first test WM_QUIT carries 5, and ExitCode reads 105 once the thread has ended.
    return ExitCode() + 100;
  }

 private:
  const bool initOk_;
  uintptr_t timer_ = 0;
  mutable std::mutex m_;
  std::vector<uint32_t> seen_;
  bool exitRan_ = false;
  // Starts true, so a false value proves that the self-join call refused.
  bool selfJoin_ = true;
};

TEST(PlatformWorkerThreadTest, RunsPostedMessagesThenEndsAndJoins) {
  Recorder worker;
  EXPECT_EQ(worker.Id(), 0u);
  EXPECT_FALSE(worker.Post(kControl));
  ASSERT_TRUE(worker.Start());
  // A second Start fails while the worker is already running.
  EXPECT_FALSE(worker.Start());
  const ThreadId id = worker.Id();
  EXPECT_NE(id, 0u);
  // Posted at once after Start: kept, since the queue exists before Start returns.
  EXPECT_TRUE(worker.Post(kControl, 1, 2));
  EXPECT_TRUE(worker.Post(kSwallowed));
  EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
  EXPECT_TRUE(worker.Post(kJoinSelf));
  // The quit comes after the earlier posts, so all of them are handled first; Seen then lacks
  // kSwallowed but holds the WM_USER message sent by thread id.
  EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 5, 0));
  EXPECT_TRUE(worker.Join());
  EXPECT_FALSE(worker.Running());
  EXPECT_EQ(worker.Seen(), (std::vector<uint32_t>{kControl, WM_USER, kJoinSelf}));
  EXPECT_FALSE(worker.SelfJoinResult());  // a worker cannot join itself
  EXPECT_TRUE(worker.ExitRan());
  EXPECT_EQ(worker.ExitCode(), 105);
  EXPECT_FALSE(worker.Post(kControl));  // an ended worker takes no posts
  EXPECT_TRUE(worker.Join());           // joining again is harmless
}

TEST(PlatformWorkerThreadTest, FailedInitEndsTheThread) {
  Recorder worker(/*initOk=*/false);
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.Join());
  EXPECT_TRUE(worker.ExitRan());
  EXPECT_TRUE(worker.Seen().empty());
  EXPECT_FALSE(worker.Post(kControl));
}

TEST(PlatformWorkerThreadTest, NoTickAfterTheTimerIsKilled) {
  Recorder worker;
  ASSERT_TRUE(worker.Start());
  worker.Post(kStartTimer);
  // Let a few real ticks happen, then stop the timer and follow with a marker.
  const uint32_t t0 = GetTickCount();
  while (worker.Seen().size() < 4 && TicksElapsed(t0, GetTickCount()) < 5000) Sleep(1);
  worker.Post(kStopTimer);
  worker.Post(kControl);
  Sleep(20);
  worker.Stop();
  const std::vector<uint32_t> seen = worker.Seen();
  ASSERT_GE(seen.size(), 4u);
  const auto stop = std::find(seen.begin(), seen.end(), kStopTimer);
  ASSERT_NE(stop, seen.end());
  // Apart from WM_TIMER, only the three posted messages kStartTimer, kStopTimer and kControl
  // appear.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_TIMER) + 3, static_cast<long>(seen.size()));
  // No tick is handled after kStopTimer.
  EXPECT_EQ(std::find(stop, seen.end(), WM_TIMER), seen.end());
}

TEST(PlatformWorkerThreadTest, DestructorStopsARunningWorker) {
  ThreadId id = 0;
  {
    Recorder worker;
    ASSERT_TRUE(worker.Start());
    id = worker.Id();
    EXPECT_TRUE(HasMessageQueue(id));
  }
  // Once the destructor has stopped the thread, posting to its id fails.
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
}

}  // namespace
}  // namespace platform
