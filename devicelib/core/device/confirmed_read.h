// ConfirmedRead: a fact taken from the scanner's status only when two reads in a row agree on it. A status
// reply is checked by its framing only, so one garbled inside reads as a status the scanner never had.
#pragma once

#include <optional>
#include <utility>

namespace qv6 {

// `read` reads the status once and gives what it shows (comparable with ==), or nothing when the status
// could not be read. At most `reads` reads; nothing when a read fails or no two in a row agree (doubt).
// Four reads leave two in a row that agree around any one garbled reply; three do not when it is the
// second.
inline constexpr int kReadsAroundOneGarbled = 4;

template <class Read>
auto ConfirmedRead(Read&& read, int reads = 3) -> decltype(read()) {
  decltype(read()) last;
  for (int n = 0; n < reads; ++n) {
    auto now = read();
    if (!now) return std::nullopt;
    if (last == now) return now;
    last = std::move(now);
  }
  return std::nullopt;
}

// The other way round: a fact held from an earlier status (a document set aside) is let go only when two
// reads in a row show it gone, since one garbled reply may show it gone too.
class ConfirmedGone {
 public:
  // The fact was just taken: no read has shown it gone yet.
  void Restart() { goneOnce_ = false; }
  // One status read, which shows the fact gone or not: whether the fact is let go now.
  bool Read(bool gone) {
    const bool confirmed = gone && goneOnce_;
    goneOnce_ = gone;
    return confirmed;
  }

 private:
  bool goneOnce_ = false;
};

// A document the scanner held when this connection started: fed under an earlier connection (scanning left
// on when it closed), it was that one's to deliver, and taken for this connection's own it would be
// delivered after the report that it was lost. It is set aside until this connection feeds (the scanner
// drops what it holds at a feed) or two reads in a row show it gone. `Words` tell the document apart
// (fields of its data the scanner shows); the series gives them, or std::monostate when nothing does.
// Until this connection feeds, data that shows up where the last read showed none waits for a second read
// that shows it too: the scanner keeps a document's data after its ready marks went (the earlier
// connection read it, so the start saw nothing), and a request made on one garbled reply's marks would
// fetch that document again; a document the scanner takes in shows its data on every read.
template <class Words>
class EarlierDocument {
 public:
  // Start-up, on the start's confirmed read: whether the scanner showed a document's data, with its words;
  // in doubt (a read failed, or no two agreed) the scanner may hold one, and whatever data it shows is set
  // aside, the words unknown.
  enum class AtStart { kNone, kShown, kDoubt };
  void Start(AtStart found, const Words& words = {}) {
    beforeFeed_ = true;
    shownLast_ = false;
    if (found == AtStart::kNone) {
      held_.reset();
      return;
    }
    held_ = found == AtStart::kShown ? std::optional<Words>(words) : std::nullopt;
    gone_.Restart();
  }
  // This connection fed: what the scanner shows from now on is its own.
  void Fed() {
    held_.reset();
    beforeFeed_ = false;
  }
  // One status read, whether it shows a document's data and the words it shows: whether that data is held
  // back from this connection (set aside, or shown for the first time before this connection fed). Other
  // words (when known) show another document.
  bool Read(bool dataShown, const Words& words = {}) {
    const bool shownBefore = std::exchange(shownLast_, dataShown);
    if (!held_) return beforeFeed_ && dataShown && !shownBefore;
    const bool gone = !dataShown || (*held_ && **held_ != words);
    if (gone_.Read(gone)) held_.reset();
    return held_.has_value();
  }
  bool active() const { return held_.has_value(); }

 private:
  // Set: the document is set aside; inside, its words when the start knew them.
  std::optional<std::optional<Words>> held_;
  ConfirmedGone gone_;
  // Started and not fed since (never started: nothing to tell apart).
  bool beforeFeed_ = false;
  bool shownLast_ = false;  // the last read showed data
};

}  // namespace qv6
