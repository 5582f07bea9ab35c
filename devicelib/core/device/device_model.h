// DeviceModel: the operations a connection asks of its connected scanner model.
//
// Each device series implements this interface in its template class; models derive from the template.
// Operations every series has are pure. Operations some series lack have a default that answers the
// fixed value of "no such operation" (1, or -1 for the franker), so a series overrides only what it has.
// Models return 1 for success and 0 for failure and throw nothing across this interface. Text and
// buffer arguments come from the caller as given: texts may be NULL, and a (buffer, length) pair has
// been checked to be usable (length not negative, buffer present when length is not 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/event_table.h"
#include "device/held_enable.h"

namespace qv6 {

class FirmwareUpdateView;

// Result of an operation the connected series does not have.
inline constexpr int kNoSuchOperation = 1;
// Result of Frank when no franker is there.
inline constexpr int kNoFranker = -1;

// What a freshly detected model starts up with. The later series take the firmware file name read from
// the descriptor INI and three texts of the identity block; the first series has no firmware file
// (firmwareFile is nullptr) and reads its mechanical sections instead.
struct ModelStartUp {
  const char* firmwareFile = nullptr;
  const char* state = "";                      // field 7 of the identity
  const char* version = "";                    // field 3
  const char* manufacturer = "";               // field 0
  FirmwareUpdateView* firmwareView = nullptr;  // the connection's diagnostics dialog
};

// The eight arguments of ReadNewImage, in their order: one side's image once more, from the last raw
// lines, with new values.
struct NewImageRequest {
  int side = 0;        // 0 the front, any other value the rear
  int greyCode = 0;    // the grey-level code
  int threshold = 0;   // the black-and-white threshold
  int resolution = 0;  // dots per inch
  int a4 = 0;          // not used
  int a5 = 0;          // not used
  int bottom = 0;      // the window across the transport, tenths of a millimetre
  int top = 0;

  bool Rear() const { return side != 0; }
};

class DeviceModel {
 public:
  // What the series' scanner does with a fault it still shows when a feed goes out: the enable fails on it
  // until the host clears it (the later series), or the scanner feeds and keeps the fault bits across the
  // feed (the QV62x).
  enum class FaultAtFeed { kRefused, kKept };

  // `calls`: what a second call held within one document does on this series.
  explicit DeviceModel(HeldEnable::Calls calls = HeldEnable::Calls::kLastWins,
                       FaultAtFeed faultAtFeed = FaultAtFeed::kRefused)
      : hold_(calls), faultAtFeed_(faultAtFeed) {}
  virtual ~DeviceModel() = default;
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // ---- Operations of every series ----
  virtual int GetStatus(int* status, int* errors) = 0;
  virtual int InitDeviceFromFile(const char* file, const char* section) = 0;
  virtual int SetMechConfig(const char* file, int flag) = 0;
  virtual int GetMechConfig(const char* file, int flag) = 0;
  virtual int GetCfgData(int type, void* buffer, int length) = 0;
  virtual int SetCfgData(int type, const void* data, int length) = 0;
  virtual int ReadNewImage(const NewImageRequest& request) = 0;
  virtual const char* GetMicrCodelinePtr() = 0;
  virtual void* GetFrontImageDIBPtr() = 0;
  virtual void* GetRearImageDIBPtr() = 0;
  virtual int EnableScan(int on) = 0;
  // Only the eject of a series that uses it looks at value.
  virtual int EjectDocument(int value) = 0;
  virtual int ClearPowerOnFlag() = 0;
  virtual int ClearErrors() = 0;
  virtual int Rs232Tx(const void* data, int length) = 0;
  // count: the buffer's capacity on entry, the bytes received on return (never above the capacity).
  virtual int Rs232Rx(void* buffer, int* count) = 0;
  // 1-bit endorsement image of width x rows; the series takes one of the two print positions.
  virtual int SetBmpToPrint(const void* bits, int width, int rows, int position1, int position2,
                            int flags) = 0;
  virtual int StringToPrint(const char* text, int length, int position1, int position2, int flags) = 0;
  // Copies the scanner's identity block (at most size bytes) into buffer.
  virtual int ReadIdentity(uint8_t* buffer, size_t size) = 0;
  // The poll tick: link check first, status poll second; a zero result of either disconnects.
  virtual int LinkCheck() = 0;
  virtual int PollStatus() = 0;

  // ---- Operations some series lack ----
  // Series without a partial scan enable the whole scan and drop value.
  virtual int EnablePartialScan(int on, int /*value*/) { return EnableScan(on); }
  virtual int EnableEarlyScan() { return kNoSuchOperation; }
  // Whether EnableEarlyScan feeds a document on this series (else it does nothing).
  virtual bool EarlyScanFeeds() const { return false; }
  virtual int SetDestinationPocket(int /*pocket*/) { return kNoSuchOperation; }
  virtual int SelfCalib(int /*value*/) { return kNoSuchOperation; }
  // *mode is already 0 when this is called.
  virtual int GetOperatingMode(int* /*mode*/) { return kNoSuchOperation; }
  virtual int MaintenanceMode(int /*value*/) { return kNoSuchOperation; }
  virtual int SetConfig_MicrGain(int /*a*/, int /*b*/) { return kNoSuchOperation; }
  virtual int SetConfig_MicrAgc(int /*a*/, int /*b*/) { return kNoSuchOperation; }
  virtual int SetConfig_ScanMode(int /*mode*/) { return kNoSuchOperation; }
  virtual int Frank(int /*value*/) { return kNoFranker; }
  // Brings the scanner up right after detection (firmware and configuration); non-zero when it is ready.
  // A model with nothing to bring up is ready at once.
  virtual int StartUp(const ModelStartUp& /*start*/) { return 1; }
  // Told the connection's event mode when the connection hands its event table over.
  virtual int SetEventMode(int /*mode*/) { return 1; }
  // The connection is closing (possibly from inside one of this model's callbacks): nothing the host asked
  // for, inside a document's events or a lost document's report, is carried out after it.
  void Closing() {
    hold_.Reset();
    keptFault_.reset();
    fetchFailure_ = FetchFailure::kNone;
    Closed();
  }
  // What a model does more as its connection closes.
  virtual void Closed() {}

  // Whether the host's scan configuration (InitDeviceFromFile) reached this connection's scanner: until
  // it has, an enable cannot feed.
  virtual bool Configured() const = 0;
  // Whether the scanner showed, when this connection started, data of a document fed under an earlier
  // connection (the one the feed numbered `sequence`, or the one document it holds: -1); this connection
  // sets such data aside.
  virtual bool HeldEarlierDocument(int sequence) const = 0;

  // A document this connection fed whose last event 2 has not gone out: `seen` once any of it was
  // fetched, or once a call found it inside the scanner (the scanner took it in; it may hold none of it
  // any more when the next connection starts: a first-series connection's feeder pulse drops it). The
  // feed's sequence number where the series numbers its feeds, else -1. A document that ended with an
  // error the host has not read yet (the link went before its status read) counts as open and seen: its
  // error would otherwise be lost with the link.
  struct FedDocument {
    bool open = false;
    bool seen = false;
    int sequence = -1;
  };
  // A document an early scan fed ahead of the one in hand is in flight as well: it goes to the report when
  // the one in hand does not (ended, or nothing of it fetched).
  FedDocument DocumentInFlight() const {
    FedDocument inHand = unreadError_ ? FedDocument{true, true, endedSequence_} : inFlight_;
    if (!unreadError_) inHand.seen = inHand.seen || (inHand.open && hold_.FedDocumentFoundInside());
    if (inHand.open && inHand.seen) return inHand;
    return ahead_.open ? ahead_ : inHand;
  }
  // The host read the status words (`status` as it got them): an error a document ended with has reached
  // it, and an error shown while the last feed's document is open is one the host knows of (see
  // EndDocumentWhoseErrorWasRead). A read alone ends no document: a host may read the words from any
  // thread (a status display), and an enable after it would feed over the document before its last
  // event 2 came.
  // An error that showed already when the document's feed went out, and has not gone from the words the
  // host read since, is an earlier document's: reading it tells nothing of this one.
  // For a host without events (`polling`) the status words are what an event 2 is to the others: a read
  // that shows the last feed's document's own error ends it (the host has the error), and so does one made
  // once its data all came in and every piece whose ready bit shows was handed over (the host has it
  // whole). Until then the document is in flight, and a link that goes takes it to the next connection's
  // report.
  void NoteStatusRead(uint32_t status, bool polling = false) {
    unreadError_ = false;
    // A fetch that failed ends the document with its fault once the host read it (see NoteFetchFailed),
    // whatever error showed at its feed.
    if (fetchFailure_ == FetchFailure::kUnread && (status & QV6_STATUS_ERROR) != 0) {
      fetchFailure_ = FetchFailure::kRead;
      untaken_ = false;
      NoteDocumentEnded(true);
      unreadError_ = false;
    }
    const bool ownError = (status & QV6_STATUS_ERROR) != 0 && !errorAtFeed_;
    if ((status & QV6_STATUS_ERROR) == 0) {
      errorAtFeed_ = false;
    } else {
      if (inFlight_.open && !errorAtFeed_) errorReadOnOpen_ = true;
      // The host read the error its document ended with (not an earlier one): it has that document.
      if (!errorAtFeed_) untaken_ = false;
    }
    if (!polling || !inFlight_.open) return;
    // Its data shown ready, the scanner took the document in: should the link go now, it is lost, whether or
    // not the next connection still finds it (a feed command drops it).
    if ((status & kReadyBits) != 0) inFlight_.seen = true;
    shownPieces_ |= status & kReadyBits;
    if (ownError) {
      NoteDocumentEnded(true);
      unreadError_ = false;
    } else if (dataIn_ && (status & kReadyBits & ~takenPieces_) == 0) {
      NoteDocumentEnded(false);
    }
  }

  // The host's status read (QV6GetStatus): the series' words, then what the host reads of them
  // (HostReadsStatus); 0, with the words the series left, when the status could not be read. A reply is
  // checked by its framing only, so one garbled inside may show a fault the scanner never had. A host with
  // events that reads it while a document fed on this connection has not ended (the one in hand, or one fed
  // ahead) takes the document for ended with that error at its event 2, and its pieces that still come for
  // the next document's; kept, the fault would end the document too. Such a fault stands only when the next
  // read shows one too (or cannot be read); otherwise the host gets that read.
  int ReadStatusForHost(bool events, uint32_t* status, uint32_t* errors) {
    int words = 0;
    int errorWords = 0;
    const int read = GetStatus(&words, &errorWords);
    const bool fault = (static_cast<uint32_t>(words) & QV6_STATUS_ERROR) != 0;
    if (read && fault && events && !hold_.DocumentOpen() && !keptFault_ && FedDataDeliverable()) {
      int again = 0;
      int againErrors = 0;
      if (GetStatus(&again, &againErrors) && (static_cast<uint32_t>(again) & QV6_STATUS_ERROR) == 0) {
        words = again;
        errorWords = againErrors;
      }
    }
    *status = static_cast<uint32_t>(words);
    *errors = static_cast<uint32_t>(errorWords);
    if (!read) return 0;
    HostReadsStatus(events, status, errors);
    return 1;
  }
  // The host reads the status words the series composed (`events`: a host with events). A fault they show
  // for the last feed's document is kept until that document's event 2 has shown it: a stop clears the
  // scanner's fault bits on several series (a disable or a clear made before that event 2), and the
  // document would end with no error to show. The kept fault is added to the words the host gets, then
  // stays until the next feed or the host's next enable, disable or clear. A host without events has no
  // event 2 to show it: it reads the fault as it shows.
  // A fetch that failed for a host without events shows as the error bit with QV6_ERRORS_DEVICE.
  // While the document stays open across ticks (its samples in, its images still to come) a host with
  // events gets its error (a piece lost, the samples say) at the document's last event 2: shown at a status
  // change in between, that event 2 would be taken for the document's end, and the images after it for the
  // next document's. A fault the scanner shows meanwhile is not kept: nothing stops the scanner while the
  // document is open (what the host asks waits for it), and the next tick ends the document with it.
  void HostReadsStatus(bool events, uint32_t* status, uint32_t* errors) {
    if (events && hold_.DocumentOpen()) {
      *status &= ~QV6_STATUS_ERROR;
      *errors = 0;
    }
    if (events) KeepFault(*status, *errors);
    AddKeptFault(status, errors);
    if (fetchFailure_ != FetchFailure::kNone) {
      *status |= QV6_STATUS_ERROR;
      *errors |= QV6_ERRORS_DEVICE;
    }
    NoteStatusRead(*status, !events);
  }
  // The host's next enable, disable or clear: a kept fault its event 2 has shown goes, and so does a failed
  // fetch a status read has shown (one none has shown stays for the host to read, as an event 2 would
  // show it before a clear held for its document is carried out).
  void ForgetShownFault() {
    if (keptFault_ && keptFault_->raised) keptFault_.reset();
    if (fetchFailure_ == FetchFailure::kRead) fetchFailure_ = FetchFailure::kNone;
  }
  // The host enables or disables: an error it read of the open document before is one it leaves to that
  // document's event 2 (a program done with the document clears before it enables again), so a clear it
  // makes later ends nothing (EndDocumentWhoseErrorWasRead).
  void NoteHostEnable() {
    ForgetShownFault();
    errorReadOnOpen_ = false;
  }
  // For a host without events: an enable (`call`) made after a fetch of the last feed's document failed
  // and before a status read showed it (NoteFetchFailed) is refused, logged: it would take the next
  // document in, and nothing would have told the host that this one went without a piece. True when
  // refused.
  bool RefuseOverFailedFetch(const char* call) const {
    if (fetchFailure_ != FetchFailure::kUnread) return false;
    LogRefusedOverFailedFetch(call);
    return true;
  }

  // The poll tick, after the series' own: calls that waited for the host's thread to handle the last
  // status change's message (event mode 2) are carried out once it did, and calls held past the bound
  // (HeldEnable::CheckBound) are decided again, carried out through this model's own calls, or fail; a
  // failure raises a status change.
  void FailOverdueHeldCalls() {
    if (hold_.StatusMessageHandled() &&
        !hold_.CarryOut([this](const HeldEnable::Request& call) { return RunHeldCall(call); })) {
      RaiseEvent(QV6_EVENT_STATUS, 0, "Status Chg\n");
      return;
    }
    switch (hold_.CheckBound()) {
      case HeldEnable::PastBound::kWithin:
        return;
      case HeldEnable::PastBound::kDecideAgain:
        if (hold_.DecideAgainAtBound([this](const HeldEnable::Request& call) { return RunHeldCall(call); }))
          return;
        break;
      case HeldEnable::PastBound::kFailed:
        break;
    }
    RaiseEvent(QV6_EVENT_STATUS, 0, "Status Chg\n");
  }

  // The connection's live event table; set when the model connects.
  void BindEvents(const EventTable* events) { events_ = events; }

  // The connection's held calls: the series hold what the host asks inside a document, the connection
  // what it asks inside a lost document's report, both here.
  HeldEnable& held() { return hold_; }
  const HeldEnable& held() const { return hold_; }

 protected:
  // Logs text at level 80, then delivers events 2 to 6 through the connection's table. The host's time in
  // the callback does not count toward the bound of the calls held (HeldEnable::Callback).
  void RaiseEvent(int event, intptr_t value, const char* text);
  // The series tell the document's way: a feed the scanner took (`errorShowing`: the scanner showed an
  // error of an earlier document as the feed went out), a first fetch of its data, its end (its last
  // event 2 went out, whole or with its error).
  void NoteFeed(int sequence = -1, bool errorShowing = false) {
    ForgetDocumentPieces();
    inFlight_ = {true, false, sequence};
    hold_.NewFeed();
    keptFault_.reset();
    unreadError_ = false;
    errorReadOnOpen_ = false;
    errorAtFeed_ = errorShowing;
    untaken_ = true;
    dataIn_ = false;
    takenPieces_ = 0;
    shownPieces_ = 0;
    fetchFailure_ = FetchFailure::kNone;
  }
  // The series drops what it holds of the last feed's document for the host: the pieces fetched (code
  // line, images) and what the getters and the status words show of them. Called only as the next feed
  // takes another document in (NoteFeed): a disable, a clear, or an enable that feeds nothing leaves the
  // document the scanner took still to deliver, so the pieces fetched from the scanner before it stay with
  // the host (the scanner no longer offers them; a host without events takes them through the getters
  // after its disable).
  virtual void ForgetDocumentPieces() {}
  // A first fetch of the document's data: the scanner took it in (NoteTakenIn), and it makes progress
  // (the bound of calls held for it counts only idle time).
  void NoteFetch() {
    NoteTakenIn();
    hold_.NoteProgress();
  }
  // A status read showed data of the last feed's document: the scanner took it in. Should the link go now,
  // it is lost even though nothing of it was fetched, whether or not the next connection still finds it
  // (a scanner that drops its data at a feed command loses it to the next connection's first feed).
  void NoteTakenIn() { inFlight_.seen = inFlight_.open; }
  // An early scan fed the next document while the one in hand may still be on its way (its events are
  // still to come, or its data still to fetch): that one stays the document in hand, and ends as it comes,
  // until the host's next enable takes the one fed ahead in hand (NoteFedAheadInHand).
  void NoteFeedAhead(int sequence) {
    ahead_ = {true, false, sequence};
    hold_.NoteFeedAheadWaiting(true);
  }
  // The host's enable takes the document fed ahead as the one in hand, feeding nothing: its way starts as a
  // feed's does.
  void NoteFedAheadInHand() {
    if (!ahead_.open) return;
    const int sequence = ahead_.sequence;
    ahead_ = {};
    hold_.NoteFeedAheadWaiting(false);
    NoteFeed(sequence);
  }
  // The feed ahead took no document in (a stop caught it first): nothing of it is in flight.
  void NoteFeedAheadWithdrawn() {
    ahead_ = {};
    hold_.NoteFeedAheadWaiting(false);
  }
  // The document of the feed numbered `sequence` is the one in hand and has not ended.
  bool InHand(int sequence) const { return inFlight_.open && inFlight_.sequence == sequence; }
  // The fetch of the document's images, the last of its data, for a host without events (a getter or its
  // status read fetches them): the document ends at the host's next status read that finds nothing of it
  // left to take (see NoteStatusRead).
  void NoteImagesFetch() {
    NoteFetch();
    dataIn_ = inFlight_.open;
  }
  // A getter hands `piece` of the last feed's document over to the host (none when null): the host took
  // that document (a host without events takes its documents so). `readyBit`: the status bit that shows
  // the piece ready. Returns the piece.
  template <class T>
  T* HandOver(T* piece, uint32_t readyBit) {
    if (piece != nullptr) {
      untaken_ = false;
      takenPieces_ |= readyBit;
    }
    return piece;
  }
  // For a host without events: a getter's own status read went through but does not show its piece of the
  // last feed's document (`readyBit` marks it ready) ready to fetch: a reply cut short reads 0 behind the
  // cut, the piece's ready mark with it, or the scanner let go of the data. Once a status read showed the
  // host that piece ready and no getter handed it over, the getter answers null for a piece the host was
  // offered: its fetch failed (NoteFetchFailed). Before, it is a piece not ready yet.
  void NoteShownPieceMissing(uint32_t readyBit) {
    if ((shownPieces_ & ~takenPieces_ & readyBit) != 0) NoteFetchFailed(false);
  }
  // For a host without events: a getter's fetch of a piece of the last feed's document failed, so the
  // getter answers null for a piece the scanner offered (`begun`: the fetch's own transfer failed; else the
  // status read that tells whether the piece is ready did, which counts once the host saw the document's
  // data ready or a fetch of it began). The document ends with that fault, as with one the scanner reports:
  // the status words show the error bit with QV6_ERRORS_DEVICE, and once a status read showed it the
  // document ended (until then a link that goes takes it to the next connection's report). The failure
  // shows until the host's next enable, disable or clear after that read.
  void NoteFetchFailed(bool begun = true) {
    if (!inFlight_.open || (!begun && !inFlight_.seen)) return;
    inFlight_.seen = true;
    fetchFailure_ = FetchFailure::kUnread;
  }
  // Called before the document's last event 2 is raised, so that a status read inside it counts. Once
  // ended, a document stays ended: a later status change about it keeps the error the host has not read.
  void NoteDocumentEnded(bool withError) {
    if (!inFlight_.open) return;
    endedSequence_ = inFlight_.sequence;
    if (keptFault_) keptFault_->raised = true;
    unreadError_ = withError || keptFault_.has_value();
    errorReadOnOpen_ = false;
    inFlight_ = {};
    hold_.DocumentEnded();
  }
  // What a status change (the poll tick that raises an event 2) found of the document it is about, as the
  // series read it. DecideAtStatusChange decides from it, for every series, whether the document stays open
  // across ticks and whether it ends at this event 2. The fields after the first four are where a series
  // differs: the first series brings images only for the sides the host enabled and its scanner may let go
  // of a document's data; the later series' early scan may feed a document ahead of the one in hand.
  struct AtStatusChange {
    bool samplesIn = false;  // its samples were read (its events 6 and 3 went out), now or before
    bool imagesIn = false;   // its images were read, now or before
    bool fault = false;      // the scanner shows a fault, or it (or the host) stopped the document
    bool error = false;      // it ends with an error: the status words show one, or it lost a piece
    // The host asked for images of it: with its samples in, it stays open until they came.
    bool imagesToCome = true;
    // The scanner still shows data of it. Once it shows none (it let go of the document), what waits for
    // the last feed's document waits no longer; a document open across ticks still holds what waits.
    bool dataShown = true;
    // The change is about the document in hand, not one an early scan fed ahead of it (that one ends as
    // the host's next enable takes it in hand).
    bool inHand = true;
  };
  // Whether a fault one status read shows (`shown`) counts for the document in flight: only when the next
  // read shows one too (`again` reads the status once more: whether it shows a fault, nullopt when it could
  // not be read, and the fault stands). A reply is checked by its framing only, so one garbled inside may
  // show a fault the scanner never had: the document would end with an error no later read shows (its
  // event 2 would show none), and what waits for it would feed over it. With no document in flight a fault
  // ends none, and is taken as read.
  template <class Again>
  bool ConfirmedFault(bool shown, Again&& again) const {
    if (!shown || !inFlight_.open) return shown;
    const std::optional<bool> next = again();
    return !next || *next;
  }
  // Called before the status change's event 2 is raised, so that a status read inside it counts. A
  // document whose samples are in and whose images are still to come, with no fault, stays open across
  // ticks: a call made inside its events waits for the rest of it (the images come at a later tick, and a
  // feed now would take the next document in over them). Its images read, or stopped by a fault (one kept
  // for its event 2 included), it ends with this event 2. True when it ended.
  bool DecideAtStatusChange(const AtStatusChange& found) {
    const bool fault = found.fault || FaultToRaise();
    hold_.SetDocumentOpen(found.samplesIn && !found.imagesIn && found.imagesToCome && !fault);
    const bool ended = (found.imagesIn || fault) && found.inHand;
    if (ended) NoteDocumentEnded(found.error);
    if (ended || !found.dataShown) hold_.DocumentEnded();
    return ended;
  }
  // A feed this connection sent that has not ended with its document's last event 2 (the document may
  // still be on its way, or the scanner may still wait for one). Of a feed ahead, only once in hand.
  bool FedDocumentOpen() const { return inFlight_.open; }
  // Whether data the scanner offers now may be delivered: only while a document fed on this connection
  // has not ended (the one in hand, or one an early scan fed ahead of it). Once the last feed's document
  // ended (its last event 2 went out with its error, say after a status read cut short hid its samples),
  // what the scanner still offers is that document's: delivered then, its pieces would come after the
  // event 2 that ended it, and a host counting its documents would take them for the next one's.
  bool FedDataDeliverable() const { return inFlight_.open || ahead_.open; }
  // A status read showed a fault of the last feed's document (KeepFault) that its event 2 has not shown
  // yet: the next poll raises a status change whatever the scanner's words say now (a stop may have cleared
  // them), and the document ends there with the error.
  bool FaultToRaise() const { return keptFault_ && !keptFault_->raised; }
  // Adds the kept fault to status words composed from the scanner's.
  void AddKeptFault(uint32_t* status, uint32_t* errors) const {
    if (!keptFault_) return;
    *status |= keptFault_->status;
    *errors |= keptFault_->errors;
  }
  // Keeps the fault the status words show (`status`, `errors` as the API gives them), when they show one
  // while the last feed's document is open and it is not an earlier document's (errorAtFeed_).
  void KeepFault(uint32_t status, uint32_t errors) {
    if (!inFlight_.open || errorAtFeed_ || keptFault_ || (status & QV6_STATUS_ERROR) == 0) return;
    keptFault_ = KeptFault{status & kFaultBits, errors, false};
  }
  // The feed was switched off before the scanner took a document in: nothing of it is in flight. (A
  // document whose fault was kept was taken in: the stop cleared the fault; so was one a fetch of which
  // failed, one of which anything was fetched or shown ready, and one a call found inside: the scanner
  // may show none of its data any more, having let go of what was read.)
  void NoteFeedWithdrawn() {
    if (FaultToRaise() || fetchFailure_ == FetchFailure::kUnread) return;
    if (inFlight_.seen || hold_.FedDocumentFoundInside()) return;
    inFlight_ = {};
    hold_.DocumentEnded();
    untaken_ = false;
  }
  // For a host without events (event mode 0), which takes its documents through the getters: an enable
  // made before the host took the last feed's document (no getter handed a piece of it over, no status
  // read showed its error) would take the next document in over it, and the getters would hand over only
  // that one. `inside` reads whether the scanner holds that document (nullopt: the status could not be
  // read). True when `call` is refused (logged); nullopt when the status could not tell.
  template <class Inside>
  std::optional<bool> RefuseOverUntakenDocument(const char* call, Inside&& inside) {
    if (!untaken_) return false;
    const std::optional<bool> shown = inside();
    if (shown && *shown) LogRefusedOverUntaken(call);
    return shown;
  }
  // What becomes of `request`, made while the last feed's document may be inside the scanner, on every
  // series: `inside` reads the status once and tells whether the request waits for that document. A host
  // without events (`polling`) is refused an enable over a document it has not taken (a clear never is);
  // for a host with events the request is held until the document ends.
  template <class Inside>
  HeldEnable::FedDocument DecideOverFedDocument(const HeldEnable::Request& request, bool polling,
                                                Inside&& inside) {
    // An early scan inside a document's events feeds ahead of it (HeldEnable::Hold): nothing to decide.
    if (request.call == HeldEnable::Call::kEarlyScan && hold_.Fetching())
      return HeldEnable::FedDocument::kGoOn;
    if (polling) {
      if (request.call == HeldEnable::Call::kClearErrors) return HeldEnable::FedDocument::kGoOn;
      return HeldEnable::PollingHostAnswer(RefuseOverUntakenDocument(
          HeldEnable::CallName(request), [&] { return HeldEnable::ConfirmedInside(inside); }));
    }
    if (!FedDocumentOpen()) return HeldEnable::FedDocument::kGoOn;
    // The document's fault showed and its event 2 is still to show it: the document is inside whatever
    // the scanner shows now.
    if (FaultToRaise()) {
      hold_.HoldUntilEnded(request);
      return HeldEnable::FedDocument::kHeld;
    }
    const HeldEnable::FedDocument found = hold_.HoldWhileInside(request, inside);
    // Carried out right after a held call that fed, the request is about the document just fed, which the
    // scanner took or is taking in: a read that cannot tell is no reason to fail it (its failure would show
    // while that document is on its way); it waits for that document's end as it would had the read shown
    // it inside.
    if (found == HeldEnable::FedDocument::kStatusUnread && hold_.AfterAFeed()) {
      hold_.HoldUntilEnded(request);
      return HeldEnable::FedDocument::kHeld;
    }
    return found;
  }
  // What one status read shows of the last feed's document, as far as a hold decides on it: the scanner
  // still waits for a document (the feed took none in yet), shows that document (on its way, or its data
  // offered or read), shows a fault.
  struct FedDocumentShown {
    bool waiting = false;
    bool document = false;
    bool fault = false;
  };
  // Whether `request` waits for the last feed's document as `shown` shows it. A fault shown is that
  // document's until its event 2 has shown it: a clear waits for that (it would take the fault away
  // unread), and so does an enable where the scanner feeds over a fault (the next document's events would
  // come in its place); where the enable fails on a fault, it goes on and fails.
  bool WaitsForFedDocument(const HeldEnable::Request& request, const FedDocumentShown& shown) const {
    if (shown.waiting) return false;
    if (shown.fault)
      return request.call == HeldEnable::Call::kClearErrors || faultAtFeed_ == FaultAtFeed::kKept;
    return shown.document;
  }
  // Before a feed, where the scanner keeps a fault across a feed: a fault it still shows of a document that
  // has ended (its event 2 showed it) is cleared first through `clear` (false when it failed, and the feed
  // must not go): the next document's own fault could not be told from it (nor kept for its event 2, should
  // a stop clear it before then), nor its clean passage. A fault of the last feed's document, still open,
  // is left to it. True when the feed may go.
  template <class Clear>
  bool ClearEndedFaultBeforeFeed(bool faultShows, Clear&& clear) {
    if (faultAtFeed_ != FaultAtFeed::kKept || !faultShows || FedDocumentOpen()) return true;
    return clear();
  }
  // The host clears the scanner's errors right after it read the error of the last feed's document before
  // its status change raised it, with no enable or disable between (a program that reads the status words
  // beside its events, as the Zarn API's scan call does): it is done with that document, which ends there, so
  // the clear and what it asks for next are not held for an event 2 it would take for the next document's;
  // the clears held for it do nothing more (this clear is the host's last). True when it ended one.
  bool EndDocumentWhoseErrorWasRead() {
    if (!errorReadOnOpen_ || !inFlight_.open) return false;
    NoteDocumentEnded(false);
    hold_.DropClears();
    return true;
  }

  // Every call the connection holds, of both kinds (see HeldEnable).
  HeldEnable hold_;

  // One held call, carried out through this model's own call (after the status change's message, or
  // decided again past the bound). A series whose carrying out differs from a call made then says how.
  virtual int RunHeldCall(const HeldEnable::Request& call) { return call.On(*this); }

 private:
  void LogRefusedOverUntaken(const char* call) const;
  void LogRefusedOverFailedFetch(const char* call) const;

  // The status bits of a document's fault: the error bit and what kind.
  static constexpr uint32_t kFaultBits = QV6_STATUS_ERROR | QV6_STATUS_DOUBLE_FEED | QV6_STATUS_EXIT_JAM;
  struct KeptFault {
    uint32_t status = 0;
    uint32_t errors = 0;
    bool raised = false;  // the document's event 2 went out with it
  };

  FaultAtFeed faultAtFeed_;
  const EventTable* events_ = nullptr;
  FedDocument inFlight_;
  FedDocument ahead_;  // fed by an early scan ahead of the document in hand (NoteFeedAhead)
  std::optional<KeptFault> keptFault_;
  bool unreadError_ = false;
  bool errorReadOnOpen_ = false;  // the host read an error while the last feed's document was open
  bool errorAtFeed_ = false;      // an earlier document's error still showed since the last feed
  bool untaken_ = false;          // the last feed's document has not reached the host (HandOver)
  bool dataIn_ = false;           // its images were fetched for a host without events (NoteImagesFetch)
  uint32_t takenPieces_ = 0;      // the ready bits of the pieces of it handed over
  uint32_t shownPieces_ = 0;      // the ready bits of it a host without events was shown (NoteStatusRead)
  int endedSequence_ = -1;
  // A fetch of the last feed's document failed for a host without events (NoteFetchFailed), and whether a
  // status read has shown it.
  enum class FetchFailure { kNone, kUnread, kRead };
  FetchFailure fetchFailure_ = FetchFailure::kNone;
  static constexpr uint32_t kReadyBits =
      QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
};

}  // namespace qv6
