// Which fed document an event, a getter's piece or a status read is about, told as a host that counts its
// documents tells it, with the simulator's fed count to keep it honest: the document the scanner fed last,
// but for a document fed by an early scan, which is not in hand until the one before it is done (a piece
// that one already had comes again, or, with events, its error ended it) or, without events, the host's
// next enable took it in hand. A new connection's status (a lost document's report first) is about the newest
// a connection fed; its pieces are of the documents it fed itself. A document fed while no connection was up
// (a first-series connection's feeder pulse as it comes up, whose stop the driver lost) is no connection's:
// the connection sets it aside, and nothing is put down to it.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "delivery_check.h"

namespace sim::testing::explorer {

class DocumentCursor {
 public:
  // The piece an event or getter brings, by its place in a document's order; kStatus for a status change.
  enum Rank { kStatus = -1, kSamples = 0, kCodeLine = 1, kFront = 2, kRear = 3 };
  static Rank RankOf(int event);

  void NewConnection(size_t fed);
  void EarlyFed(size_t document);
  bool Early(size_t document) const { return document < early_.size() && early_[document]; }
  void FedBetweenConnections(size_t document);
  bool Between(size_t document) const { return document < between_.size() && between_[document]; }
  // How the pieces come: a document's events in its order (samples, code line, front, rear), so that a
  // piece the document in hand had passed already is the next document's; a host without events asks the
  // getters in any order (the code line after the front, say), so only a piece of the same kind is.
  enum Order { kEventOrder, kAnyOrder };
  // The document (none before the first feed) with `fed` documents fed.
  std::optional<size_t> Of(size_t fed, Rank rank, const std::vector<DocumentSeen>& seen,
                           Order order = kEventOrder);
  // A host without events enabled and nothing was fed: the next enable after an early scan takes the
  // document it fed in hand, and the getters hand over that one's pieces from then on. True when one was
  // waiting (else nothing changes).
  bool EnabledWithoutFeed(size_t fed);

 private:
  std::optional<size_t> LastNormal(size_t fed) const;
  std::optional<size_t> LastOfAConnection(size_t fed) const;
  std::optional<size_t> NextOfAConnection(size_t from, size_t fed) const;

  std::optional<size_t> current_;
  size_t firstOfConnection_ = 0;  // the first document the connection in use feeds
  std::vector<bool> early_;
  std::vector<bool> between_;  // fed while no connection was up (FedBetweenConnections)
};

}  // namespace sim::testing::explorer
