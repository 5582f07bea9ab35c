// HeldEnable: the calls a connection holds, and when it carries them out. One per connection (the model
// owns it, see DeviceModel); the series feed it what they see of their documents (a fetch under way, a
// document left open across ticks, the last feed's document found inside the scanner, its end), the
// connection what it sees of a lost document's report, and this object alone decides whether a call waits,
// drops what a later call makes moot, and carries the held calls out. Whatever ends the connection's
// events (a close, a disable outside a document, a new event mode, the scanner leaving) ends every held
// call of both kinds here.
//
// Callbacks run on the polling thread with the connection's mutex held, so a host may call the exports from
// inside an event; one that enables the next scan inside event 6, 3, 4 or 5 would otherwise send the feed
// before the rest of this document is read, and the scanner would take in the next one over it (or the host
// would look for this document's images under the next one's number). A document stays open across ticks
// while the scanner still offers what failed to arrive, or has shown its samples and not yet its images, so
// an enable meanwhile waits for the rest of it too.
//
// An enable made while the document the scanner took in for the last feed has not ended (between its feed
// and its first fetch, say, from the host's own thread) waits for that document's end as well: the feed it
// would send takes the next document in over this one, whose record would never be read. The series tells
// when it finds such a document (`HoldUntilEnded`) and when the document ends (`DocumentEnded`); a disable
// meanwhile is not held (it stops the transport), and drops an enable held before it.
//
// A connection that reports a document its scanner's last connection lost holds, from its event 0 to the
// report's event 2, the enables and clears the host makes (`BeginReport`, `EndReport`): a feed before that
// event 2 would put the next document's events first, and an enable or clear would take the error away
// before the host could read it. The connection carries those out itself once the event 2 is out, through
// its own calls.
//
// The held request answers 1 at once (the host asked for a state, not for a result). One that fails when
// it is carried out leaves a failure shown as a device error in the status words, with a status change
// of its own, so a host waiting for an event reads it as it would read the 0 of a call made outside an
// event. The failure lasts until the host's next enable, disable or clear, a new event mode or the close.
//
// Held requests are carried out from the poll tick's own code (or the connection's, for the report), never
// from a destructor: a destructor is noexcept, and an exception there (an allocation failure) would end the
// process instead of reaching the polling thread's guard.
//
// The bound (HeldCallBoundMs()) counts only the time in which nothing happens with the document the calls
// wait for: no callback of the connection runs (`Callback`) and the scanner gives nothing more of it
// (`NoteProgress`, which starts the count again). A host that writes the last document's images to a slow
// share inside event 3 is not failed for it. Past the bound the calls that waited for the last feed's
// document alone are decided again, on the series' own status reads, as calls made then: carried out when
// the document is gone, failed when it is still there (`DecideAgainAtBound`). A failed held call names
// itself in the log and leaves QV6GetLastError -1.
//
// What varies between the series:
// - the calls held: an enable or disable, and on the first series also a partial enable with its mask (and
//   the clear-errors call, which is a disable there);
// - what a second call within one document does (`Calls`): on the first series a disable is how an error
//   is cleared, so a host clearing the error and enabling again inside one event needs both, in order;
//   elsewhere the last state asked for is the one carried out, after a clear held for the same document
//   (whether the host made it before or after the enable);
// - how long the document lasts: the span of the `Fetch` scopes a template opens, and the ticks the series
//   says it is open. The first series keeps its document's last status change inside it, so the device
//   error of an incomplete document stays set while the host looks at it in that event, even when it
//   enabled the next scan first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "device/confirmed_read.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace qv6 {

// How long a held call waits at most with nothing happening to the document it waits for: as long as a
// document still passing the scanner is let through before a feed. A document's end may never come (the
// scanner stopped with it, a status change lost); past this the held calls are decided again, and fail as
// one that fails when carried out does rather than feed over a document still there.
inline constexpr uint64_t kHeldCallBoundMs = 5000;
// The bound in force, for every connection of the process: kHeldCallBoundMs unless a test set another, so
// that a host that sleeps past the bound need not sleep for seconds. Not an export: a test that sets it
// links the frame itself.
uint64_t HeldCallBoundMs();
void SetHeldCallBoundMs(uint64_t ms);

class HeldEnable {
 public:
  // One held call: an enable (on 1) or disable (on 0), a partial enable with its mask (the sides on the
  // first series), an early scan (an enable of the next feed that leaves the current document's number as
  // it is), or a clear of the scanner's errors.
  enum class Call { kScan, kEarlyScan, kClearErrors };
  struct Request {
    int on = 0;
    std::optional<int> mask;
    Call call = Call::kScan;
    // Held while a lost document's report was under way: carried out, it ends that report's error, whichever
    // path carries it out (the connection's at the report's end, or the series' once what else it waited
    // for is over).
    bool forReport = false;

    static Request EarlyScan() { return {1, std::nullopt, Call::kEarlyScan}; }
    static Request ClearErrors() { return {0, std::nullopt, Call::kClearErrors}; }
    // What waits for the end of a document the scanner took in: what would feed the next one over it,
    // or clear its error before the host could read it.
    bool WaitsForDocumentEnd() const { return on != 0 || call == Call::kClearErrors; }
    // Carries the call out through `target`'s own calls of the same names (a model's, or the connection's).
    template <class Target>
    int On(Target& target) const {
      switch (call) {
        case Call::kEarlyScan:
          return target.EnableEarlyScan();
        case Call::kClearErrors:
          return target.ClearErrors();
        case Call::kScan:
          break;
      }
      return mask ? target.EnablePartialScan(on, *mask) : target.EnableScan(on);
    }
  };
  // What a second call held within the same document does.
  enum class Calls {
    kLastWins,  // replaces the one held: the host asked for a state
    kInOrder,   // joins it: each is carried out in the order made
  };

  explicit HeldEnable(Calls calls = Calls::kLastWins) : calls_(calls) {}

  // Marks the fetch of a document for as long as it lives; scopes may nest (a host's getter called inside
  // an event), and the document is complete only once the outermost one ends.
  class Fetch {
   public:
    explicit Fetch(HeldEnable& hold) : hold_(hold), was_(hold.fetching_) { hold_.fetching_ = true; }
    ~Fetch() { hold_.fetching_ = was_; }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

   private:
    HeldEnable& hold_;
    bool was_;
  };

  // Inside a `Fetch` scope: a call made now comes from inside the document's events.
  bool Fetching() const { return fetching_; }

  // A callback of the connection runs for as long as this lives (an event raised to the host): the host's
  // time there does not count toward the bound. Scopes may nest.
  class Callback {
   public:
    explicit Callback(HeldEnable& hold) : hold_(hold) {
      if (hold_.callbacks_++ == 0) hold_.idleMs_ += platform::NowMs() - hold_.countFrom_;
    }
    ~Callback() {
      if (--hold_.callbacks_ == 0) hold_.countFrom_ = platform::NowMs();
    }
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

   private:
    HeldEnable& hold_;
  };

  // The scanner gave a piece of the document (a fetch of its data): the bound counts again from here.
  void NoteProgress() { RestartClock(); }

  // True when the request is held; false when it may run now (the failure of an earlier held one is then
  // forgotten: the host asked again).
  bool Hold(Request request) {
    // An early scan made inside a document's events goes out at once (the overlap it exists for): it leaves
    // the number of the document in hand as it is, so it cannot feed over it. A clear held before it still
    // goes first: carried out after the early scan's feed, that clear (a stop on some series) would take
    // the document fed early back.
    if (request.call == Call::kEarlyScan && fetching_ && !HoldsClear()) return false;
    const bool stop = request.on == 0 && request.call != Call::kClearErrors;
    // A document open across ticks holds what would feed, not a disable made outside its events (between
    // those ticks, from any thread): held behind the calls held for it, one carried out in order would let
    // them feed after the disable answered 1.
    bool hold = fetching_ || (open_ && !stop) || ((fedOpen_ || reportOpen_) && request.WaitsForDocumentEnd());
    // A disable outside a document's events ends every held call: the host asked for a stopped feeder
    // since, and a held enable or clear (a stop on some series) carried out after it would leave the
    // feeder in a state it did not ask for last.
    // It ends the wait for the last feed's document too: its end need not come after a stop, and what the
    // host asks next decides anew from the scanner's status.
    if (!hold && stop) {
      held_.clear();
      fedOpen_ = false;
      failed_ = false;
      return false;
    }
    // A clear held for a document belongs to it: what the host asks after it waits behind it, so that the
    // clear is carried out before it and not, held again, after the next document.
    if (!hold && HoldsClear()) hold = true;
    if (!hold) failed_ = false;
    // The last state asked for replaces the one held (the host asked for another state since); a clear
    // held keeps its place before it. What a lost document's report holds is carried out in order: the
    // connection has fed nothing yet, and each enable made there feeds a document of its own.
    if (calls_ == Calls::kLastWins && !reportOpen_ && request.call != Call::kClearErrors)
      std::erase_if(held_, [](const Request& held) { return held.call != Call::kClearErrors; });
    if (!hold) return false;
    if (held_.empty()) RestartClock();
    request.forReport = reportOpen_;
    // A clear goes before an enable, partial enable or early scan held for the same document (made inside
    // its events before the clear, or from the host's own thread while that document was in): carried out
    // after that call's feed, it would take the document just fed back (a stop on some series; others take
    // an early scan's in hand), and a failure of it would show as an error of that next document's, before
    // any of its events.
    if (request.call == Call::kClearErrors && !reportOpen_) {
      held_.insert(std::ranges::find_if(held_, [](const Request& held) { return held.on != 0; }), request);
      return true;
    }
    held_.push_back(request);
    return true;
  }
  bool Hold(int on) { return Hold(Request{on, std::nullopt}); }

  // The series found the document of its last feed inside the scanner, not ended: `request`, one that
  // waits for a document's end (an enable or a clear), is held until it ends.
  void HoldUntilEnded(Request request) {
    // Decided again at the bound (DecideAgainAtBound): the document is still there, and the call fails.
    if (deciding_) {
      stillInside_ = true;
      return;
    }
    fedOpen_ = true;
    foundInside_ = true;
    Hold(request);
  }
  // The document of the last feed ended (its last event 2 is raised now), or none is in flight.
  void DocumentEnded() { fedOpen_ = false; }
  // Whether a call found the last feed's document inside the scanner (HoldUntilEnded) since that feed
  // (NewFeed): the scanner took it in, whether or not any of it was fetched since.
  bool FedDocumentFoundInside() const { return foundInside_; }
  void NewFeed() { foundInside_ = false; }

  // A lost document's report is under way (from the connection's event 0 to the report's event 2): the
  // enables and clears made meanwhile wait for its end.
  void BeginReport() { reportOpen_ = true; }
  // Told of each call held for the report that was carried out and answered 1 (the connection ends the
  // lost document's error then, as for a call made after the report).
  void OnReportCallCarriedOut(std::function<void(const Request&)> told) { reportCallDone_ = std::move(told); }
  // A status change raised meanwhile is about no document of this connection (it fed none: what would feed
  // waits for the report), so what the report held does not wait for that change's message: carried out
  // later by the poll, it would miss the connection's own calls (the lost document's error would stay).
  void EndReport() {
    reportOpen_ = false;
    reportMessage_.reset();
    reportUnraisedSince_.reset();
    statusMessage_.reset();
  }
  bool ReportOpen() const { return reportOpen_; }
  // The report's event 2 cannot reach the host yet: a host with event functions may set them after
  // QV6OpenConnection returned, and the polling thread may have connected first. It is raised once the
  // host has its event 2 function in place; the report lasts until then, at most HeldCallBoundMs() from
  // here (see CheckBound).
  void AwaitReportFunction() { reportUnraisedSince_ = platform::NowMs(); }
  // The report's event 2 reached the host, but its status read there failed (a driver fault at it): the
  // host has not read the lost document's error. The event 2 is raised again at the next poll, as one that
  // could not reach the host is; the report lasts until then, at most HeldCallBoundMs() from here.
  void RaiseReportAgain() {
    reportMessage_.reset();
    reportUnraisedSince_ = platform::NowMs();
  }
  bool ReportUnraised() const { return reportOpen_ && reportUnraisedSince_.has_value(); }
  // The report's event 2 went to the host's thread as a message (event mode 2) under `ticket`: the host
  // handles it only once that thread takes it, after the tick that posted it, and its event 0 before it,
  // so the report lasts until the thread has handled the message, as a callback's return tells for a
  // function; at most HeldCallBoundMs() (see CheckBound).
  void AwaitReportMessage(platform::ThreadId thread, uint64_t ticket) {
    reportMessage_ = PostedMessage{thread, ticket, platform::NowMs()};
    reportUnraisedSince_.reset();
  }
  // The report's message is handled: the report may end now.
  bool ReportMessageHandled() const {
    return reportOpen_ && reportMessage_ &&
           platform::ThreadMessageHandled(reportMessage_->thread, reportMessage_->ticket);
  }

  // The last status change went to the host's thread as a message (event mode 2) under `ticket`: that
  // thread reads the status words of the document the change ended only once it takes the message, after
  // the tick that posted it. What was held for the document waits until the thread has handled it, as a
  // callback's return tells for a function: carried out before, a feed (which clears the scanner's fault
  // on several series, and the error a lost piece left) would take the document's error away before the
  // host read it. Past the bound (which counts from the post, see CheckBound) it is decided again.
  void AwaitStatusMessage(platform::ThreadId thread, uint64_t ticket) {
    statusMessage_ = PostedMessage{thread, ticket, platform::NowMs()};
  }
  // The host's thread handled the last status change's message: what waited for it may be carried out now
  // (CarryOut). True once, when it did since the last call.
  bool StatusMessageHandled() {
    if (!statusMessage_ || !platform::ThreadMessageHandled(statusMessage_->thread, statusMessage_->ticket))
      return false;
    statusMessage_.reset();
    return true;
  }

  // What the series found of a request made while the last feed's document may be inside the scanner:
  // it goes on, it is held for that document's end, the status that tells could not be read (or two
  // reads did not agree), or it is refused (a host without events that has not taken the document).
  enum class FedDocument { kGoOn, kHeld, kStatusUnread, kRefused };
  // The request's answer: 1 held, 0 (it fails) when unread or refused; none when it goes on.
  static std::optional<int> AnswerOf(FedDocument found) {
    if (found == FedDocument::kGoOn) return std::nullopt;
    return found == FedDocument::kHeld ? 1 : 0;
  }
  // For a host without events (event mode 0) nothing is held (no status change need come to carry it
  // out): an enable made before it took the last feed's document is refused instead. `refused` as
  // DeviceModel::RefuseOverUntakenDocument gives it.
  static FedDocument PollingHostAnswer(std::optional<bool> refused) {
    if (!refused) return FedDocument::kStatusUnread;
    return *refused ? FedDocument::kRefused : FedDocument::kGoOn;
  }
  // The call as the host made it, for the log.
  static const char* CallName(const Request& request) {
    switch (request.call) {
      case Call::kEarlyScan:
        return "EnableEarlyScan";
      case Call::kClearErrors:
        return "ClearErrors";
      case Call::kScan:
        break;
    }
    if (request.on == 0) return "DisableScan";
    return request.mask ? "EnablePartialScan" : "EnableScan";
  }

  // The series found the last feed's document may be inside the scanner: `inside` reads the status once
  // and tells whether `request` waits for it (as ConfirmedInside takes it). Held until the document ends
  // when two reads agree it is inside; the status unread when no two agree.
  template <class Inside>
  FedDocument HoldWhileInside(const Request& request, Inside&& inside) {
    const std::optional<bool> found = ConfirmedInside(inside);
    if (!found) return FedDocument::kStatusUnread;
    if (!*found) return FedDocument::kGoOn;
    HoldUntilEnded(request);
    return FedDocument::kHeld;
  }

  // A hold decision rests on two status reads that agree, as line counts are confirmed: one garbled reply
  // (a state word that says "enabled" or "error") must not let a feed go over the document. `inside`
  // reads the status once and tells whether the request waits for the last feed's document (nullopt: the
  // status could not be read). At most three reads; when no two in a row agree the answer is doubt
  // (nullopt), and the caller fails the request rather than feed.
  template <class Inside>
  static std::optional<bool> ConfirmedInside(Inside&& inside) {
    return ConfirmedRead([&]() -> std::optional<bool> { return inside(); });
  }

  // Whether the document stays open after this tick (the scanner still offers what failed to arrive).
  void SetDocumentOpen(bool open) { open_ = open; }
  bool DocumentOpen() const { return open_; }

  // The held requests, in the order to carry them out, once the document is complete; none while it is
  // not, or when nothing is held.
  std::vector<Request> TakeWhenComplete() {
    if (fetching_ || open_ || fedOpen_ || reportOpen_ || AwaitingStatusMessage()) return {};
    return std::exchange(held_, {});
  }

  // Once the document is complete, carries the held requests out in order through `run` (the series' own
  // call, 0 on failure). The first that fails ends the run and sets the failure; false then.
  template <class Run>
  bool CarryOut(Run&& run) {
    const std::vector<Request> calls = TakeWhenComplete();
    for (size_t i = 0; i < calls.size(); ++i) {
      afterFeed_ = i > 0 && calls[i - 1].on != 0;
      const int result = RunOne(run, calls[i]);
      afterFeed_ = false;
      if (result == 0) return FailFrom(calls, i, Failure::kCarriedOut);
    }
    return true;
  }

  // A held call is being carried out right after the one before it fed the next document (see
  // HeldEnable::CarryOut): the status read that would tell whether that document is inside could not be
  // trusted, and the call waits for its end rather than fail on that doubt. Failed, it would show a device
  // error with a status change of its own while that document is on its way, which the host would take for
  // the new document's.
  bool AfterAFeed() const { return afterFeed_; }

  // Where the held calls stand against the bound, which counts only the time in which no callback ran and
  // the scanner gave nothing of the document (see Callback, NoteProgress).
  enum class PastBound {
    kWithin,       // nothing held, or held within the bound
    kFailed,       // failed here: the caller raises the status change that tells the host
    kDecideAgain,  // they waited for the last feed's document: the caller decides again (DecideAgainAtBound)
  };
  // Calls held for a document still open across ticks (the rest of it was still to come) fail past the
  // bound: the series still counts that document as in the scanner. So do those held for a lost
  // document's report, and a report whose message its thread has not handled within the bound (a thread
  // that stopped taking its messages), or whose event 2 could not be raised for want of the host's
  // function, ends: carried out, they would take the lost document's error away before the host read it.
  PastBound CheckBound() {
    const uint64_t bound = HeldCallBoundMs();
    const std::optional<uint64_t> reportSince = reportMessage_ ? reportMessage_->since : reportUnraisedSince_;
    if (reportSince && platform::NowMs() - *reportSince >= bound) {
      EndReport();
      return FailAll(Failure::kReportUnhandled) ? PastBound::kFailed : PastBound::kWithin;
    }
    if (held_.empty() || fetching_ || callbacks_ > 0 || IdleMs() < bound) return PastBound::kWithin;
    if (reportOpen_ || open_) {
      FailAll(reportOpen_ ? Failure::kReportUnhandled : Failure::kDocumentOpen);
      return PastBound::kFailed;
    }
    return PastBound::kDecideAgain;
  }

  // Past the bound, the calls held for the last feed's document are made again through `run` (the series'
  // own calls, 0 on failure), in order, as calls made now: the first decides over that document as the
  // series decides for a call outside a document, on two status reads that agree. Found still there (it
  // would be held again for it), or not read, it fails, and nothing held is carried out; gone, the calls
  // are carried out (those after the first as any call, held again for a document the first one fed). True
  // when every call was carried out; false when one failed (the failure is set, as CarryOut sets it).
  template <class Run>
  bool DecideAgainAtBound(Run&& run) {
    const std::vector<Request> calls = std::exchange(held_, {});
    fedOpen_ = false;
    statusMessage_.reset();
    for (size_t i = 0; i < calls.size(); ++i) {
      deciding_ = i == 0;
      afterFeed_ = i > 0 && calls[i - 1].on != 0;
      stillInside_ = false;
      const int result = RunOne(run, calls[i]);
      deciding_ = false;
      afterFeed_ = false;
      if (stillInside_) return FailFrom(calls, i, Failure::kStillInside);
      if (result == 0) return FailFrom(calls, i, i == 0 ? Failure::kMadeAgain : Failure::kCarriedOut);
    }
    return true;
  }

  // A clear is held (it waits for its document's end, or to be carried out once it ended).
  bool HoldsClear() const {
    return std::ranges::any_of(held_, [](const Request& held) { return held.call == Call::kClearErrors; });
  }
  // The host cleared once more after its document ended: the clears held before do nothing more.
  void DropClears() {
    std::erase_if(held_, [](const Request& held) { return held.call == Call::kClearErrors; });
  }

  // An early scan fed a document that waits ahead of the one in hand, or the host's enable took it in hand
  // (or a stop withdrew it): see RunOne.
  void NoteFeedAheadWaiting(bool waiting) { feedAhead_ = waiting; }

  // A held request failed when carried out, and the host has not asked again since.
  bool failed() const { return failed_; }
  // The host cleared the scanner's errors by another way than a held call.
  void ForgetFailure() { failed_ = false; }

  // Forgets held requests of both kinds, an open document, a report under way and a failure (a new event
  // mode, a closing connection).
  void Reset() {
    held_.clear();
    open_ = false;
    fedOpen_ = false;
    reportOpen_ = false;
    reportMessage_.reset();
    reportUnraisedSince_.reset();
    statusMessage_.reset();
    failed_ = false;
  }

  // Why a held call failed, as the log says it (with the bound in force where it counts).
  enum class Failure {
    kCarriedOut,       // carried out, it failed (or threw)
    kDropped,          // a call held before it failed: nothing after that is carried out
    kStillInside,      // past the bound the scanner still holds the document it waited for
    kMadeAgain,        // made again past the bound, it failed (or the status could not tell)
    kDocumentOpen,     // past the bound the rest of the document it waited for had not come
    kReportUnhandled,  // past the bound the lost document's report had not been handled
  };
  // Logs (level 80) that the held `request` failed and why, and sets QV6GetLastError to -1 (a device error),
  // as the call would have left it had it failed when the host made it.
  static void ReportFailure(const Request& request, Failure why);

 private:
  template <class Run>
  int RunOne(Run& run, const Request& request) {
    // A call that throws (an allocation failure) fails as one that answers 0 does: the host was answered 1
    // already, and only the failure shown in the status words can tell it.
    int result = 0;
    if (request.call == Call::kEarlyScan && feedAhead_) {
      // The scanner takes one document ahead, and one fed ahead already waits (an early scan held behind
      // another, or behind a report's calls): what this one asked for is there. Carried out, it would be
      // refused, and the host, answered 1 already, would see a device error with nothing failed.
      result = 1;
    } else {
      try {
        result = run(request);
      } catch (...) {
        return 0;
      }
    }
    if (result != 0 && !stillInside_ && request.forReport && reportCallDone_) reportCallDone_(request);
    return result;
  }
  // calls[i] failed for `why`; those after it are not carried out. Sets the failure; false.
  bool FailFrom(const std::vector<Request>& calls, size_t i, Failure why) {
    ReportFailure(calls[i], why);
    for (size_t j = i + 1; j < calls.size(); ++j) ReportFailure(calls[j], Failure::kDropped);
    failed_ = true;
    return false;
  }
  // Every held call fails for `why`; false when none was held.
  bool FailAll(Failure why) {
    if (held_.empty()) return false;
    for (const Request& request : std::exchange(held_, {})) ReportFailure(request, why);
    failed_ = true;
    return true;
  }
  // The count toward the bound starts again (a first call held, a piece of the document fetched).
  void RestartClock() {
    idleMs_ = 0;
    countFrom_ = platform::NowMs();
  }
  // The last status change's message is posted and its thread has not handled it yet.
  bool AwaitingStatusMessage() const {
    return statusMessage_ && !platform::ThreadMessageHandled(statusMessage_->thread, statusMessage_->ticket);
  }
  uint64_t IdleMs() const { return idleMs_ + (callbacks_ > 0 ? 0 : platform::NowMs() - countFrom_); }

  Calls calls_;
  bool fetching_ = false;
  bool open_ = false;
  bool fedOpen_ = false;      // the last feed's document is inside the scanner and has not ended
  bool foundInside_ = false;  // a call found it there (FedDocumentFoundInside)
  bool reportOpen_ = false;   // a lost document's report is under way
  struct PostedMessage {
    platform::ThreadId thread = 0;
    uint64_t ticket = 0;
    uint64_t since = 0;  // when it was posted (platform clock)
  };
  std::optional<PostedMessage> reportMessage_;   // the report's event 2, posted and not yet handled
  std::optional<uint64_t> reportUnraisedSince_;  // since when its event 2 waits for the host's function
  std::optional<PostedMessage> statusMessage_;   // the last status change's message, while posted
  bool failed_ = false;
  bool feedAhead_ = false;  // a document an early scan fed waits ahead of the one in hand
  std::vector<Request> held_;
  std::function<void(const Request&)> reportCallDone_;
  // The time counted toward the bound: idleMs_ up to countFrom_ (platform clock), and the time since while
  // no callback runs (callbacks_ counts the scopes).
  uint64_t idleMs_ = 0;
  uint64_t countFrom_ = 0;
  int callbacks_ = 0;
  bool afterFeed_ = false;    // a held call is carried out right after one that fed (AfterAFeed)
  bool deciding_ = false;     // DecideAgainAtBound makes its first call
  bool stillInside_ = false;  // and the series would hold it again for the document
};

}  // namespace qv6
