// The explorer's rules for one fed document, on small journals written by hand: what ends a document when
// its connection ended inside its events, and what still breaks the contract then.
#include "explorer/document_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

// Events as the recorder puts them down ('2' a status change, 'E' one that showed the error bit).
DocumentSeen SeenOf(const std::string& order) {
  DocumentSeen d;
  d.order = order;
  for (char c : order) {
    const int event = c == 'E' ? QV6_EVENT_STATUS : c - '0';
    ++d.count[static_cast<size_t>(event)];
    if (c == 'E') d.errorSeen = true;
  }
  return d;
}

struct Document {
  std::string order;
  int connection = 1;
  int mode = 1;
  bool early = false;
  bool between = false;  // fed while no connection was up
};

struct ErrorRead {
  size_t document = 0;
  int connection = 1;
  bool beforeItsFirstFeed = false;
};

// Connection 1 (event mode 1) fed every document; `ended` when it ended (the host closed it) with all of
// them fed, and connection 2 (`nextMode`) came after it.
Journal JournalOf(const std::vector<Document>& documents, const std::vector<ErrorRead>& errors, bool ended,
                  int nextMode) {
  Journal j;
  j.connections.push_back({1, 0, std::nullopt, false, 0});
  if (ended) {
    j.connections[0].endMs = 500;
    j.connections[0].closed = true;
    j.connections[0].fedAtEnd = documents.size();
    j.connections.push_back({nextMode, 510, std::nullopt, false, 0});
  }
  for (size_t n = 0; n < documents.size(); ++n) {
    DocumentFacts f;
    f.fedMs = static_cast<int64_t>(100 * (n + 1));
    f.connection = documents[n].connection;
    f.mode = documents[n].mode;
    f.early = documents[n].early;
    f.betweenConnections = documents[n].between;
    j.facts.push_back(f);
    j.seen.push_back(SeenOf(documents[n].order));
  }
  for (const ErrorRead& e : errors) {
    j.errors.push_back(
        {520, e.document, QV6_STATUS_ERROR, QV6_ERRORS_DEVICE, e.connection, e.beforeItsFirstFeed});
    j.seen[e.document].errorSeen = true;
  }
  return j;
}

struct Case {
  const char* name;
  Journal journal;
  size_t document;
  std::vector<std::string> breaches;  // each the start of one breach, in order
};

TEST(ExplorerDocumentRules, WhatEndsADocumentWhoseConnectionEndedInsideItsEvents) {
  const Case cases[] = {
      // The host closed inside event 3 of a document an early scan fed (its status change as the scanner
      // took it in came first); the next connection, without events, read its report in the status words.
      {"reported without events after a status change",
       JournalOf({{"263", 1, 1, true}}, {{0, 2, true}}, true, 0),
       0,
       {}},
      // Closed inside event 5, with a document fed ahead by an early scan inside event 6: the next
      // connection's report (put down to the early one, the newest) ends both.
      {"reported with the early-fed one",
       JournalOf({{"26345"}, {"", 1, 1, true}}, {{1, 2, true}}, true, 1),
       0,
       {}},
      // The report ends it, but its pieces must still have come in order.
      {"out of order though reported",
       JournalOf({{"2436"}}, {{0, 2, true}}, true, 0),
       0,
       {"event 3 out of order"}},
      // An error read from the host's own thread on its own connection, which goes on: a status read ends
      // no document, so its last event 2 is still owed.
      {"an error read on its own connection",
       JournalOf({{"26"}}, {{0, 1, false}}, false, 0),
       0,
       {"the last event is not a status change: 26"}},
      // Its connection ended, and no later one reported it.
      {"not reported",
       JournalOf({{"26345"}}, {}, true, 1),
       0,
       {"the last event is not a status change: 26345"}},
  };
  FedDocumentReport fed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got = DocumentRules(c.journal).BreachesOf(c.document, fed);
    EXPECT_EQ(got.size(), c.breaches.size()) << (got.empty() ? std::string("none") : got.front());
    if (got.size() != c.breaches.size()) continue;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].rfind(c.breaches[k], 0), 0u) << got[k];
  }
}

// A document the scanner took in while no connection was up (a first-series connection's feeder pulse as
// it came up, its stop lost) was fed by no call of the host: the connection sets it aside, and it is owed
// nothing, neither an event 2 nor its pieces. One its connection fed still is.
TEST(ExplorerDocumentRules, ADocumentFedBetweenConnectionsIsOwedNothing) {
  const Case cases[] = {
      {"between connections, with events", JournalOf({{"", 1, 1, false, true}}, {}, true, 1), 0, {}},
      {"between connections, without events", JournalOf({{"", 1, 0, false, true}}, {}, true, 0), 0, {}},
      {"fed by its connection", JournalOf({{"", 1, 1}}, {}, true, 1), 0, {"no event 2"}},
  };
  FedDocumentReport fed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got = DocumentRules(c.journal).BreachesOf(c.document, fed);
    EXPECT_EQ(got.size() > 0, !c.breaches.empty()) << (got.empty() ? std::string("none") : got.front());
    if (!got.empty() && !c.breaches.empty())
      EXPECT_EQ(got.front().rfind(c.breaches.front(), 0), 0u) << got.front();
  }
}

// Without events: connection 1 fed document 0, and no other; the host took its code line at 150 ms (its
// front and rear showed ready too), and made `call` afterwards.
struct MovedOnCase {
  const char* name;
  CallRecord call;
  bool ended;    // the host closed connection 1 at 500 ms
  bool drained;  // the host's last round drained the status words of connection 1
  std::vector<std::string> breaches;
  uint32_t owed = 0;  // pieces a getter answered NULL for while the status showed them ready
};

Journal TakenWithoutEvents(const MovedOnCase& c) {
  Journal j;
  j.connections.push_back({0, 0, std::nullopt, false, 0});
  if (c.ended) {
    j.connections[0] = {0, 0, 500, true, 1};
    j.connections.push_back({0, 510, std::nullopt, false, 0});
  }
  DocumentFacts f;
  f.fedMs = 100;
  f.connection = 1;
  f.mode = 0;
  f.takenMs = 150;
  f.firstEventMs = 150;
  f.shownOrAsked = true;
  f.shown = kPieceReadyBits;
  f.drained = c.drained;
  f.owed = c.owed;
  j.facts.push_back(f);
  j.seen.push_back(SeenOf("3"));  // the code line
  j.calls.push_back(c.call);
  return j;
}

CallRecord Made(Call call, int result, int64_t startMs, int connection = 1) {
  CallRecord r;
  r.call = call;
  r.result = result;
  r.startMs = startMs;
  r.endMs = startMs + 2;
  r.connection = connection;
  r.fedBefore = 1;
  r.fedAfter = 1;
  return r;
}

TEST(ExplorerDocumentRules, AHostWithoutEventsMovesOnFromADocumentWithAnEnableThatGoesOn) {
  const std::vector<std::string> whole = {"no front and no error (in flight when its connection ended",
                                          "no rear and no error (in flight when its connection ended"};
  const std::vector<std::string> drainedWhole = {"no front and no error", "no rear and no error"};
  const MovedOnCase cases[] = {
      // The enable feeds over what the host did not take, whether or not the scanner took the next
      // document in before the close.
      {"an enable after the code line", Made(Call::kEnable, 1, 200), true, false, {}},
      {"a partial enable after the code line", Made(Call::kPartialEnable, 1, 160), true, false, {}},
      {"an enable at once after the code line", Made(Call::kEnable, 1, 150), true, false, {}},
      {"drained and closed, after an enable", Made(Call::kEnable, 1, 200), true, true, {}},
      {"drained, after an enable", Made(Call::kEnable, 1, 200), false, true, {}},
      // Nothing moved the host on: the document was in flight at the close, or drained whole.
      {"a refused enable", Made(Call::kEnable, 0, 200), true, false, whole},
      {"an enable before the code line came", Made(Call::kEnable, 1, 140), true, false, whole},
      {"an early scan", Made(Call::kEarlyScan, 1, 200), true, false, whole},
      {"an enable on the next connection", Made(Call::kEnable, 1, 520, 2), true, false, whole},
      {"a status read", Made(Call::kStatus, 1, 200), true, false, whole},
      {"drained, after a refused enable", Made(Call::kEnable, 0, 200), false, true, drainedWhole},
      {"drained, after an early scan", Made(Call::kEarlyScan, 1, 200), false, true, drainedWhole},
      // What a getter owes stays owed after the host moved on.
      {"a getter owed the front",
       Made(Call::kEnable, 1, 200),
       true,
       false,
       {"no front and no error (its getter answered NULL"},
       QV6_STATUS_FRONT_READY},
  };
  FedDocumentReport fed;
  for (const MovedOnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Journal journal = TakenWithoutEvents(c);
    const std::vector<std::string> got = DocumentRules(journal).BreachesOf(0, fed);
    EXPECT_EQ(got.size(), c.breaches.size()) << (got.empty() ? std::string("none") : got.front());
    if (got.size() != c.breaches.size()) continue;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].rfind(c.breaches[k], 0), 0u) << got[k];
  }
}

}  // namespace
}  // namespace sim::testing::explorer
