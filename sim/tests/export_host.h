// A bank's program as the end-to-end suites play it against a simulated scanner, through the device
// library's exports only: it opens the connection, configures the scan, enables it, and asks for the next
// document its own way once it is done with the one in hand (a document is done when its code line and
// both images came, or when an event 2 shows the error bit). Each event is put down to the document the
// scanner had fed last when it came, and counted per document.
//
// When the scanner leaves the bus the program plugs it in again, configures the new connection and goes
// on; a document the scanner had fed that the old connection did not finish is given a moment to be
// delivered or reported before the program asks for the next one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "delivery_check.h"
#include "host_settings.h"
#include "sim/simulator.h"

namespace sim::testing {

enum class Host {
  kInEvent2,  // inside event 2 once the document is complete (or shows an error)
  kInEvent3,  // inside the document's event 3
  kInEvent4,
  kInEvent5,
  kInEvent6,
  kAfterDelay,      // from another thread, a while after the document was finished with
  kNextCall,        // from the program's own thread, when it calls for the next document
  kSlow,            // inside event 2, every callback sleeping longer than a poll period
  kTwice,           // from the program's own thread, two enables in a row for each document (a double click)
  kInEvent3AndOwn,  // inside event 3, and from the program's own thread once more right after
  kInEvent0,        // configures and enables inside event 0 of each connection; else as kInEvent2
  // Never reads the status words inside an event: it moves on inside event 2 once the document is whole,
  // and reads them from its own thread only when a document's events stop short of it for a while.
  kNoStatusRead,
  // As kInEvent2, but its own thread clears the scanner's errors right after its first enable, while the
  // first document is on its way (a status display's reset button, say); inside the last document's event
  // 2 it enables once more, for the cheques an operator would add: the feeder must be left enabled, as
  // that last call asked.
  kOwnClear,
  // From the program's own thread for each document: an enable, a status read (the scanner takes the
  // document in meanwhile), a disable and an enable again, within milliseconds: it changed its mind twice.
  kOnOffOn,
  // Takes no events (event mode 0): polls QV6GetStatus, fetches each document through the getters once
  // its code line and both images show ready (or moves on when the error bit shows), and enables twice a
  // round; the second enable, made before it fetched anything, is a request it lets the library refuse.
  kPolling,
  // Takes its events as thread messages (event mode 2, no event functions) on a thread of its own, and
  // configures and enables inside event 0 of each connection; else as kInEvent2.
  kMessages,
  // As kInEvent0, and it closes the connection inside the first event 2 of a reconnection when that
  // reports the document the link took (shows the error before the program's enable fed); then it opens
  // a new connection and goes on. Nothing may be fed after the close.
  kCloseInReport,
};
inline constexpr Host kLastHost = Host::kCloseInReport;

const char* NameOf(Host host);

struct HostOptions {
  Host behaviour = Host::kInEvent2;
  int delayMs = 4 * kPollMs;         // kAfterDelay: how long after the document the program enables
  int slowCallbackMs = 3 * kPollMs;  // kSlow: how long each callback takes
  int resolution = 200;              // 100 asks the scanner's host for 100 dpi
  std::string scanKeys;              // more lines of the scan configuration ("KEY=value\r\n" each)
  // The program gives up when nothing happens for this long (a lost document, an enable that feeds
  // nothing): the run then reports that it hung.
  std::chrono::milliseconds stallLimit{60'000};
  // How long a document left unfinished by a lost connection may take to come after the reconnection.
  std::chrono::milliseconds lostGrace{1'000};
  // kMessages: once it has handled event 0 of a reconnection, the program's thread stays away from its
  // queue this long (a dialog it shows, say), so the lost document's report waits there unhandled.
  std::chrono::milliseconds busyAfterReconnect{0};
};

struct HostRun {
  std::vector<DocumentSeen> seen;     // per fed document
  std::vector<std::string> failures;  // what the program could not do (refused enables, a hang)
  bool finished = false;              // the program finished with the last document
  size_t waitedOn = 0;                // the document it waited for when it stopped
  int reconnects = 0;
  uint32_t statusAtEnd = 0;      // kOwnClear: the status words once it was done (before the close)
  bool lastCallEnabled = false;  // kOwnClear: its last call was the enable inside the last event 2
  // busyAfterReconnect: documents the scanner fed while the thread was away, and how far apart the first
  // and the last of the status changes waiting in its queue when it came back were raised (the first is
  // the lost document's report).
  size_t fedWhileBusy = 0;
  std::chrono::milliseconds statusSpanWhileBusy{0};
};

// Drives `scanner` (attached, with `documents` documents in its hopper) until the program is done with
// the last of them, or nothing happens for the stall limit. Runs in the current folder, which it writes
// the library's settings into.
HostRun RunHost(SimulatedScanner& scanner, const HostOptions& options, size_t documents);

}  // namespace sim::testing
