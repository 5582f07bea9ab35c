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

}  // namespace
}  // namespace sim::testing::explorer
