// HeldEnable: an enable or disable that reaches a device object while one document is still being fetched
// is held until the document is complete, then carried out.
//
// Callbacks run on the polling thread with the connection's mutex held, so a host may call the exports from
// inside an event; one that enables the next scan inside event 6, 3, 4 or 5 would otherwise send the feed
// before the rest of this document is read, and the scanner would take in the next one over it (or the host
// would look for this document's images under the next one's number). A document the scanner still offers
// after a failed fetch stays open across ticks, so an enable meanwhile waits for its next try too.
//
// The held request answers 1 at once (the host asked for a state, not for a result); when it is carried
// out and fails, the host sees it in the status words (no scan enable).
#pragma once

#include <optional>

namespace qv6 {

class HeldEnable {
 public:
  // Marks the fetch of a document for as long as it lives.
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

  // True when the request is held (the last one asked wins); false when it may run now.
  bool Hold(int on) {
    if (!fetching_ && !open_) return false;
    held_ = on;
    return true;
  }

  // Whether the document stays open after this tick (the scanner still offers what failed to arrive).
  void SetDocumentOpen(bool open) { open_ = open; }
  bool documentOpen() const { return open_; }

  // The held request once the document is complete; nullopt while it is not, or when nothing is held.
  std::optional<int> TakeWhenComplete() {
    if (fetching_ || open_ || !held_) return std::nullopt;
    std::optional<int> on = held_;
    held_.reset();
    return on;
  }

  // Forgets a held request and an open document (a new event mode, a closed connection).
  void Reset() {
    held_.reset();
    open_ = false;
  }

 private:
  bool fetching_ = false;
  bool open_ = false;
  std::optional<int> held_;
};

}  // namespace qv6
