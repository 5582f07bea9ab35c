// The explorer host's record keeper: every thread of the host (its own, the event functions on the
// library's polling thread, its message thread) tells it what it did and saw, and it puts each event,
// piece and status read down to a fed document (DocumentCursor), keeps the connections' lives, and notes
// as they happen the breaches only the moment shows (an event after a close returned).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "explorer/document_cursor.h"
#include "explorer/journal.h"
#include "sim/simulator.h"

namespace sim::testing::explorer {

class Recorder {
 public:
  // How many documents the scanner has fed so far (the simulator's count; a test gives its own).
  using FedCount = std::function<size_t()>;
  explicit Recorder(const SimulatedScanner& scanner);
  explicit Recorder(FedCount fedCount);

  int64_t Now() const;
  size_t Fed() const { return fedCount_(); }

  // A call about to be made: its record with the fed count and the connection now; End completes it.
  // What is fed while an early scan's call is under way is that early scan's: marked so as it is first
  // seen, before any thread puts an event, piece or status read down to a document with it counted.
  CallRecord Begin(Call call, From from, int step);
  void End(CallRecord record, int result);

  void Opened(int mode);
  // The host's close returned: nothing of the connection may come after it.
  void Closed();
  // The connection lost its scanner (event 1; a host without events found it gone).
  void LinkLost();
  void Unplugged();

  bool Open() const;
  int Mode() const;

  // An event as its function got it (the pieces copied now: their pointers live only during the call).
  // Event 2 comes with the status words the function read inside it, if it read them.
  void Event(int event, intptr_t value, std::optional<std::pair<uint32_t, uint32_t>> status);
  // A status read outside an event function: the words a host sees (its error, without events its pieces).
  // `fedAtStart`: the fed count as the read's call began (CallRecord::fedBefore), when known.
  void Status(uint32_t status, uint32_t errors, std::optional<size_t> fedAtStart = std::nullopt);
  // A getter's answer: a piece without events; for a host with events only the call counts.
  void Piece(int event, const void* piece);
  // The document in hand and the pieces a status read showed ready of it, then or since.
  struct ShownInHand {
    std::optional<size_t> document;
    uint32_t pieces = 0;
  };
  ShownInHand ShownBefore();
  // Right after a getter answered NULL the host read the status words: `status` shows the piece ready.
  // `before`: what the status showed before the getter was asked. A piece not shown ready then may have
  // come while the getter read the status (the document was still passing): its NULL owes nothing.
  void NullPieceThenStatus(int event, const ShownInHand& before, uint32_t status);
  // The pieces (QV6_STATUS_*_READY bits) of the document in hand a host without events holds already.
  uint32_t TakenOfCurrent();
  // The pieces a status read showed ready for the document in hand, then or since.
  uint32_t ShownOfCurrent();
  // The host's last round fetched the document in hand.
  void Drained();

  void Breach(const std::string& what);
  void Note(const std::string& what);
  void ProgramEnded();
  void Settled();
  // An enable answered 1 still owes its work: nothing was fed, nor failed where the host saw it, nor did
  // the host call it off since.
  bool Owed() const;

  Journal Take();

 private:
  void ObserveFeeds();  // with the lock held
  std::optional<size_t> DocumentOf(DocumentCursor::Rank rank,
                                   DocumentCursor::Order order = DocumentCursor::kEventOrder);
  bool OfThisConnection(size_t document) const;
  void ErrorRead(size_t document, uint32_t status, uint32_t errors);
  std::optional<size_t> StillShowing(std::optional<size_t> fedAtStart, uint32_t errors) const;
  DocumentSeen& Seen(size_t n);
  bool SamePiece(const DocumentSeen& d, int event, const void* piece) const;
  std::string At() const;  // "at 1234 ms"

  const FedCount fedCount_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  Journal journal_;
  DocumentCursor cursor_;
  bool open_ = false;
  int mode_ = 0;
  size_t fedAtOpen_ = 0;
  std::optional<int64_t> owedSince_;
  int earlyScans_ = 0;  // early scans' calls under way (Begin to End)
};

}  // namespace sim::testing::explorer
