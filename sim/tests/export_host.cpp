#include "export_host.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/thread.h"
#include "qv6/qv6dll.h"

namespace sim::testing {
namespace {

// The message the program that takes its events as thread messages asks for.
constexpr uint32_t kEventMessage = platform::WM_APP + 0x51;
// Posted by that program to its own thread once its event functions are in place: the library may post
// an event before then (the connection's polling starts as it opens), and such an event has no note.
constexpr uint32_t kNotesInPlaceMessage = platform::WM_APP + 0x52;

// Which programs configure and enable inside event 0.
bool EnablesInEvent0(Host h) {
  return h == Host::kInEvent0 || h == Host::kMessages || h == Host::kCloseInReport;
}

// How long a document's events must have stopped short of it before the program that never reads the
// status inside an event reads it from its own thread.
constexpr std::chrono::milliseconds kQuietRead{40 * kPollMs};

struct HostState {
  std::mutex mutex;
  std::condition_variable changed;
  SimulatedScanner* scanner = nullptr;
  HostOptions options;
  int index = 0;
  size_t documents = 0;
  bool connected = false;
  bool configured = false;
  bool enabledFirst = false;  // the first connection was configured and its first enable made
  int reconnects = 0;
  // The program that closes inside a reconnection's report: armed by the reconnection's event 0; the
  // connection closed inside the report, with the scanner's fed count then, for the program to reopen.
  bool closeInReport = false;
  bool reopen = false;
  size_t fedAtClose = 0;
  uint64_t events = 0;  // every event, so the program can tell that something happens
  // The document in hand (the one the last enable asked for) and whether the program is done with the last.
  size_t inHand = 0;
  bool movedOn = false;
  std::vector<DocumentSeen> seen;
  std::vector<std::string> failures;
  std::vector<std::thread> enablerThreads;
  // When the program asks again for the document in hand (retryFor), should it not have come by then.
  std::optional<std::chrono::steady_clock::time_point> retryAt;
  size_t retryFor = 0;
  int enablers = 0;             // late enables not made yet
  size_t nextCall = 0;          // documents finished with that wait for the program's own enable
  bool nextCallClears = false;  // the last of them showed an error
  size_t ownEnables = 0;        // extra enables the program's own thread makes right after one in an event
  // kOwnClear: its clear returned; its last enable (inside the last event 2) was made after that.
  bool cleared = false;
  bool enabledAfterClear = false;
  // busyAfterReconnect: the thread stayed away once; what it found when it came back (see HostRun).
  bool busyDone = false;
  size_t fedWhileBusy = 0;
  std::chrono::milliseconds statusSpanWhileBusy{0};
  // When the last event came, for the program that reads the status only when the events stop short.
  std::chrono::steady_clock::time_point lastEvent = std::chrono::steady_clock::now();
};

HostState* g_host = nullptr;

// The program that takes its events as thread messages handles each later than the library raised it: by
// then the scanner may have fed the next document, and a pointer the event carries may be stale (the
// model that owned the piece is gone once the link went). An event function that does nothing else notes,
// as the library raises each event right before it posts it, the scanner's fed count and the piece; the
// program's thread takes the notes in the order of the messages.
struct Raised {
  int event = 0;
  size_t fed = 0;
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  std::optional<std::string> codeLine;  // none for a null code line
  HostImage image;
};
std::mutex g_notesMutex;
std::deque<Raised> g_notes;  // raised, not yet handled

void NoteRaised(int event, intptr_t value) {
  Raised raised{event, g_host->scanner->FedCount()};
  if (event == QV6_EVENT_MICR && value != 0) raised.codeLine = reinterpret_cast<const char*>(value);
  if (event == QV6_EVENT_FRONT_IMAGE || event == QV6_EVENT_REAR_IMAGE)
    raised.image = ReadHostImage(reinterpret_cast<const void*>(value));
  std::lock_guard lock(g_notesMutex);
  g_notes.push_back(std::move(raised));
}

// The link went and the program has not come to that event 1 yet.
bool DisconnectUnheard() {
  std::lock_guard lock(g_notesMutex);
  return std::ranges::any_of(g_notes, [](const Raised& r) { return r.event == QV6_EVENT_DISCONNECTED; });
}

using Lock = std::unique_lock<std::mutex>;

// Calls into the library without the program's lock: the polling thread holds the connection's lock
// while it waits for the program's inside a callback, so holding the program's lock around an export
// from any other thread would invert the order.
template <class F>
auto Unlocked(Lock& lock, F&& f) {
  lock.unlock();
  struct Relock {
    Lock& lock;
    ~Relock() { lock.lock(); }
  } relock{lock};
  return f();
}

int EnablingEvent(Host h) {
  switch (h) {
    case Host::kInEvent3:
    case Host::kInEvent3AndOwn:
      return QV6_EVENT_MICR;
    case Host::kInEvent4:
      return QV6_EVENT_FRONT_IMAGE;
    case Host::kInEvent5:
      return QV6_EVENT_REAR_IMAGE;
    case Host::kInEvent6:
      return QV6_EVENT_MICR_SAMPLES;
    default:
      return QV6_EVENT_STATUS;
  }
}

// The program that changes its mind: it reads the status right after its enable, disables, and enables
// again; the last enable is its request. One refused while the status words show the error bit found the
// fault of the document the first enable fed: that document's event 2 brings it, and the program clears
// then.
bool OffAndOnAgain(int index) {
  int status = 0;
  int errors = 0;
  QV6GetStatus(index, &status, &errors);
  QV6DisableScan(index);
  if (QV6EnableScan(index) == 1) return true;
  return QV6GetStatus(index, &status, &errors) == 1 &&
         (static_cast<uint32_t>(status) & QV6_STATUS_ERROR) != 0;
}

// Enables the next scan, clearing an error first; false when the scanner refused three times (a fault
// can fail one try, and the next document's fault the one after). The double-clicking program enables a
// second time right after.
bool EnableNext(int index, bool error, Host host) {
  if (error) QV6ClearErrors(index, 0);
  for (int tries = 1;; ++tries) {
    if (QV6EnableScan(index) == 1 && (host != Host::kOnOffOn || OffAndOnAgain(index))) {
      if (host == Host::kTwice || host == Host::kPolling) QV6EnableScan(index);
      return true;
    }
    if (tries == 3) return false;
    QV6ClearErrors(index, 0);
  }
}

bool EnableNext(const HostState& h, bool error) {
  return EnableNext(h.index, error, h.options.behaviour);
}

// A refusal while the scanner is off the bus, while the connection has lost it and its event 1 is still to
// come, or before the program configured a new connection, is the program's to try again once it has
// configured the connection.
void NoteRefused(HostState& h, Lock& lock, const std::string& failure) {
  if (!h.scanner->Attached() || !h.connected || !h.configured) return;
  // The program that takes its events as messages learns that the link went only as it comes to the
  // event 1 still waiting in its queue: an enable refused meanwhile (the new connection is not configured
  // yet) is made again inside the new connection's event 0.
  if (h.options.behaviour == Host::kMessages && DisconnectUnheard()) return;
  int status = 0;
  int errors = 0;
  const int read = Unlocked(lock, [&] { return QV6GetStatus(h.index, &status, &errors); });
  if (read != 1 || (static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED) == 0) return;
  h.failures.push_back(failure);
}

void NoteRefused(HostState& h, Lock& lock, size_t document) {
  NoteRefused(h, lock, "enable refused after document " + std::to_string(document));
}

DocumentSeen& SeenOf(HostState& h, size_t n) {
  if (h.seen.size() <= n) h.seen.resize(n + 1);
  return h.seen[n];
}

// The program is done with the document in hand: it asks for the next one its own way.
void MoveOn(HostState& h, Lock& lock, bool error) {
  h.movedOn = true;
  h.retryAt.reset();
  if (h.inHand + 1 >= h.documents) {
    if (h.options.behaviour == Host::kOwnClear) {
      // Whether the program's clear came before this last enable, as it should while documents come.
      h.enabledAfterClear = h.cleared;
      if (!Unlocked(lock, [&] { return EnableNext(h.index, error, h.options.behaviour); }))
        NoteRefused(h, lock, h.inHand);
    }
    return;
  }
  ++h.inHand;
  h.movedOn = false;
  switch (h.options.behaviour) {
    case Host::kAfterDelay:
      ++h.enablers;
      h.enablerThreads.emplace_back([&h, error, document = h.inHand - 1] {
        std::this_thread::sleep_for(std::chrono::milliseconds(h.options.delayMs));
        const bool enabled = EnableNext(h, error);
        Lock own(h.mutex);
        --h.enablers;
        if (!enabled) NoteRefused(h, own, document);
        h.changed.notify_all();
      });
      break;
    case Host::kNextCall:
    case Host::kTwice:
    case Host::kOnOffOn:
      ++h.nextCall;
      h.nextCallClears = error;
      break;
    default: {
      const size_t document = h.inHand - 1;
      if (!Unlocked(lock, [&] { return EnableNext(h, error); })) NoteRefused(h, lock, document);
      if (h.options.behaviour == Host::kInEvent3AndOwn) ++h.ownEnables;
      break;
    }
  }
}

// Event 0 of the program that configures and enables inside it. On a reconnection the document in hand,
// when the scanner had fed it before the link went, is left to its report (or was delivered): the program
// asks for the next one.
void ConfigureInEvent0(HostState& h, Lock& lock) {
  h.configured = true;
  const bool first = !h.enabledFirst;
  h.enabledFirst = true;
  const int loaded = Unlocked(lock, [&] { return QV6InitDeviceFromFile(h.index, "scan.ini", nullptr); });
  if (loaded != 1) {
    if (h.scanner->Attached() && h.connected)
      h.failures.push_back("the scanner could not be configured inside event 0");
    return;
  }
  if (h.movedOn || (!first && (h.enablers > 0 || h.nextCall > 0))) return;
  if (!first && h.inHand < h.scanner->FedCount()) {
    if (h.inHand + 1 >= h.documents) return;
    ++h.inHand;
  }
  const size_t document = h.inHand;
  if (!Unlocked(lock, [&] { return EnableNext(h, !first); })) NoteRefused(h, lock, document);
}

// `raised`: what was noted of the event as it was raised, when the program handles it later; null when
// the event comes as it is raised. Its image is moved out: a page's pixels, copied for every side, were a
// large share of the sweeps' time under the sanitizers.
void OnEvent(int event, intptr_t value, Raised* raised) {
  HostState& h = *g_host;
  if (h.options.behaviour == Host::kSlow)
    std::this_thread::sleep_for(std::chrono::milliseconds(h.options.slowCallbackMs));
  Lock lock(h.mutex);
  ++h.events;
  h.lastEvent = std::chrono::steady_clock::now();
  h.changed.notify_all();
  if (event == QV6_EVENT_CONNECTED || event == QV6_EVENT_DISCONNECTED) {
    h.connected = event == QV6_EVENT_CONNECTED;
    const size_t fed = raised != nullptr ? raised->fed : h.scanner->FedCount();
    if (h.connected) {
      h.configured = false;
      ++h.reconnects;
      h.closeInReport = h.options.behaviour == Host::kCloseInReport && h.reconnects > 1;
      if (EnablesInEvent0(h.options.behaviour)) ConfigureInEvent0(h, lock);
    } else if (fed > 0) {
      // The document the scanner fed last, if it had not come whole nor with an error.
      DocumentSeen& d = SeenOf(h, fed - 1);
      d.disconnected = !d.errorSeen && (d.count[QV6_EVENT_MICR] == 0 || d.count[QV6_EVENT_FRONT_IMAGE] == 0 ||
                                        d.count[QV6_EVENT_REAR_IMAGE] == 0);
    }
    return;
  }
  if (event < QV6_EVENT_STATUS || event > QV6_EVENT_MICR_SAMPLES) return;
  // The document the scanner fed last is the one this event is about.
  const size_t fed = raised != nullptr ? raised->fed : h.scanner->FedCount();
  if (fed == 0) return;
  const size_t n = fed - 1;
  ++SeenOf(h, n).count[static_cast<size_t>(event)];
  bool error = false;
  char mark = static_cast<char>('0' + event);
  switch (event) {
    case QV6_EVENT_STATUS: {
      if (h.options.behaviour == Host::kNoStatusRead) break;
      int status = 0;
      int errors = 0;
      Unlocked(lock, [&] { return QV6GetStatus(h.index, &status, &errors); });
      error = (static_cast<uint32_t>(status) & QV6_STATUS_ERROR) != 0;
      // Handled after the scanner fed another document, the event's status words, read now, may tell of
      // that one (whose own status change is still to come), not of the event's.
      if (raised != nullptr && h.scanner->FedCount() != raised->fed) {
        error = false;
        break;
      }
      DocumentSeen& d = SeenOf(h, n);
      if (!d.errorSeen) {
        d.status = static_cast<uint32_t>(status);
        d.errors = static_cast<uint32_t>(errors);
      }
      d.errorSeen |= error;
      if (error) mark = 'E';
      break;
    }
    case QV6_EVENT_MICR:
      if (raised != nullptr) {
        SeenOf(h, n).nullCodeLine = !raised->codeLine;
        SeenOf(h, n).codeLine = raised->codeLine.value_or("");
        break;
      }
      SeenOf(h, n).nullCodeLine = value == 0;
      SeenOf(h, n).codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
      break;
    case QV6_EVENT_FRONT_IMAGE:
      SeenOf(h, n).front =
          raised != nullptr ? std::move(raised->image) : ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    case QV6_EVENT_REAR_IMAGE:
      SeenOf(h, n).rear =
          raised != nullptr ? std::move(raised->image) : ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    default:
      break;
  }
  SeenOf(h, n).order += mark;
  // An error after the program asked for the next document from inside this one's events: if the next
  // has not come half a second later, the enable failed when the library carried it out, and the program
  // asks again.
  if (event == QV6_EVENT_STATUS && error && n + 1 == h.inHand && !h.movedOn &&
      h.scanner->FedCount() == h.inHand && h.enablers == 0 && h.nextCall == 0) {
    h.retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 * kPollMs);
    h.retryFor = h.inHand;
  }
  if (n == h.inHand && !h.movedOn) {
    const DocumentSeen& d = SeenOf(h, n);
    // The program that does not read the status takes a null code line for a piece that did not come.
    const bool complete = d.count[QV6_EVENT_MICR] > 0 && d.count[QV6_EVENT_FRONT_IMAGE] > 0 &&
                          d.count[QV6_EVENT_REAR_IMAGE] > 0 &&
                          !(h.options.behaviour == Host::kNoStatusRead && d.nullCodeLine);
    const int enabling = EnablingEvent(h.options.behaviour);
    if (event == QV6_EVENT_STATUS && error) {
      MoveOn(h, lock, true);
    } else if (enabling == QV6_EVENT_STATUS ? event == QV6_EVENT_STATUS && complete : event == enabling) {
      MoveOn(h, lock, false);
    }
  }
  if (event == QV6_EVENT_STATUS && h.closeInReport) {
    h.closeInReport = false;
    // The report: the error of the document before the one in hand, with nothing fed since.
    if (error && n + 1 == h.inHand && h.scanner->FedCount() == h.inHand) {
      h.fedAtClose = h.scanner->FedCount();
      Unlocked(lock, [&] { return QV6CloseConnection(h.index); });
      h.connected = false;
      h.reopen = true;
      h.changed.notify_all();
    }
  }
}

void OnEvent(int event, intptr_t value) {
  OnEvent(event, value, nullptr);
}

// Event 0's function last: a program that enables inside event 0 feeds at once, and the document's events
// must find their functions in place. The program that takes its events as messages only notes them as
// they are raised, and needs no note of event 0.
void SetEventFunctions(int index, bool messages) {
  for (int e = QV6_EVENT_MICR_SAMPLES; e >= QV6_EVENT_CONNECTED; --e) {
    if (!messages) QV6SetEventFunction(index, e, &OnEvent);
    if (messages && e != QV6_EVENT_CONNECTED) QV6SetEventFunction(index, e, &NoteRaised);
  }
}

// The thread of the program that takes its events as thread messages: each is handled as a callback
// would be, with what was noted of it as it was raised (but event 0, which needs no note). It handles none
// before the program has put its event functions in place, so nothing is fed before; an event posted
// before then has no note and comes before any document.
class EventThread : public platform::WorkerThread {
 public:
  ~EventThread() override {
    opened_.Set();
    Stop();
  }
  void Opened() { opened_.Set(); }

 protected:
  void OnMessage(const platform::Message& m) override {
    opened_.Wait(platform::kInfinite);
    if (m.message == kNotesInPlaceMessage) notesInPlace_ = true;
    if (m.message != kEventMessage) return;
    const int event = static_cast<int>(m.wParam);
    if (event == QV6_EVENT_CONNECTED) {
      OnEvent(event, m.lParam, nullptr);
      StayAwayAfterReconnect(*g_host);
      return;
    }
    Raised raised;
    {
      std::lock_guard lock(g_notesMutex);
      const bool noted = !g_notes.empty() && g_notes.front().event == event;
      if (!noted && !notesInPlace_) {
        // Raised before the functions were in place: no document had been fed (fed count 0).
        raised.event = event;
      } else if (!noted) {
        std::lock_guard hostLock(g_host->mutex);
        g_host->failures.push_back("event " + std::to_string(event) + " came with no note of it raised");
        return;
      } else {
        raised = std::move(g_notes.front());
        g_notes.pop_front();
      }
    }
    OnEvent(event, m.lParam, &raised);
  }

 private:
  // What the library raised while the thread stayed away is in the notes it has not taken yet.
  static void StayAwayAfterReconnect(HostState& h) {
    if (h.options.busyAfterReconnect.count() == 0) return;
    {
      std::lock_guard lock(h.mutex);
      if (h.reconnects < 2 || h.busyDone) return;
      h.busyDone = true;
    }
    const size_t fed = h.scanner->FedCount();
    std::this_thread::sleep_for(h.options.busyAfterReconnect);
    std::optional<std::chrono::steady_clock::time_point> first;
    std::optional<std::chrono::steady_clock::time_point> last;
    {
      std::lock_guard lock(g_notesMutex);
      for (const Raised& r : g_notes) {
        if (r.event != QV6_EVENT_STATUS) continue;
        if (!first) first = r.at;
        last = r.at;
      }
    }
    std::lock_guard lock(h.mutex);
    h.fedWhileBusy = h.scanner->FedCount() - fed;
    if (first) h.statusSpanWhileBusy = std::chrono::duration_cast<std::chrono::milliseconds>(*last - *first);
  }

  platform::Event opened_{true, false};
  bool notesInPlace_ = false;
};

bool Done(const HostState& h) {
  return h.inHand + 1 == h.documents && h.movedOn;
}

// The program that never reads the status inside an event reads it once the document in hand has shown
// a status change and no event has come for a while; the error bit ends the document for it.
void ReadStatusOfStalledDocument(HostState& h, Lock& lock) {
  const size_t n = h.inHand;
  int status = 0;
  int errors = 0;
  const int read = Unlocked(lock, [&] { return QV6GetStatus(h.index, &status, &errors); });
  h.lastEvent = std::chrono::steady_clock::now();
  if (read != 1 || (static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED) == 0) return;
  if (n != h.inHand || h.movedOn || (static_cast<uint32_t>(status) & QV6_STATUS_ERROR) == 0) return;
  DocumentSeen& d = SeenOf(h, n);
  d.errorSeen = true;
  d.status = static_cast<uint32_t>(status);
  d.errors = static_cast<uint32_t>(errors);
  MoveOn(h, lock, true);
}

bool StalledUnread(const HostState& h) {
  return h.options.behaviour == Host::kNoStatusRead && !h.movedOn && h.connected && h.configured &&
         h.inHand < h.scanner->FedCount() && h.inHand < h.seen.size() &&
         h.seen[h.inHand].count[QV6_EVENT_STATUS] > 0 &&
         std::chrono::steady_clock::now() - h.lastEvent >= kQuietRead;
}

// A new connection: configure it, then ask for the document in hand again unless the scanner fed it
// before the link went; such a document gets a moment to come (delivered, or reported) before the
// program gives up on it and asks for the next.
void Reconfigure(HostState& h, Lock& lock) {
  const int loaded = Unlocked(lock, [&] { return QV6InitDeviceFromFile(h.index, "scan.ini", nullptr); });
  // Only now: an enable a callback makes before is refused (the connection is not configured yet), and
  // the enable below makes up for it.
  h.configured = true;
  if (loaded != 1) {
    // A scanner that left the bus again is configured on its next connection.
    if (h.scanner->Attached() && h.connected)
      h.failures.push_back("the scanner could not be configured after connecting");
    return;
  }
  if (Done(h)) return;
  const size_t hand = h.inHand;
  if (hand < h.scanner->FedCount()) {
    h.changed.wait_for(lock, h.options.lostGrace, [&] { return h.inHand != hand || Done(h); });
    if (h.inHand != hand || Done(h)) return;
    // The program that reads the status only when a document stops short reads it before it gives up.
    if (h.options.behaviour == Host::kNoStatusRead && h.seen.size() > hand &&
        h.seen[hand].count[QV6_EVENT_STATUS] > 0) {
      ReadStatusOfStalledDocument(h, lock);
      if (h.inHand != hand || Done(h)) return;
    }
    if (hand + 1 >= h.documents) {
      h.movedOn = true;
      return;
    }
    ++h.inHand;
  } else if (h.enablers > 0 || h.nextCall > 0) {
    return;  // the program's own enable is still to come, on this connection
  }
  if (!Unlocked(lock, [&] { return EnableNext(h, true); })) NoteRefused(h, lock, hand);
}

// The program without events: one round a document. It enables (twice), then polls the status words
// until the error bit shows or the code line and both images show ready, and takes each piece through its
// getter (a piece that does not come is asked again at the next polls, a few times); then it reads the
// status words once more, which show an error a piece ended with. Pieces and status reads are put down to
// the document the scanner fed last. A connection without events does not reconnect: when the link goes
// the program closes it, plugs the scanner in again, opens and configures a new connection, and asks again
// for a document the scanner had not fed; one it had fed shows its error in the status words (the lost
// document's report) or comes within the grace.
HostRun RunPollingHost(SimulatedScanner& scanner, const HostOptions& options, size_t documents) {
  HostRun run;
  // A scanner that left the bus while the connection came up is plugged in again below.
  int index = QV6OpenConnection(QV6_EVENT_MODE_NONE, 0, 0);
  if (index <= 0) {
    index = 0;
    if (scanner.Attached()) {
      run.failures.push_back("the connection did not open");
      return run;
    }
  }
  constexpr int kPieceTries = 4;
  std::vector<DocumentSeen> seen;
  auto seenOf = [&seen](size_t n) -> DocumentSeen& {
    if (seen.size() <= n) seen.resize(n + 1);
    return seen[n];
  };
  size_t inHand = 0;  // the document the program asks for this round
  bool enabled = false;
  bool clear = false;  // the last document showed an error: cleared before the next enable
  bool connected = false;
  bool configured = false;
  bool done = false;
  int tries = 0;       // polls that showed the pieces ready
  int unanswered = 0;  // status reads in a row without the scanner
  std::optional<std::chrono::steady_clock::time_point> graceEnds;  // for a document fed before the link went
  uint32_t lastStatus = 0;
  // What counts as something happening, as an event does for a program with events: a change of the status
  // words, a piece handed over, the end of a document. (A slow machine may spend the limit between the
  // pieces of one document and the next enable, all with the same status words.)
  auto deadline = std::chrono::steady_clock::now() + options.stallLimit;
  auto progress = [&] { deadline = std::chrono::steady_clock::now() + options.stallLimit; };
  auto moveOn = [&] {
    progress();
    enabled = false;
    tries = 0;
    graceEnds.reset();
    if (++inHand >= documents || scanner.Waiting() == 0) done = true;
  };
  // The status words show the error bit while the program waits for the document the scanner fed last:
  // that document's error (on a new connection, the lost document's report); it moves on.
  auto errorShown = [&](uint32_t words, int errors) {
    DocumentSeen& d = seenOf(scanner.FedCount() - 1);
    ++d.count[QV6_EVENT_STATUS];
    d.order += 'E';
    d.errorSeen = true;
    d.status = words;
    d.errors = static_cast<uint32_t>(errors);
    clear = true;
    moveOn();
  };
  auto linkGone = [&] {
    if (connected && scanner.FedCount() > inHand) {
      DocumentSeen& d = seenOf(scanner.FedCount() - 1);
      d.disconnected = d.disconnected || !d.errorSeen;
    }
    connected = false;
    configured = false;
    QV6CloseConnection(index);
    index = 0;
  };
  while (!done && run.failures.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      run.failures.push_back("nothing happened for " + std::to_string(options.stallLimit.count()) +
                             " ms while the program waited for document " + std::to_string(inHand));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    if (!scanner.Attached()) scanner.Replug();
    if (index == 0 && (index = QV6OpenConnection(QV6_EVENT_MODE_NONE, 0, 0)) <= 0) {
      index = 0;
      continue;
    }
    int status = 0;
    int errors = 0;
    QV6GetStatus(index, &status, &errors);
    const auto words = static_cast<uint32_t>(status);
    if (words != lastStatus) {
      lastStatus = words;
      progress();
    }
    // A status read can fail once (a garbled reply); twice, the link is gone.
    if ((words & QV6_STATUS_CONNECTED) == 0) {
      if (++unanswered >= 2) linkGone();
      continue;
    }
    unanswered = 0;
    if (!connected) {
      connected = true;
      ++run.reconnects;
    }
    if (!configured) {
      if ((words & QV6_STATUS_ERROR) != 0 && enabled && scanner.FedCount() > inHand)
        errorShown(words, errors);
      if (QV6InitDeviceFromFile(index, "scan.ini", nullptr) != 1) continue;  // the link went again
      configured = true;
      // A document the scanner fed before the link went: its report or its pieces, for a while.
      if (enabled && scanner.FedCount() > inHand)
        graceEnds = std::chrono::steady_clock::now() + options.lostGrace;
      if (scanner.FedCount() <= inHand) enabled = false;
      continue;
    }
    if (!enabled) {
      if (EnableNext(index, clear, Host::kPolling)) {
        enabled = true;
        clear = false;
      } else {
        QV6GetStatus(index, &status, &errors);
        if (scanner.Attached() && (static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED) != 0)
          run.failures.push_back("enable refused for document " + std::to_string(inHand));
      }
      continue;
    }
    if (scanner.FedCount() <= inHand) continue;
    if ((words & QV6_STATUS_ERROR) != 0) {
      errorShown(words, errors);
      continue;
    }
    DocumentSeen& d = seenOf(scanner.FedCount() - 1);
    constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
    if ((words & kReady) != kReady) {
      if (graceEnds && std::chrono::steady_clock::now() >= *graceEnds) moveOn();
      continue;
    }
    // The pieces in their order, each once.
    if (d.count[QV6_EVENT_MICR] == 0) {
      if (const char* line = QV6GetMicrCodelinePtr(index)) {
        ++d.count[QV6_EVENT_MICR];
        d.order += '3';
        d.codeLine = line;
        progress();
      }
    }
    if (d.count[QV6_EVENT_MICR] > 0 && d.count[QV6_EVENT_FRONT_IMAGE] == 0) {
      if (const void* front = QV6GetFrontImageDIBPtr(index)) {
        ++d.count[QV6_EVENT_FRONT_IMAGE];
        d.order += '4';
        d.front = ReadHostImage(front);
        progress();
      }
    }
    if (d.count[QV6_EVENT_FRONT_IMAGE] > 0 && d.count[QV6_EVENT_REAR_IMAGE] == 0) {
      if (const void* rear = QV6GetRearImageDIBPtr(index)) {
        ++d.count[QV6_EVENT_REAR_IMAGE];
        d.order += '5';
        d.rear = ReadHostImage(rear);
        progress();
      }
    }
    const bool whole = d.count[QV6_EVENT_REAR_IMAGE] > 0;
    if (!whole && ++tries < kPieceTries) continue;
    // The code line shown ready that never came is a null one.
    if (d.count[QV6_EVENT_MICR] == 0) {
      ++d.count[QV6_EVENT_MICR];
      d.order += '3';
      d.nullCodeLine = true;
    }
    // The status words once more: a piece that could not be fetched shows as an error.
    QV6GetStatus(index, &status, &errors);
    if ((static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED) == 0) continue;
    ++d.count[QV6_EVENT_STATUS];
    d.status = static_cast<uint32_t>(status);
    d.errors = static_cast<uint32_t>(errors);
    d.errorSeen = (d.status & QV6_STATUS_ERROR) != 0;
    d.order += d.errorSeen ? 'E' : '2';
    clear = d.errorSeen;
    moveOn();
  }
  // Long enough for a stray document to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  if (index != 0 && QV6CloseConnection(index) != 1) run.failures.push_back("the connection did not close");
  run.seen = std::move(seen);
  run.seen.resize(std::max(run.seen.size(), scanner.FedCount()));
  run.finished = done;
  run.waitedOn = inHand;
  run.reconnects = std::max(0, run.reconnects - 1);
  return run;
}

}  // namespace

const char* NameOf(Host h) {
  static const char* const kNames[] = {"InEvent2", "InEvent3",     "InEvent4", "InEvent5", "InEvent6",
                                       "Delayed",  "NextCall",     "Slow",     "Twice",    "InEvent3AndOwn",
                                       "InEvent0", "NoStatusRead", "OwnClear", "OnOffOn",  "Polling",
                                       "Messages", "CloseInReport"};
  static_assert(std::size(kNames) == static_cast<size_t>(kLastHost) + 1);
  return kNames[static_cast<int>(h)];
}

HostRun RunHost(SimulatedScanner& scanner, const HostOptions& options, size_t documents) {
  WriteHostSettings(options.resolution, options.scanKeys);
  if (options.behaviour == Host::kPolling) return RunPollingHost(scanner, options, documents);
  HostState h;
  h.scanner = &scanner;
  h.options = options;
  h.documents = documents;
  g_host = &h;
  HostRun run;
  // The program that takes its events as messages handles each on its own thread, in the order posted.
  EventThread eventThread;
  {
    std::lock_guard lock(g_notesMutex);
    g_notes.clear();
  }
  const bool messages = options.behaviour == Host::kMessages;
  if (messages && !eventThread.Start()) {
    g_host = nullptr;
    run.failures.push_back("the event thread did not start");
    return run;
  }
  h.index = messages ? QV6OpenConnection(QV6_EVENT_MODE_MESSAGES, static_cast<int>(kEventMessage),
                                         static_cast<int>(eventThread.Id()))
                     : QV6OpenConnection(QV6_EVENT_MODE_CALLBACKS, 0, 0);
  if (h.index <= 0) {
    g_host = nullptr;
    run.failures.push_back("the connection did not open");
    return run;
  }
  SetEventFunctions(h.index, messages);
  if (messages) platform::PostThreadMessage(eventThread.Id(), kNotesInPlaceMessage, 0, 0);
  eventThread.Opened();

  // The program's own thread: it configures each connection, plugs the scanner in again when it left the
  // bus, enables the next document itself when the host leaves that to the next call, and waits for the
  // host to be done with the last document.
  {
    Lock lock(h.mutex);
    uint64_t events = h.events;
    auto deadline = std::chrono::steady_clock::now() + options.stallLimit;
    while (!Done(h) && h.failures.empty()) {
      if (!scanner.Attached()) {
        scanner.Replug();
        continue;
      }
      if (h.reopen) {
        // Long enough for a feed of what the program asked for inside event 0 to show; then the program
        // opens a new connection.
        h.reopen = false;
        Unlocked(lock, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs)); });
        if (scanner.FedCount() != h.fedAtClose)
          h.failures.push_back("a document was fed after the connection closed inside the report");
        h.index = Unlocked(lock, [] { return QV6OpenConnection(QV6_EVENT_MODE_CALLBACKS, 0, 0); });
        Unlocked(lock, [&] { SetEventFunctions(h.index, false); });
        continue;
      }
      if (h.connected && !h.configured) {
        if (!h.enabledFirst) {
          // The first connection: configure, then the first enable.
          h.enabledFirst = true;
          h.configured = true;
          const bool loaded =
              Unlocked(lock, [&] { return QV6InitDeviceFromFile(h.index, "scan.ini", nullptr) == 1; });
          const bool enabled = loaded && Unlocked(lock, [&] { return EnableNext(h, false); });
          // With the first document on its way: the enables the program makes inside the events after
          // it are its last word on the feeder.
          if (enabled && options.behaviour == Host::kOwnClear) {
            Unlocked(lock, [&] { return QV6ClearErrors(h.index, 0); });
            h.cleared = true;
          }
          // A configuration or an enable refused because the scanner left the bus is made again on the
          // next connection.
          if (!loaded) {
            if (scanner.Attached() && h.connected) h.failures.push_back("the first scan could not be set up");
          } else if (!enabled) {
            NoteRefused(h, lock, "the first enable was refused");
          }
        } else {
          Reconfigure(h, lock);
        }
        continue;
      }
      if (h.retryAt && std::chrono::steady_clock::now() >= *h.retryAt) {
        h.retryAt.reset();
        // The status read waits for a tick under way, which may still carry out the held enable: only then
        // does the count of fed documents say whether it failed.
        int status = 0;
        int errors = 0;
        Unlocked(lock, [&] { return QV6GetStatus(h.index, &status, &errors); });
        // Only for the document it was meant for: should that one have come and gone meanwhile, an enable
        // now would feed a second document beside the one the program asks for in its own way.
        if (h.inHand == h.retryFor && h.scanner->FedCount() == h.inHand && !h.movedOn && h.nextCall == 0 &&
            h.enablers == 0) {
          const size_t document = h.inHand - 1;
          if (!Unlocked(lock, [&] { return EnableNext(h, true); })) NoteRefused(h, lock, document);
        }
        continue;
      }
      if (h.nextCall > 0) {
        --h.nextCall;
        const size_t document = h.inHand - 1;
        const bool clear = h.nextCallClears;
        if (!Unlocked(lock, [&] { return EnableNext(h, clear); })) NoteRefused(h, lock, document);
        continue;
      }
      if (h.ownEnables > 0) {
        // Right after the enable made inside an event: whatever it answers, the one made inside the event
        // is the program's request.
        --h.ownEnables;
        Unlocked(lock, [&] { return QV6EnableScan(h.index); });
        continue;
      }
      if (StalledUnread(h)) {
        ReadStatusOfStalledDocument(h, lock);
        continue;
      }
      if (h.events != events) {
        events = h.events;
        deadline = std::chrono::steady_clock::now() + options.stallLimit;
      }
      if (!h.changed.wait_until(
              lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)),
              [&] {
                return Done(h) || !h.failures.empty() || h.nextCall > 0 || h.ownEnables > 0 || h.reopen ||
                       (h.connected && !h.configured) || h.events != events;
              }) &&
          std::chrono::steady_clock::now() >= deadline) {
        h.failures.push_back("nothing happened for " + std::to_string(options.stallLimit.count()) +
                             " ms while the program waited for document " + std::to_string(h.inHand));
      }
    }
  }
  // Long enough for a repeated event or a stray document to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  if (options.behaviour == Host::kOwnClear) {
    int status = 0;
    int errors = 0;
    if (QV6GetStatus(h.index, &status, &errors) == 1) run.statusAtEnd = static_cast<uint32_t>(status);
  }
  if (QV6CloseConnection(h.index) != 1) {
    std::lock_guard lock(h.mutex);
    h.failures.push_back("the connection did not close");
  }
  eventThread.Stop();
  for (std::thread& t : h.enablerThreads) t.join();
  g_host = nullptr;
  std::lock_guard lock(h.mutex);
  run.seen = std::move(h.seen);  // the connection is closed and its thread stopped: nothing adds to it
  run.seen.resize(std::max(run.seen.size(), scanner.FedCount()));
  run.failures = h.failures;
  run.finished = Done(h);
  run.waitedOn = h.inHand;
  run.reconnects = h.reconnects - 1;
  run.lastCallEnabled = h.enabledAfterClear;
  run.fedWhileBusy = h.fedWhileBusy;
  run.statusSpanWhileBusy = h.statusSpanWhileBusy;
  return run;
}

}  // namespace sim::testing
