/*
 * Checks one document's record, as a host saw it, against what the simulator fed. OrderBreach
 * looks only at the event sequence. Breaches runs the count, order and presence checks, then
 * compares the code line and images, and stops before those comparisons once an error was seen.
 * ImageBreach compares a delivered side with the fed one, checking size before pixels. EventsOf
 * formats the record for a breach's message.
 */
#include "delivery_check.h"

#include <optional>
#include <sstream>

#include "qv6/qv6dll.h"

namespace sim::testing {
namespace {

std::string SizeOf(const HostImage& image) {
  return std::to_string(image.width) + "x" + std::to_string(image.height);
}

// A side delivered without an error must be the one the simulator fed, to the pixel.
void ImageBreach(const char* side, const HostImage& got, const std::optional<HostImage>& want,
                 std::vector<std::string>& out) {
  if (!want) return;  // the other side never went: that is the breach
  // Pixels are compared only when the sizes agree, so a size mismatch gives one size message and
  // no pixel message.
  if (got.width != want->width || got.height != want->height) {
    out.push_back(std::string(side) + " " + SizeOf(got) + " where " + SizeOf(*want) +
                  " was fed, and no error");
  } else if (got.pixels != want->pixels) {
    out.push_back(std::string(side) + " pixels differ, and no error");
  }
}

}  // namespace

std::string OrderBreach(const DocumentSeen& d) {
  // A piece's rank is its index here. For "6345" the ranks are 0,1,2,3 and pass. For "3645", '6'
  // has rank 0, which is below rank 1 set by '3', so it is out of order. A repeat such as "33"
  // fails the same way, which keeps each piece to at most once.
  static const std::string kPieces = "6345";
  size_t rank = 0;  // pieces before this rank came already
  bool ended = false;
  for (char e : d.order) {
    if (e == '2') continue;
    if (e == 'E') {
      ended = true;
      continue;
    }
    const size_t at = kPieces.find(e);
    // Only pieces are refused after 'E'; further '2' or 'E' entries are skipped above.
    if (ended) return std::string("event ") + e + " after the error ended the document: " + d.order;
    if (at < rank) return std::string("event ") + e + " out of order: " + d.order;
    rank = at + 1;
  }
  // An empty order passes: no events means no order to break.
  if (!d.order.empty() && d.order.back() != '2' && d.order.back() != 'E')
    return "the last event is not a status change: " + d.order;
  return {};
}

std::vector<std::string> Breaches(const DocumentSeen& d, const FedDocumentReport& fed,
                                  const DeliveryExpected& expected) {
  std::vector<std::string> out;
  // Every event number from QV6_EVENT_MICR through QV6_EVENT_MICR_SAMPLES that came more than once
  // is one breach.
  if (expected.statusEvent && d.count[QV6_EVENT_STATUS] == 0) out.push_back("no event 2");
  for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_MICR_SAMPLES; ++e) {
    if (d.count[static_cast<size_t>(e)] > 1)
      out.push_back("event " + std::to_string(e) + " " + std::to_string(d.count[static_cast<size_t>(e)]) +
                    " times");
  }
  // The order is held to the contract only for hosts expected to get status events.
  if (const std::string order = OrderBreach(d); expected.statusEvent && !order.empty()) out.push_back(order);
  // Once a status change showed the error bit, missing or mismatched pieces are not breaches.
  if (d.errorSeen) return out;
  const char* const kPieces[] = {"code line", "front", "rear"};
  const bool wanted[] = {expected.codeLine, expected.front, expected.rear};
  // Indexes kPieces and wanted by e - QV6_EVENT_MICR, so this relies on the code line, front and
  // rear events having consecutive numbers in that order.
  for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_REAR_IMAGE; ++e) {
    if (wanted[e - QV6_EVENT_MICR] && d.count[static_cast<size_t>(e)] == 0) {
      out.push_back(std::string("no ") + kPieces[e - QV6_EVENT_MICR] + " and no error" +
                    (d.disconnected ? " (in flight when the link went)" : ""));
    }
  }
  // The code line is judged only when its event came; a missing one was reported above if wanted.
  if (d.count[QV6_EVENT_MICR] > 0) {
    if (d.nullCodeLine) {
      out.push_back("a null code line and no error");
    } else if (d.codeLine != fed.codeLine) {
      out.push_back("code line \"" + d.codeLine + "\" not its own and no error");
    }
  }
  if (d.count[QV6_EVENT_FRONT_IMAGE] > 0) ImageBreach("front", d.front, fed.front, out);
  if (d.count[QV6_EVENT_REAR_IMAGE] > 0) ImageBreach("rear", d.rear, fed.rear, out);
  return out;
}

std::string EventsOf(const DocumentSeen& d) {
  std::ostringstream s;
  s << "events " << (d.order.empty() ? "none" : d.order);
  // The status and error words are printed in hex.
  s << std::hex << " status " << d.status << " errors " << d.errors
    << (d.disconnected ? " disconnected" : "");
  return s.str();
}

}  // namespace sim::testing
