// The explorer's recorder, fed by hand with what the host's threads tell it and with a fed count the test
// moves: the document an early scan feeds inside its call is not the one in hand, whatever another of the
// host's threads asks while that call is under way.
#include "explorer/recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

// What another of the host's threads does while the early scan's call is under way, after the scanner
// took the next document in.
enum class Meanwhile {
  kNothing,
  kStatusRead,           // the message thread reads the status words
  kGetter,               // the message thread asks a getter (it looks at the document in hand first)
  kStatusReadAsItFeeds,  // a status read, the scanner feeding between the recorder's reads of its count
};

struct Case {
  const char* name;
  Meanwhile meanwhile;
  int mode;
};

// The scanner's count of fed documents. `feedOnRead`: the count goes up by one right after that many more
// reads (0: not armed).
struct Scanner {
  size_t fed = 0;
  int feedOnRead = 0;
  size_t Read() {
    const size_t now = fed;
    if (feedOnRead > 0 && --feedOnRead == 0) ++fed;
    return now;
  }
};

// The host's own thread enables, and the scanner takes one more document in inside the call.
void EnableAndFeed(Recorder& recorder, Scanner& scanner) {
  CallRecord enable = recorder.Begin(Call::kEnable, From::kOwnThread, 0);
  ++scanner.fed;
  recorder.End(enable, 1);
}

TEST(ExplorerRecorder, ADocumentFedByAnEarlyScanWaitsBehindTheOneInHand) {
  const Case cases[] = {
      {"nothing meanwhile", Meanwhile::kNothing, QV6_EVENT_MODE_MESSAGES},
      {"a status read meanwhile", Meanwhile::kStatusRead, QV6_EVENT_MODE_MESSAGES},
      {"a getter meanwhile", Meanwhile::kGetter, QV6_EVENT_MODE_MESSAGES},
      {"a status read as the scanner feeds", Meanwhile::kStatusReadAsItFeeds, QV6_EVENT_MODE_MESSAGES},
      {"a status read meanwhile, event functions", Meanwhile::kStatusRead, QV6_EVENT_MODE_CALLBACKS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner scanner;
    Recorder recorder([&scanner] { return scanner.Read(); });
    const std::pair<uint32_t, uint32_t> clean{0x81000000, 0};
    recorder.Opened(c.mode);

    // The host's thread enables: the first document.
    EnableAndFeed(recorder, scanner);
    recorder.Event(QV6_EVENT_MICR_SAMPLES, 0, std::nullopt);
    recorder.Event(QV6_EVENT_MICR, reinterpret_cast<intptr_t>("first"), std::nullopt);

    // Inside its event 3, an early scan: the library feeds the second document inside the call.
    CallRecord early = recorder.Begin(Call::kEarlyScan, From::kEvent, 1);
    if (c.meanwhile != Meanwhile::kStatusReadAsItFeeds) scanner.fed = 2;
    if (c.meanwhile == Meanwhile::kStatusRead || c.meanwhile == Meanwhile::kStatusReadAsItFeeds) {
      CallRecord read = recorder.Begin(Call::kStatus, From::kWorker, 2);
      recorder.End(read, 1);
      // The scanner takes the document in right after the recorder first looks at its count there.
      if (c.meanwhile == Meanwhile::kStatusReadAsItFeeds) scanner.feedOnRead = 1;
      recorder.Status(clean.first, clean.second);
    } else if (c.meanwhile == Meanwhile::kGetter) {
      recorder.ShownBefore();
      CallRecord getter = recorder.Begin(Call::kCodeLine, From::kWorker, 2);
      recorder.End(getter, 1);
      recorder.Piece(QV6_EVENT_MICR, "first");
    }
    ASSERT_EQ(scanner.fed, 2u);
    recorder.End(early, 1);

    // The rest of the first document, then the early-fed one's events.
    recorder.Event(QV6_EVENT_STATUS, 0, clean);
    recorder.Event(QV6_EVENT_MICR_SAMPLES, 0, std::nullopt);
    recorder.Event(QV6_EVENT_MICR, reinterpret_cast<intptr_t>("second"), std::nullopt);
    recorder.Event(QV6_EVENT_STATUS, 0, clean);

    const Journal j = recorder.Take();
    ASSERT_EQ(j.facts.size(), 2u);
    EXPECT_FALSE(j.facts[0].early);
    EXPECT_TRUE(j.facts[1].early);
    EXPECT_EQ(j.seen[0].order, "632");
    EXPECT_EQ(j.seen[0].codeLine, "first");
    EXPECT_EQ(j.seen[1].order, "632");
    EXPECT_EQ(j.seen[1].codeLine, "second");
    // The early scan's record counts the document it fed.
    ASSERT_FALSE(j.calls.empty());
    const CallRecord& made = *std::find_if(j.calls.begin(), j.calls.end(),
                                           [](const CallRecord& r) { return r.call == Call::kEarlyScan; });
    EXPECT_EQ(made.fedBefore, 1u);
    EXPECT_EQ(made.fedAfter, 2u);
  }
}

// What another thread's call fed while an early scan's call was not under way is not the early scan's.
TEST(ExplorerRecorder, OnlyWhatIsFedDuringAnEarlyScansCallIsItsOwn) {
  Scanner scanner;
  Recorder recorder([&scanner] { return scanner.Read(); });
  recorder.Opened(QV6_EVENT_MODE_MESSAGES);
  EnableAndFeed(recorder, scanner);
  // An early scan that fed nothing (a series whose early scan does nothing), then an enable that feeds.
  CallRecord early = recorder.Begin(Call::kEarlyScan, From::kEvent, 1);
  recorder.End(early, 1);
  CallRecord next = recorder.Begin(Call::kEnable, From::kOwnThread, 2);
  scanner.fed = 2;
  recorder.End(next, 1);
  // An early scan that feeds, then one more enable.
  early = recorder.Begin(Call::kEarlyScan, From::kOwnThread, 3);
  scanner.fed = 3;
  recorder.End(early, 1);
  next = recorder.Begin(Call::kEnable, From::kOwnThread, 4);
  scanner.fed = 4;
  recorder.End(next, 1);

  const Journal j = recorder.Take();
  ASSERT_EQ(j.facts.size(), 4u);
  const bool expected[] = {false, false, true, false};
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(j.facts[n].early, expected[n]) << "document " << n;
}

// A connection ends with its document in flight; as the next one comes up its scanner takes one more
// document in (a first-series connection pulses its feeder, and the driver lost the stop), which that
// connection sets aside. The report it makes first (an error in the status words, or an event 2 after event
// 0) is about the document the last connection left in flight, not the one no connection fed. Seed 251 on
// the QV605 found the report put down to the newest document fed.
struct BetweenCase {
  const char* name;
  int mode;
  bool linkLost;  // the link went and came back (events 1 and 0), else the host closed and opened again
};

TEST(ExplorerRecorder, ADocumentFedBetweenConnectionsIsNoConnections) {
  const BetweenCase cases[] = {
      {"without events, closed and opened", QV6_EVENT_MODE_NONE, false},
      {"event functions, closed and opened", QV6_EVENT_MODE_CALLBACKS, false},
      {"event functions, the link went and came back", QV6_EVENT_MODE_CALLBACKS, true},
  };
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner scanner;
    Recorder recorder([&scanner] { return scanner.Read(); });
    const std::pair<uint32_t, uint32_t> report{0x80000000 | QV6_STATUS_ERROR, QV6_ERRORS_DEVICE};
    recorder.Opened(c.mode);
    // A first document, taken whole, then a second one in flight (its code line taken).
    for (size_t n = 0; n < 2; ++n) {
      CallRecord enable = recorder.Begin(Call::kEnable, From::kOwnThread, static_cast<int>(n));
      scanner.fed = n + 1;
      recorder.End(enable, 1);
      const char* line = n == 0 ? "first" : "second";
      if (c.mode == QV6_EVENT_MODE_NONE) {
        recorder.Status(0x80000000 | QV6_STATUS_MICR_READY, 0);
        recorder.Piece(QV6_EVENT_MICR, line);
      } else {
        recorder.Event(QV6_EVENT_MICR_SAMPLES, 0, std::nullopt);
        recorder.Event(QV6_EVENT_MICR, reinterpret_cast<intptr_t>(line), std::nullopt);
        if (n == 0) recorder.Event(QV6_EVENT_STATUS, 0, std::pair<uint32_t, uint32_t>{0x80000000, 0});
      }
    }
    // The connection ends; the scanner takes the third document in as the next one comes up.
    if (c.linkLost) {
      recorder.Event(QV6_EVENT_DISCONNECTED, 0, std::nullopt);
      scanner.fed = 3;
      recorder.Event(QV6_EVENT_CONNECTED, 0, std::nullopt);
    } else {
      CallRecord close = recorder.Begin(Call::kClose, From::kOwnThread, 2);
      recorder.End(close, 1);
      recorder.Closed();
      CallRecord open = recorder.Begin(Call::kOpen, From::kOwnThread, -1);
      scanner.fed = 3;
      recorder.End(open, 1);
      recorder.Opened(c.mode);
      if (c.mode != QV6_EVENT_MODE_NONE) recorder.Event(QV6_EVENT_CONNECTED, 0, std::nullopt);
    }
    // The report, then a status read that shows it again.
    if (c.mode != QV6_EVENT_MODE_NONE) recorder.Event(QV6_EVENT_STATUS, 0, report);
    recorder.Status(report.first, report.second);

    const Journal j = recorder.Take();
    ASSERT_EQ(j.facts.size(), 3u);
    EXPECT_FALSE(j.facts[1].betweenConnections);
    EXPECT_TRUE(j.facts[2].betweenConnections);
    EXPECT_TRUE(j.seen[1].errorSeen) << "the report was not put down to the document in flight";
    EXPECT_EQ(j.seen[1].codeLine, "second");
    EXPECT_FALSE(j.seen[2].errorSeen);
    EXPECT_TRUE(j.seen[2].order.empty()) << j.seen[2].order;
    EXPECT_FALSE(j.seen[0].errorSeen);
    ASSERT_FALSE(j.errors.empty());
    for (const ErrorSeen& e : j.errors) EXPECT_EQ(e.document, 1u);
  }
}

// The next connection reports the document the last one lost; the host's message thread reads the status
// words while its own thread's enable ends the report and feeds the next document. A read whose call the
// feed came inside may have read the words before it: the report's error, the same words, stays the lost
// document's. Different words, or a read begun after the feed, are the new document's.
TEST(ExplorerRecorder, AStatusReadAFeedCameInsideKeepsTheReportWithTheLostDocument) {
  const std::pair<uint32_t, uint32_t> report{0x81000000 | QV6_STATUS_ERROR, 0x100};
  struct ReadCase {
    const char* name;
    uint32_t errors;      // the words' error bits the read returns
    bool beganAfterFeed;  // the read's call began once the next document was fed
    size_t errorOf;       // the document the words are put down to
  };
  const ReadCase cases[] = {
      {"the report's words, read as the enable fed", report.second, false, 0},
      {"other words, read as the enable fed", 0x200, false, 1},
      {"the report's words, read after the feed", report.second, true, 1},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner scanner;
    Recorder recorder([&scanner] { return scanner.Read(); });
    recorder.Opened(QV6_EVENT_MODE_CALLBACKS);
    EnableAndFeed(recorder, scanner);
    recorder.Event(QV6_EVENT_MICR_SAMPLES, 0, std::nullopt);
    recorder.Event(QV6_EVENT_MICR, reinterpret_cast<intptr_t>("first"), std::nullopt);
    CallRecord close = recorder.Begin(Call::kClose, From::kEvent, 1);
    recorder.End(close, 1);
    recorder.Closed();
    CallRecord open = recorder.Begin(Call::kOpen, From::kOwnThread, -1);
    recorder.End(open, 1);
    recorder.Opened(QV6_EVENT_MODE_MESSAGES);
    recorder.Event(QV6_EVENT_CONNECTED, 0, std::nullopt);
    recorder.Status(report.first, report.second, 1);

    // The message thread's read and the own thread's enable, at the same time.
    CallRecord next = recorder.Begin(Call::kEnable, From::kOwnThread, 2);
    if (c.beganAfterFeed) scanner.fed = 2;
    CallRecord read = recorder.Begin(Call::kStatus, From::kMessage, -1);
    scanner.fed = 2;
    recorder.End(next, 1);
    recorder.End(read, 1);
    recorder.Status(report.first, c.errors, read.fedBefore);

    const Journal j = recorder.Take();
    ASSERT_EQ(j.facts.size(), 2u);
    EXPECT_TRUE(j.seen[0].errorSeen);
    EXPECT_EQ(j.seen[1].errorSeen, c.errorOf == 1);
    ASSERT_EQ(j.errors.size(), 2u);
    EXPECT_EQ(j.errors[0].document, 0u);
    EXPECT_EQ(j.errors[1].document, c.errorOf);
  }
}

}  // namespace
}  // namespace sim::testing::explorer
