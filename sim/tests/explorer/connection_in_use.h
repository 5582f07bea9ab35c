// ConnectionInUse: the index of the connection the explorer's host uses, shared by the host's threads.
//
// Any of them may close it (the own thread, an event function, the message thread); the own thread opens
// the next. Closes take turns: a thread that finds another thread's close under way waits until it
// returned. Otherwise the own thread would open its next connection while the last one still closes: the
// recorder would put the closing connection's late events down to the new one and end the new one when
// the old close returns, and the reopen that close asks for would open a second connection beside the
// first, never closed, whose events come after the host's last close. A close off the own thread asks for
// a reopen; the own thread's next open serves it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace sim::testing::explorer {

class ConnectionInUse {
 public:
  // `onWait` is called as a thread starts to wait for another thread's close.
  explicit ConnectionInUse(std::function<void()> onWait = {}) : onWait_(std::move(onWait)) {}

  // The connection's index; 0 while none is open. It stays while the connection closes, as a program's
  // handle stays valid until its close returned: the events a close waits for (a poll tick under way) are
  // still the host's, and its status reads there and its other threads' calls go to that connection.
  int index() const { return index_.load(); }
  // Claims the connection for a close: its index, or 0 when none is open (another thread closed it, and
  // its reopen follows). Another thread's close under way is waited for first, unless `wait` is false: an
  // event function must not wait, as that close waits for the event's own poll tick to end.
  int Claim(bool wait);
  // The claimed connection's close returned (and was recorded). `reopenAs`: the own thread opens the next
  // connection in this mode, unless it opened one itself meanwhile.
  void Closed(std::optional<int> reopenAs);
  // The own thread opened connection `index`: in use from now on, and it serves the reopen asked before.
  void Opened(int index);
  // The reopen asked for and not served yet; taken.
  std::optional<int> TakeReopen();

 private:
  std::function<void()> onWait_;
  std::mutex mutex_;
  std::condition_variable closed_;
  std::atomic<int> index_{0};
  bool closing_ = false;
  std::optional<int> reopenAs_;
};

}  // namespace sim::testing::explorer
