// The explorer host's connection in use: one close at a time, and the reopen a close asked for.
#include "explorer/connection_in_use.h"

#include <utility>

namespace sim::testing::explorer {

int ConnectionInUse::Claim(bool wait) {
  std::unique_lock lock(mutex_);
  if (closing_) {
    if (wait) {
      if (onWait_) onWait_();
      closed_.wait(lock, [this] { return !closing_; });
    }
    return 0;
  }
  const int index = index_.load();
  if (index != 0) closing_ = true;
  return index;
}

void ConnectionInUse::Closed(std::optional<int> reopenAs) {
  {
    std::lock_guard lock(mutex_);
    index_ = 0;
    closing_ = false;
    if (reopenAs) reopenAs_ = reopenAs;
  }
  closed_.notify_all();
}

void ConnectionInUse::Opened(int index) {
  std::lock_guard lock(mutex_);
  reopenAs_.reset();
  index_ = index;
}

std::optional<int> ConnectionInUse::TakeReopen() {
  std::lock_guard lock(mutex_);
  return std::exchange(reopenAs_, std::nullopt);
}

}  // namespace sim::testing::explorer
