// What the explorer's host did and saw, in the order it happened: every call it made with its answer and
// the scanner's fed count around it, each connection's life, every error the status words showed, and
// what came of each fed document. The oracle judges it against the simulator's record of what it fed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delivery_check.h"
#include "qv6/qv6dll.h"

namespace sim::testing::explorer {

// The status bits that show a piece of the document ready (for a host without events, to fetch).
inline constexpr uint32_t kPieceReadyBits =
    QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;

// The calls the host makes: the program's actions and its own (opening, configuring, plugging in).
enum class Call {
  kEnable,
  kPartialEnable,
  kEarlyScan,
  kDisable,
  kClearErrors,
  kStatus,
  kCodeLine,
  kFront,
  kRear,
  kModelInfo,
  kClose,
  kOpen,
  kInit,
  kUnplug,
  kReplug,
};
const char* NameOf(Call call);
// The calls that may feed a document.
inline bool Feeding(Call c) {
  return c == Call::kEnable || c == Call::kPartialEnable || c == Call::kEarlyScan;
}

// Where a call was made from.
enum class From { kOwnThread, kEvent, kMessage, kWorker };

struct CallRecord {
  Call call = Call::kStatus;
  From from = From::kOwnThread;
  int step = -1;  // the program's step it belongs to (from 0); -1: the host's own upkeep
  int result = 0;
  int64_t startMs = 0;  // since the run began
  int64_t endMs = 0;
  size_t fedBefore = 0;  // the scanner's fed count when the call began and when it returned
  size_t fedAfter = 0;
  int connection = 0;   // the connection it was made on (counted from 1; 0 none open)
  int mode = 0;         // that connection's event mode
  int lastError = 0;    // QV6GetLastError right after a call that answered 0 (one word for the process)
  uint32_t status = 0;  // a status read's words
};

struct ConnectionRecord {
  int mode = 0;
  int64_t openMs = 0;
  std::optional<int64_t> endMs;  // closed, or its link lost (event 1, or a mode-0 host that found it gone)
  bool closed = false;           // ended by the host's close (not by the link)
  size_t fedAtEnd = 0;
};

struct EventSeen {
  int64_t ms = 0;
  int event = 0;
  std::optional<size_t> document;  // the document it was put down to (none: before any feed, events 0, 1)
};

struct ErrorSeen {
  int64_t ms = 0;
  size_t document = 0;
  uint32_t status = 0;
  uint32_t errors = 0;
  int connection = 0;
  bool beforeItsFirstFeed = false;  // the connection had fed nothing yet: a lost document's report
};

// What the host knows of a fed document beyond its events.
struct DocumentFacts {
  int64_t fedMs = -1;         // when the host first saw the fed count include it
  int connection = 0;         // the connection open then
  int mode = -1;              // that connection's event mode
  bool early = false;         // fed by an early scan: the next enable takes it in hand
  int64_t takenMs = -1;       // a piece of it reached the host, or its error did
  int64_t firstEventMs = -1;  // its first event or piece
  // Without events: the pieces (QV6_STATUS_*_READY bits) a getter answered NULL for while the status
  // words showed them ready before it was asked and, read right after, still did, with no error.
  uint32_t owed = 0;
  // Without events: a status read showed some of its data ready, or a getter asked for a piece of it; a
  // link that goes (or a close) from then on takes it to the next connection's report.
  bool shownOrAsked = false;
  uint32_t shown = 0;    // without events: the pieces a status read showed ready on its connection
  bool drained = false;  // the host's last round fetched it (all it shows ready)
  // Fed while no connection was up (after the last one ended, before the next one came): by no call of
  // the host. A first-series connection pulses its feeder as it comes up; a stop the driver lost leaves it
  // on, and the scanner takes a document in that the connection sets aside unreported.
  bool betweenConnections = false;
};

struct Journal {
  std::vector<CallRecord> calls;
  std::vector<ConnectionRecord> connections;
  std::vector<EventSeen> events;  // as their functions got them
  std::vector<ErrorSeen> errors;
  std::vector<DocumentSeen> seen;
  std::vector<DocumentFacts> facts;
  std::vector<std::string> breaches;  // seen as they happened (an event after a close, a hang)
  std::vector<std::string> notes;     // what did not go as the program said (an event that never came)
  std::vector<int64_t> unplugs;       // when the scanner left the bus by the program's hand
  int64_t programEndMs = 0;           // the program's last step returned
  int64_t settledMs = 0;              // the host stopped waiting for what its last calls set going
  size_t fedAtSettle = 0;
  size_t fedAtEnd = 0;
};

}  // namespace sim::testing::explorer
