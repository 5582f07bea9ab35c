// The explorer host's connection in use, with two of the host's threads: a close under way on one, and a
// close (and an open) on another meanwhile.
#include "explorer/connection_in_use.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sim::testing::explorer {
namespace {

// What a second thread does while the first thread's close of connection 1 is under way.
enum class Meanwhile {
  kNothing,
  kOwnThreadClosesAndOpens,  // a close then an open of connection 2
  kMessageThreadCloses,
  kEventFunctionCloses,  // on the poll tick the first close waits for: it must not wait
};

struct Case {
  const char* name;
  Meanwhile meanwhile;
  std::optional<int> reopenAs;  // what the first close asks for
  bool waits;                   // the second thread waits for the first close to return
  int inUse;                    // the connection in use once both are done
  std::optional<int> reopen;    // the reopen left for the own thread
};

TEST(ConnectionInUse, ClosesTakeTurnsAndOneConnectionStaysInUse) {
  const Case cases[] = {
      {"a close off the own thread asks for a reopen", Meanwhile::kNothing, 0, false, 0, 0},
      {"the own thread closes and reopens during a close", Meanwhile::kOwnThreadClosesAndOpens, 0, true, 2,
       std::nullopt},
      {"the message thread closes during the own thread's close", Meanwhile::kMessageThreadCloses,
       std::nullopt, true, 0, std::nullopt},
      {"the message thread closes during an event function's close", Meanwhile::kMessageThreadCloses, 2, true,
       0, 2},
      {"an event function closes during a close", Meanwhile::kEventFunctionCloses, 1, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool finished = false;
    ConnectionInUse connection([&] {
      std::lock_guard lock(mutex);
      waiting = true;
      changed.notify_all();
    });
    connection.Opened(1);
    ASSERT_EQ(connection.Claim(true), 1);
    EXPECT_EQ(connection.index(), 1) << "the handle went before the close returned";

    int claimed = -1;
    std::thread second;
    if (c.meanwhile != Meanwhile::kNothing) {
      second = std::thread([&] {
        claimed = connection.Claim(c.meanwhile != Meanwhile::kEventFunctionCloses);
        if (c.meanwhile == Meanwhile::kOwnThreadClosesAndOpens) connection.Opened(2);
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
      });
      // The second thread either waits or goes on; the bound only ends a hang.
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting || finished; }));
      EXPECT_EQ(waiting, c.waits);
      EXPECT_EQ(finished, !c.waits) << "the second thread went on while the first close was under way";
    }
    connection.Closed(c.reopenAs);
    if (second.joinable()) {
      second.join();
      EXPECT_EQ(claimed, 0) << "connection 1 was the first thread's to close";
    }
    EXPECT_EQ(connection.index(), c.inUse);
    EXPECT_EQ(connection.TakeReopen(), c.reopen);
    EXPECT_EQ(connection.TakeReopen(), std::nullopt) << "a reopen is taken once";
  }
}

}  // namespace
}  // namespace sim::testing::explorer
