#include "explorer/document_rules.h"

#include <algorithm>
#include <cstdint>

#include "qv6/qv6dll.h"

namespace sim::testing::explorer {

DocumentRules::DocumentRules(const Journal& journal) : j_(journal), calls_(journal.calls) {
  std::stable_sort(calls_.begin(), calls_.end(),
                   [](const CallRecord& a, const CallRecord& b) { return a.startMs < b.startMs; });
}

std::vector<std::string> DocumentRules::BreachesOf(size_t n, const FedDocumentReport& fed) const {
  DocumentSeen seen = j_.seen[n];
  if (!seen.errorSeen && ReportedWithTheEarlyOne(n)) seen.errorSeen = true;
  // A document in flight when its connection ended (the host closed it inside the document's events, the
  // link went) has no last event 2 of its own: the next connection's report is its end, after whatever
  // status changes came before it (the one as it was taken in).
  if (j_.facts[n].mode != 0 && ReportedLater(n)) seen.order += 'E';
  // A document no connection fed (see DocumentFacts) is owed to no one.
  const bool owedNothing = j_.facts[n].betweenConnections || (!seen.errorSeen && ReportTakenAwayByTheHost(n));
  const DeliveryExpected expected =
      owedNothing ? DeliveryExpected{false, false, false, false} : ExpectedOf(n, seen);
  std::string why;
  if (j_.facts[n].mode == 0 && InFlightAtEnd(n))
    why = " (in flight when its connection ended: none reported it)";
  else if (j_.facts[n].mode == 0 && j_.facts[n].owed != 0)
    why = " (its getter answered NULL while the status showed it ready)";
  std::vector<std::string> out = Breaches(seen, fed, expected);
  for (std::string& b : out) {
    if (!why.empty() && b.rfind("no ", 0) == 0) b += why;
  }
  return out;
}

// The last connection it could have been in flight on ended with it the newest document fed (without
// events: once a status read showed some of it or a getter asked for it; until then the connection cannot
// tell that the scanner took it in), and the host had not moved on from it.
bool DocumentRules::InFlightAtEnd(size_t n) const {
  const DocumentFacts& f = j_.facts[n];
  if (f.connection <= 0 || (f.mode == 0 && !f.shownOrAsked)) return false;
  const ConnectionRecord& c = j_.connections[static_cast<size_t>(f.connection - 1)];
  return c.endMs.has_value() && c.fedAtEnd == n + 1 && !MovedOnWithoutEvents(n);
}

// Without events: after the host took some of it (a piece, or its error), an enable or partial enable on
// its connection answered 1. Such an enable is not refused: its feed goes out over the document, the getters
// hand over only the next one's pieces (the first series' scanner drops what it held at the feed), so the
// host has what it took, whether or not the scanner took the next document in before the connection
// ended. (An early scan is left out: it feeds ahead of the document in hand, or nothing.)
bool DocumentRules::MovedOnWithoutEvents(size_t n) const {
  const DocumentFacts& f = j_.facts[n];
  if (f.mode != 0 || f.takenMs < 0) return false;
  return std::any_of(calls_.begin(), calls_.end(), [&](const CallRecord& c) {
    return (c.call == Call::kEnable || c.call == Call::kPartialEnable) && c.result == 1 &&
           c.connection == f.connection && c.startMs >= f.takenMs;
  });
}

// What the host may ask of the document: with events everything; without them what it fetched at the end,
// what a getter owes it, and everything of a document its connection left in flight.
DeliveryExpected DocumentRules::ExpectedOf(size_t n, const DocumentSeen& d) const {
  const DocumentFacts& f = j_.facts[n];
  DeliveryExpected e;
  if (f.mode != 0) {
    // An error read outside an event (or in a report without events) ends it as well as an event 2.
    e.statusEvent = !(d.errorSeen && d.count[QV6_EVENT_STATUS] == 0);
    return e;
  }
  e.statusEvent = false;
  // The host's last round drained the status of the document in hand, or its connection left it in flight;
  // one the host moved on from is owed only what a getter owes.
  const bool whole = !MovedOnWithoutEvents(n) && (f.drained || InFlightAtEnd(n));
  const uint32_t wanted = whole ? kPieceReadyBits : f.owed;
  e.codeLine = (wanted & QV6_STATUS_MICR_READY) != 0;
  e.front = (wanted & QV6_STATUS_FRONT_READY) != 0;
  e.rear = (wanted & QV6_STATUS_REAR_READY) != 0;
  return e;
}

// A document its connection left in flight whose report the host took away unread: on the next connection
// without events its first call there was a clear, or, for a document of a connection with events, an
// enable (the report shows until the next enable). A connection that ended before a status read there
// succeeded (the link went again, or the host closed it) passes the report on.
bool DocumentRules::ReportTakenAwayByTheHost(size_t n) const {
  const DocumentFacts& f = j_.facts[n];
  if (f.connection <= 0 || j_.connections[static_cast<size_t>(f.connection - 1)].fedAtEnd != n + 1)
    return false;
  for (size_t k = static_cast<size_t>(f.connection); k < j_.connections.size(); ++k) {
    const bool events = j_.connections[k].mode != 0;
    for (const CallRecord& c : calls_) {
      if (c.connection != static_cast<int>(k) + 1) continue;
      if (c.call == Call::kStatus && c.result == 1) return false;
      if (events) continue;
      if (c.call == Call::kClearErrors) return true;
      if (Feeding(c.call) && c.result == 1) return f.mode != 0;
    }
  }
  return false;
}

// Two documents in flight when their connection ended, the second fed by an early scan while the first was
// passing: the next connection's report (the second's, to a host that counts its documents) tells the host
// of both.
bool DocumentRules::ReportedWithTheEarlyOne(size_t n) const {
  if (n + 1 >= j_.facts.size() || !j_.facts[n + 1].early) return false;
  const DocumentFacts& f = j_.facts[n];
  if (j_.facts[n + 1].connection != f.connection) return false;
  return std::any_of(j_.errors.begin(), j_.errors.end(), [&](const ErrorSeen& e) {
    return e.document == n + 1 && e.connection > f.connection && e.beforeItsFirstFeed;
  });
}

// A later connection reported it: the host read an error put down to it there (the report's event 2, or
// without events the status words), or the one of the early-fed document reported with it.
bool DocumentRules::ReportedLater(size_t n) const {
  const DocumentFacts& f = j_.facts[n];
  if (f.connection <= 0) return false;
  return ReportedWithTheEarlyOne(n) ||
         std::any_of(j_.errors.begin(), j_.errors.end(),
                     [&](const ErrorSeen& e) { return e.document == n && e.connection > f.connection; });
}

}  // namespace sim::testing::explorer
