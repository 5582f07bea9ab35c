// HeldEnable: an enable or disable that reaches a device object while one document is still being fetched
// is held until the document is complete, then carried out.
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
// The held request answers 1 at once (the host asked for a state, not for a result). One that fails when
// it is carried out leaves a failure the series shows as a device error in the status words, and the series
// raises a status change for it, so a host waiting for an event reads it as it would read the 0 of a call
// made outside an event. The failure lasts until the host's next enable, disable or clear, a new event mode
// or the close.
//
// The series carry held requests out themselves, from the poll tick's own code, never from a destructor: a
// destructor is noexcept, and an exception there (an allocation failure) would end the process instead of
// reaching the polling thread's guard.
//
// What varies between the series:
// - the calls held: an enable or disable, and on the first series also a partial enable with its mask (and
//   the clear-errors call, which is a disable there);
// - what a second call within one document does (`Calls`): on the first series a disable is how an error
//   is cleared, so a host clearing the error and enabling again inside one event needs both, in order;
//   elsewhere the last state asked for is the one carried out, after a clear held before it;
// - how long the document lasts: the span of the `Fetch` scopes a template opens, and the ticks the series
//   says it is open. The first series keeps its document's last status change inside it, so the device
//   error of an incomplete document stays set while the host looks at it in that event, even when it
//   enabled the next scan first.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qv6 {

class HeldEnable {
 public:
  // One held call: an enable (on 1) or disable (on 0), a partial enable with the sides of its mask, an
  // early scan (an enable of the next feed that leaves the current document's number as it is), or a
  // clear of the scanner's errors.
  enum class Call { kScan, kEarlyScan, kClearErrors };
  struct Request {
    int on = 0;
    std::optional<int> mask;
    Call call = Call::kScan;

    static Request EarlyScan() { return {1, std::nullopt, Call::kEarlyScan}; }
    static Request ClearErrors() { return {0, std::nullopt, Call::kClearErrors}; }
    // What waits for the end of a document the scanner took in: what would feed the next one over it,
    // or clear its error before the host could read it.
    bool WaitsForDocumentEnd() const { return on != 0 || call == Call::kClearErrors; }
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

  // True when the request is held; false when it may run now (the failure of an earlier held one is then
  // forgotten: the host asked again).
  bool Hold(Request request) {
    bool hold = fetching_ || open_ || (fedOpen_ && request.WaitsForDocumentEnd());
    // A disable outside a document's events ends every held call: the host asked for a stopped feeder
    // since, and a held enable or clear (a stop on some series) carried out after it would leave the
    // feeder in a state it did not ask for last.
    if (!hold && request.on == 0 && request.call != Call::kClearErrors) {
      held_.clear();
      failed_ = false;
      return false;
    }
    // A clear held for a document belongs to it: what the host asks after it waits behind it, so that the
    // clear is carried out before it and not, held again, after the next document.
    if (!hold && HoldsClear()) hold = true;
    if (!hold) failed_ = false;
    // The last state asked for replaces the one held (the host asked for another state since); a clear
    // held keeps its place before it.
    if (calls_ == Calls::kLastWins && request.call != Call::kClearErrors)
      std::erase_if(held_, [](const Request& held) { return held.call != Call::kClearErrors; });
    if (!hold) return false;
    held_.push_back(request);
    return true;
  }
  bool Hold(int on) { return Hold(Request{on, std::nullopt}); }

  // The series found the document of its last feed inside the scanner, not ended: `request`, one that
  // waits for a document's end (an enable or a clear), is held until it ends.
  void HoldUntilEnded(Request request) {
    fedOpen_ = true;
    Hold(request);
  }
  // The document of the last feed ended (its last event 2 is raised now), or none is in flight.
  void DocumentEnded() { fedOpen_ = false; }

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
  static const char* CallName(const Request& request) {
    return request.call == Call::kEarlyScan ? "EnableEarlyScan" : "EnableScan";
  }

  // A hold decision rests on two status reads that agree, as line counts are confirmed: one garbled reply
  // (a state word that says "enabled" or "error") must not let a feed go over the document. `inside`
  // reads the status once and tells whether the request waits for the last feed's document (nullopt: the
  // status could not be read). At most three reads; when no two in a row agree the answer is doubt
  // (nullopt), and the caller fails the request rather than feed.
  template <class Inside>
  static std::optional<bool> ConfirmedInside(Inside&& inside) {
    std::optional<bool> last;
    for (int read = 0; read < 3; ++read) {
      const std::optional<bool> now = inside();
      if (!now) return std::nullopt;
      if (last == now) return now;
      last = now;
    }
    return std::nullopt;
  }

  // Whether the document stays open after this tick (the scanner still offers what failed to arrive).
  void SetDocumentOpen(bool open) { open_ = open; }

  // The held requests, in the order to carry them out, once the document is complete; none while it is
  // not, or when nothing is held.
  std::vector<Request> TakeWhenComplete() {
    if (fetching_ || open_ || fedOpen_) return {};
    return std::exchange(held_, {});
  }

  // Once the document is complete, carries the held requests out in order through `run` (the series' own
  // call, 0 on failure). The first that fails ends the run and sets the failure; false then. A call that
  // throws (an allocation failure) fails as one that answers 0 does: the host was answered 1 already, and
  // only the failure shown in the status words can tell it.
  template <class Run>
  bool CarryOut(Run&& run) {
    for (const Request& request : TakeWhenComplete()) {
      int result = 0;
      try {
        result = run(request);
      } catch (...) {
        result = 0;
      }
      if (result == 0) {
        failed_ = true;
        return false;
      }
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

  // A held request failed when carried out, and the host has not asked again since.
  bool failed() const { return failed_; }
  // The host cleared the scanner's errors by another way than a held call.
  void ForgetFailure() { failed_ = false; }

  // Forgets held requests, an open document and a failure (a new event mode, a closing connection).
  void Reset() {
    held_.clear();
    open_ = false;
    fedOpen_ = false;
    failed_ = false;
  }

 private:
  Calls calls_;
  bool fetching_ = false;
  bool open_ = false;
  bool fedOpen_ = false;  // the last feed's document is inside the scanner and has not ended
  bool failed_ = false;
  std::vector<Request> held_;
};

}  // namespace qv6
