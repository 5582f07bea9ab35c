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

}  // namespace qv6
