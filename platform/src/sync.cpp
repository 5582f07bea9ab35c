// RecursiveMutex and Event, with time-outs on the platform clock.
#include <algorithm>

#include "platform/clock.h"
#include "platform/thread.h"

namespace platform {

void RecursiveMutex::lock() {
  TryLockFor(kInfinite);
}

bool RecursiveMutex::try_lock() {
  return TryLockFor(0);
}

bool RecursiveMutex::TryLockFor(uint32_t timeoutMs) {
  const ThreadId self = GetCurrentThreadId();
  std::unique_lock lock(m_);
  if (owner_ == self) {
    ++depth_;
    return true;
  }
  // First come, first served: a thread that frees the lock and asks for it again at once (a poll thread
  // between two ticks) queues behind the threads already waiting, which it would otherwise pass over for as
  // long as it keeps busy.
  if (owner_ == 0 && waiting_.empty()) {
    owner_ = self;
    depth_ = 1;
    return true;
  }
  if (timeoutMs == 0) return false;
  waiting_.push_back(self);
  const auto turn = [this, self] { return owner_ == 0 && waiting_.front() == self; };
  if (timeoutMs == kInfinite) {
    cv_.wait(lock, turn);
  } else if (!WaitUntil(cv_, lock, DeadlineAfter(timeoutMs), turn)) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), self));
    cv_.notify_all();  // the next in line may take it now
    return false;
  }
  waiting_.pop_front();
  owner_ = self;
  depth_ = 1;
  return true;
}

void RecursiveMutex::unlock() {
  std::unique_lock lock(m_);
  if (owner_ != GetCurrentThreadId() || depth_ == 0) return;  // not ours: nothing to release
  if (--depth_ == 0) {
    owner_ = 0;
    // Every waiter looks whether it is first in line. Signalled while still holding the lock: a waiter
    // that takes the mutex may free it at once.
    if (!waiting_.empty()) cv_.notify_all();
  }
}

bool RecursiveMutex::HeldByCurrentThread() const {
  std::lock_guard lock(m_);
  return owner_ == GetCurrentThreadId();
}

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {}

void Event::Set() {
  {
    std::lock_guard lock(m_);
    signalled_ = true;
  }
  if (manualReset_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(m_);
  signalled_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(m_);
  const auto signalled = [this] { return signalled_; };
  bool ok;
  if (timeoutMs == kInfinite) {
    cv_.wait(lock, signalled);
    ok = true;
  } else {
    ok = WaitUntil(cv_, lock, DeadlineAfter(timeoutMs), signalled);
  }
  if (ok && !manualReset_) signalled_ = false;
  return ok;
}

bool Event::IsSignalled() const {
  std::lock_guard lock(m_);
  return signalled_;
}

}  // namespace platform
