// ConfirmedCounts: the counts a document's images are read or cut by, taken from the scanner's status only
// when a second status read repeats them. A status reply is checked by its framing only: one garbled inside
// gives counts that size or place the image data wrongly, and nothing after it tells, so the images would
// come with the wrong size or of the wrong lines and without an error. Both reads must also give counts a
// document can have.
#pragma once

#include <optional>
#include <type_traits>

#include "app/log.h"

namespace qv6 {

// The variation points: counts() gives the counts of the status as last read (comparable with ==);
// reread() reads the status again, false when the read failed; plausible(counts) tells whether they lie
// within what a document and the sensor can have. The counts when both reads gave the same plausible
// ones, else none (logged when the second read came).
template <class Counts, class Reread, class Plausible>
std::optional<std::invoke_result_t<Counts&>> ConfirmedCounts(Counts counts, Reread reread,
                                                             Plausible plausible) {
  const auto before = counts();
  if (!reread()) return std::nullopt;
  const auto after = counts();
  if (plausible(before) && plausible(after) && before == after) return before;
  g_Log.Write(kLogEvent, "GetImages: document counts not confirmed\n");
  return std::nullopt;
}

}  // namespace qv6
