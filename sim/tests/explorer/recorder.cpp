#include "explorer/recorder.h"

#include <utility>

#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

char MarkOf(int event) {
  return static_cast<char>('0' + event);
}

uint32_t ReadyBitOf(int event) {
  switch (event) {
    case QV6_EVENT_MICR:
      return QV6_STATUS_MICR_READY;
    case QV6_EVENT_FRONT_IMAGE:
      return QV6_STATUS_FRONT_READY;
    case QV6_EVENT_REAR_IMAGE:
      return QV6_STATUS_REAR_READY;
    default:
      return 0;
  }
}

}  // namespace

Recorder::Recorder(const SimulatedScanner& scanner)
    : Recorder(FedCount([&scanner] { return scanner.FedCount(); })) {}

Recorder::Recorder(FedCount fedCount) : fedCount_(std::move(fedCount)) {}

int64_t Recorder::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
      .count();
}

std::string Recorder::At() const {
  return "at " + std::to_string(Now()) + " ms";
}

DocumentSeen& Recorder::Seen(size_t n) {
  if (journal_.seen.size() <= n) journal_.seen.resize(n + 1);
  return journal_.seen[n];
}

void Recorder::ObserveFeeds() {
  const size_t fed = Fed();
  while (journal_.facts.size() < fed) {
    const size_t n = journal_.facts.size();
    DocumentFacts f;
    f.fedMs = Now();
    f.connection = open_ ? static_cast<int>(journal_.connections.size()) : 0;
    f.mode = mode_;
    // After the last connection ended and before the next came up no call of the host feeds: what the
    // scanner took in then is no connection's.
    f.betweenConnections =
        !open_ || (!journal_.connections.empty() && journal_.connections.back().endMs.has_value());
    if (f.betweenConnections) cursor_.FedBetweenConnections(n);
    // The library feeds an early scan's document inside its call: another thread may see the fed count
    // grow before the call returns, and must not take that document for the one in hand.
    f.early = earlyScans_ > 0;
    if (f.early) cursor_.EarlyFed(n);
    journal_.facts.push_back(f);
    Seen(n);
    owedSince_.reset();
  }
}

CallRecord Recorder::Begin(Call call, From from, int step) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  CallRecord r;
  r.call = call;
  r.from = from;
  r.step = step;
  r.startMs = Now();
  r.fedBefore = journal_.facts.size();
  r.connection = open_ ? static_cast<int>(journal_.connections.size()) : 0;
  r.mode = mode_;
  if (call == Call::kEarlyScan) ++earlyScans_;
  return r;
}

void Recorder::End(CallRecord record, int result) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  if (record.call == Call::kEarlyScan) --earlyScans_;
  record.fedAfter = journal_.facts.size();
  record.endMs = Now();
  record.result = result;
  journal_.calls.push_back(record);
  const bool feeding =
      record.call == Call::kEnable || record.call == Call::kPartialEnable || record.call == Call::kEarlyScan;
  const bool callsOff = record.call == Call::kDisable || record.call == Call::kClearErrors ||
                        record.call == Call::kClose || record.call == Call::kUnplug ||
                        (feeding && result != 1);
  if (feeding && result == 1 && record.fedAfter == record.fedBefore) owedSince_ = record.startMs;
  // Without events, an enable that took a document an early scan fed in hand did its work.
  if (mode_ == 0 && open_ && (record.call == Call::kEnable || record.call == Call::kPartialEnable) &&
      result == 1 && record.fedAfter == record.fedBefore && cursor_.EnabledWithoutFeed(record.fedAfter))
    owedSince_.reset();
  if (callsOff) owedSince_.reset();
}

bool Recorder::Owed() const {
  std::lock_guard lock(mutex_);
  return owedSince_.has_value();
}

void Recorder::Opened(int mode) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  journal_.connections.push_back({mode, Now(), std::nullopt, false, 0});
  open_ = true;
  mode_ = mode;
  fedAtOpen_ = journal_.facts.size();
  cursor_.NewConnection(journal_.facts.size());
}

void Recorder::Closed() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  if (!journal_.connections.empty() && !journal_.connections.back().endMs) {
    journal_.connections.back().endMs = Now();
    journal_.connections.back().closed = true;
    journal_.connections.back().fedAtEnd = Fed();
  }
  open_ = false;
}

void Recorder::LinkLost() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  owedSince_.reset();
  if (!journal_.connections.empty() && !journal_.connections.back().endMs) {
    journal_.connections.back().endMs = Now();
    journal_.connections.back().fedAtEnd = Fed();
  }
}

void Recorder::Unplugged() {
  std::lock_guard lock(mutex_);
  journal_.unplugs.push_back(Now());
}

bool Recorder::Open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

int Recorder::Mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

// What a host without events sees of a document (its ready bits, its getters) counts only on the connection
// that fed it: a new connection sets the last one's document aside.
bool Recorder::OfThisConnection(size_t n) const {
  return open_ && journal_.facts[n].connection == static_cast<int>(journal_.connections.size());
}

// With the documents seen fed so far (ObserveFeeds), not the scanner's count now: one fed since is not yet
// marked for what fed it.
std::optional<size_t> Recorder::DocumentOf(DocumentCursor::Rank rank, DocumentCursor::Order order) {
  return cursor_.Of(journal_.facts.size(), rank, journal_.seen, order);
}

void Recorder::ErrorRead(size_t n, uint32_t status, uint32_t errors) {
  DocumentSeen& d = Seen(n);
  if (!d.errorSeen) {
    d.status = status;
    d.errors = errors;
  }
  d.errorSeen = true;
  owedSince_.reset();
  if (journal_.facts[n].takenMs < 0) journal_.facts[n].takenMs = Now();
  journal_.errors.push_back({Now(), n, status, errors, static_cast<int>(journal_.connections.size()),
                             journal_.facts.size() == fedAtOpen_});
}

void Recorder::Event(int event, intptr_t value, std::optional<std::pair<uint32_t, uint32_t>> status) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  if (!open_) {
    journal_.breaches.push_back("event " + std::to_string(event) +
                                " came after the connection's close returned (" + At() + ")");
    return;
  }
  journal_.events.push_back({Now(), event, std::nullopt});
  if (event == QV6_EVENT_DISCONNECTED) {
    owedSince_.reset();
    if (!journal_.connections.empty() && !journal_.connections.back().endMs) {
      journal_.connections.back().endMs = Now();
      journal_.connections.back().fedAtEnd = Fed();
    }
    return;
  }
  if (event == QV6_EVENT_CONNECTED) {
    // The link came back: a new connection in all but its index.
    if (!journal_.connections.empty() && journal_.connections.back().endMs) {
      journal_.connections.push_back({mode_, Now(), std::nullopt, false, 0});
      fedAtOpen_ = journal_.facts.size();
      cursor_.NewConnection(journal_.facts.size());
    }
    return;
  }
  const std::optional<size_t> n = DocumentOf(DocumentCursor::RankOf(event));
  if (!n) return;
  journal_.events.back().document = n;
  DocumentSeen& d = Seen(*n);
  DocumentFacts& f = journal_.facts[*n];
  // A document that waited (fed by an early scan) comes in hand: what an enable owed.
  if (f.firstEventMs < 0 && owedSince_ && f.fedMs < *owedSince_) owedSince_.reset();
  if (f.firstEventMs < 0) f.firstEventMs = Now();
  ++d.count[static_cast<size_t>(event)];
  char mark = MarkOf(event);
  switch (event) {
    case QV6_EVENT_STATUS:
      if (status && (status->first & QV6_STATUS_ERROR) != 0) {
        ErrorRead(*n, status->first, status->second);
        mark = 'E';
      } else if (status && !d.errorSeen) {
        d.status = status->first;
        d.errors = status->second;
      }
      break;
    case QV6_EVENT_MICR:
      d.nullCodeLine = value == 0;
      d.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
      break;
    case QV6_EVENT_FRONT_IMAGE:
      d.front = ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    case QV6_EVENT_REAR_IMAGE:
      d.rear = ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    default:
      break;
  }
  if (event != QV6_EVENT_STATUS && f.takenMs < 0) f.takenMs = Now();
  d.order += mark;
}

void Recorder::Status(uint32_t status, uint32_t errors, std::optional<size_t> fedAtStart) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  const std::optional<size_t> n = DocumentOf(DocumentCursor::kStatus);
  if (!n) return;
  if (mode_ == 0 && (status & kPieceReadyBits) != 0 && OfThisConnection(*n)) {
    journal_.facts[*n].shownOrAsked = true;
    journal_.facts[*n].shown |= status & kPieceReadyBits;
  }
  if ((status & QV6_STATUS_ERROR) != 0)
    ErrorRead(StillShowing(fedAtStart, errors).value_or(*n), status, errors);
}

// A read whose call a feed came inside may have read the words before it: the same error the document then
// newest showed is that one's still (the lost document's report until the feeding enable ends it), not the
// document fed meanwhile.
std::optional<size_t> Recorder::StillShowing(std::optional<size_t> fedAtStart, uint32_t errors) const {
  if (!fedAtStart || *fedAtStart == 0 || *fedAtStart >= journal_.facts.size()) return std::nullopt;
  const size_t before = *fedAtStart - 1;
  const DocumentSeen& d = journal_.seen[before];
  if (!d.errorSeen || d.errors != errors) return std::nullopt;
  return before;
}

// The same piece as the document in hand holds: a host without events that asks again gets it again.
bool Recorder::SamePiece(const DocumentSeen& d, int event, const void* piece) const {
  if (d.count[static_cast<size_t>(event)] == 0) return false;
  if (event == QV6_EVENT_MICR) return d.codeLine == static_cast<const char*>(piece);
  const HostImage image = ReadHostImage(piece);
  const HostImage& held = event == QV6_EVENT_FRONT_IMAGE ? d.front : d.rear;
  return image.width == held.width && image.height == held.height && image.pixels == held.pixels;
}

void Recorder::Piece(int event, const void* piece) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  if (mode_ != 0) return;
  const std::optional<size_t> inHand = DocumentOf(DocumentCursor::kStatus);
  if (inHand && OfThisConnection(*inHand)) journal_.facts[*inHand].shownOrAsked = true;
  if (piece == nullptr || (inHand && SamePiece(Seen(*inHand), event, piece))) return;
  // The getters serve the document in hand until the next enable takes one an early scan fed in hand, in
  // whatever order the host asks them: a code line after the front is still that document's.
  const std::optional<size_t> n = DocumentOf(DocumentCursor::RankOf(event), DocumentCursor::kAnyOrder);
  if (!n) return;
  DocumentSeen& d = Seen(*n);
  DocumentFacts& f = journal_.facts[*n];
  ++d.count[static_cast<size_t>(event)];
  d.order += MarkOf(event);
  if (event == QV6_EVENT_MICR) {
    d.codeLine = static_cast<const char*>(piece);
  } else if (event == QV6_EVENT_FRONT_IMAGE) {
    d.front = ReadHostImage(piece);
  } else {
    d.rear = ReadHostImage(piece);
  }
  if (f.firstEventMs < 0) f.firstEventMs = Now();
  if (f.takenMs < 0) f.takenMs = Now();
}

uint32_t Recorder::TakenOfCurrent() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  const std::optional<size_t> n = DocumentOf(DocumentCursor::kStatus);
  if (!n) return 0;
  const DocumentSeen& d = Seen(*n);
  uint32_t taken = 0;
  for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_REAR_IMAGE; ++e) {
    if (d.count[static_cast<size_t>(e)] > 0) taken |= ReadyBitOf(e);
  }
  return taken;
}

uint32_t Recorder::ShownOfCurrent() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  const std::optional<size_t> n = DocumentOf(DocumentCursor::kStatus);
  return n && OfThisConnection(*n) ? journal_.facts[*n].shown : 0;
}

Recorder::ShownInHand Recorder::ShownBefore() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  const std::optional<size_t> n = DocumentOf(DocumentCursor::kStatus);
  if (!n || !OfThisConnection(*n)) return {};
  return {n, journal_.facts[*n].shown};
}

void Recorder::NullPieceThenStatus(int event, const ShownInHand& before, uint32_t status) {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  const uint32_t bit = ReadyBitOf(event);
  if (mode_ != 0 || (status & QV6_STATUS_ERROR) != 0 || (status & bit) == 0) return;
  const std::optional<size_t> n = DocumentOf(DocumentCursor::kStatus);
  if (n && OfThisConnection(*n) && n == before.document && (before.pieces & bit) != 0)
    journal_.facts[*n].owed |= bit;
}

void Recorder::Drained() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  if (const std::optional<size_t> n = DocumentOf(DocumentCursor::kStatus); n && OfThisConnection(*n))
    journal_.facts[*n].drained = true;
}

void Recorder::Breach(const std::string& what) {
  std::lock_guard lock(mutex_);
  journal_.breaches.push_back(what + " (" + At() + ")");
}

void Recorder::Note(const std::string& what) {
  std::lock_guard lock(mutex_);
  journal_.notes.push_back(what + " (" + At() + ")");
}

void Recorder::ProgramEnded() {
  std::lock_guard lock(mutex_);
  journal_.programEndMs = Now();
}

void Recorder::Settled() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  journal_.settledMs = Now();
  journal_.fedAtSettle = Fed();
}

Journal Recorder::Take() {
  std::lock_guard lock(mutex_);
  ObserveFeeds();
  journal_.fedAtEnd = Fed();
  journal_.seen.resize(journal_.facts.size());
  return std::move(journal_);
}

}  // namespace sim::testing::explorer
