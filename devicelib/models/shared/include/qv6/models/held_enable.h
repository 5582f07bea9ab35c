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
//   elsewhere the last state asked for is the one carried out;
// - how long the document lasts: the span of the `Fetch` scopes a template opens, and the ticks the series
//   says it is open. The first series keeps its document's last status change inside it, so the device
//   error of an incomplete document stays set while the host looks at it in that event, even when it
//   enabled the next scan first.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace qv6 {

class HeldEnable {
 public:
  // One held call: an enable (on 1) or disable (on 0), or a partial enable with the sides of its mask.
  struct Request {
    int on = 0;
    std::optional<int> mask;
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

  // True when the request is held; false when it may run now (the failure of an earlier held one is then
  // forgotten: the host asked again).
  bool Hold(Request request) {
    if (!fetching_ && !open_) {
      failed_ = false;
      return false;
    }
    if (calls_ == Calls::kLastWins) held_.clear();
    held_.push_back(request);
    return true;
  }
  bool Hold(int on) { return Hold(Request{on, std::nullopt}); }

  // Whether the document stays open after this tick (the scanner still offers what failed to arrive).
  void SetDocumentOpen(bool open) { open_ = open; }

  // The held requests, in the order to carry them out, once the document is complete; none while it is
  // not, or when nothing is held.
  std::vector<Request> TakeWhenComplete() {
    if (fetching_ || open_) return {};
    return std::exchange(held_, {});
  }

  // Once the document is complete, carries the held requests out in order through `run` (the series' own
  // call, 0 on failure). The first that fails ends the run and sets the failure; false then.
  template <class Run>
  bool CarryOut(Run&& run) {
    for (const Request& request : TakeWhenComplete()) {
      if (run(request) == 0) {
        failed_ = true;
        return false;
      }
    }
    return true;
  }

  // A held request failed when carried out, and the host has not asked again since.
  bool failed() const { return failed_; }
  // The host cleared the scanner's errors by another way than a held call.
  void ForgetFailure() { failed_ = false; }

  // Forgets held requests, an open document and a failure (a new event mode, a closing connection).
  void Reset() {
    held_.clear();
    open_ = false;
    failed_ = false;
  }

 private:
  Calls calls_;
  bool fetching_ = false;
  bool open_ = false;
  bool failed_ = false;
  std::vector<Request> held_;
};

}  // namespace qv6
