#include "explorer/document_cursor.h"

#include <algorithm>

#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

constexpr int kEventOfRank[] = {QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE,
                                QV6_EVENT_REAR_IMAGE};

// Whether the document had a piece of `rank`, or in its events' order a later one: one more of it is the
// next document's.
bool HadFrom(const DocumentSeen& d, int rank, DocumentCursor::Order order) {
  const int last = order == DocumentCursor::kEventOrder ? DocumentCursor::kRear : rank;
  for (int r = rank; r <= last; ++r) {
    if (d.count[static_cast<size_t>(kEventOfRank[r])] > 0) return true;
  }
  return false;
}

}  // namespace

DocumentCursor::Rank DocumentCursor::RankOf(int event) {
  switch (event) {
    case QV6_EVENT_MICR_SAMPLES:
      return kSamples;
    case QV6_EVENT_MICR:
      return kCodeLine;
    case QV6_EVENT_FRONT_IMAGE:
      return kFront;
    case QV6_EVENT_REAR_IMAGE:
      return kRear;
    default:
      return kStatus;
  }
}

void DocumentCursor::NewConnection(size_t fed) {
  if (const std::optional<size_t> last = LastOfAConnection(fed)) current_ = last;
  firstOfConnection_ = fed;
}

void DocumentCursor::EarlyFed(size_t document) {
  if (early_.size() <= document) early_.resize(document + 1);
  early_[document] = true;
}

void DocumentCursor::FedBetweenConnections(size_t document) {
  if (between_.size() <= document) between_.resize(document + 1);
  between_[document] = true;
}

std::optional<size_t> DocumentCursor::LastNormal(size_t fed) const {
  for (size_t n = fed; n-- > 0;) {
    if (!Early(n) && !Between(n)) return n;
  }
  return std::nullopt;
}

// The first document from `from` that a connection fed.
std::optional<size_t> DocumentCursor::NextOfAConnection(size_t from, size_t fed) const {
  for (size_t n = from; n < fed; ++n) {
    if (!Between(n)) return n;
  }
  return std::nullopt;
}

// The newest document a connection fed (an early scan's included): the one a lost document's report is
// about.
std::optional<size_t> DocumentCursor::LastOfAConnection(size_t fed) const {
  for (size_t n = fed; n-- > 0;) {
    if (!Between(n)) return n;
  }
  return std::nullopt;
}

std::optional<size_t> DocumentCursor::Of(size_t fed, Rank rank, const std::vector<DocumentSeen>& seen,
                                         Order order) {
  if (fed == 0) return std::nullopt;
  // A feed that was not early came once the documents before it were done.
  if (const std::optional<size_t> normal = LastNormal(fed); normal && (!current_ || *normal > *current_))
    current_ = normal;
  // Only early feeds so far: the first of them (none while only documents no connection fed came).
  if (!current_) current_ = NextOfAConnection(0, fed);
  if (!current_) return std::nullopt;
  // A connection delivers only documents it fed itself: a piece is never the last connection's document.
  if (rank != kStatus && *current_ < firstOfConnection_ && firstOfConnection_ < fed)
    current_ = NextOfAConnection(firstOfConnection_, fed).value_or(*current_);
  // With events, a document's error ends its events: what comes next is the next one's. The getters of a
  // host without events hand over what there is of the document in hand, its error read or not, until the
  // host's enable takes the one fed ahead in hand (EnabledWithoutFeed).
  if (rank != kStatus && *current_ + 1 < fed && *current_ < seen.size()) {
    const DocumentSeen& d = seen[*current_];
    if (HadFrom(d, rank, order) || (order == kEventOrder && d.errorSeen))
      current_ = NextOfAConnection(*current_ + 1, fed).value_or(*current_);
  }
  return current_;
}

bool DocumentCursor::EnabledWithoutFeed(size_t fed) {
  if (fed == 0) return false;
  if (const std::optional<size_t> normal = LastNormal(fed); normal && (!current_ || *normal > *current_))
    current_ = normal;
  // Only early feeds so far: the first of them is in hand already (see Of).
  if (!current_) return false;
  for (size_t n = std::max(*current_ + 1, firstOfConnection_); n < fed; ++n) {
    if (Early(n)) {
      current_ = n;
      return true;
    }
  }
  return false;
}

}  // namespace sim::testing::explorer
