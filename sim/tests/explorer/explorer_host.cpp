#include "explorer/explorer_host.h"

#include <algorithm>
#include <chrono>

#include "host_settings.h"
#include "platform/thread.h"
#include "qv6/qv6dll.h"

namespace sim::testing::explorer {
namespace {

using std::chrono::milliseconds;

constexpr uint32_t kEventMessage = platform::WM_APP + 0x61;
constexpr uint32_t kWorkMessage = platform::WM_APP + 0x62;
// How long the own thread waits for the event a step is armed for before it goes on (the step stays armed).
constexpr milliseconds kEventWait{400};
// How long it waits for its message thread to make a step handed to it (a slow message may be first).
constexpr milliseconds kWorkerWait{3000};
// How long the host waits after its last step for an enable that answered 1 to feed (or fail).
constexpr std::chrono::seconds kOwedWait{10};
// The partial enable asks for the code line and both sides (QV6EnablePartialScan's mask).
constexpr int kCodeLineAndSides = 0x1A;
std::atomic<ExplorerHost*> g_current{nullptr};

void Sleep(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(milliseconds(ms));
}

int EventOf(Call getter) {
  return getter == Call::kCodeLine ? QV6_EVENT_MICR
         : getter == Call::kFront  ? QV6_EVENT_FRONT_IMAGE
                                   : QV6_EVENT_REAR_IMAGE;
}

}  // namespace

class MessageThread : public platform::WorkerThread {
 public:
  explicit MessageThread(ExplorerHost& host) : host_(host) {}
  ~MessageThread() override { Stop(); }

 protected:
  void OnMessage(const platform::Message& m) override {
    if (m.message == kEventMessage) host_.OnEventMessage(static_cast<int>(m.wParam));
    if (m.message == kWorkMessage) host_.OnWorkMessage(static_cast<int>(m.wParam));
  }

 private:
  ExplorerHost& host_;
};

ExplorerHost::ExplorerHost(const HostProgram& program, SimulatedScanner& scanner,
                           std::function<void(const std::string&)> onHang, std::chrono::seconds hangLimit)
    : program_(program),
      scanner_(scanner),
      recorder_(scanner),
      onHang_(std::move(onHang)),
      hangLimit_(hangLimit),
      messages_(std::make_unique<MessageThread>(*this)) {}

ExplorerHost::~ExplorerHost() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  messages_.reset();
  g_current = nullptr;
}

// ---- The run ----

Journal ExplorerHost::Run() {
  WriteHostSettings(CheapestResolution(program_.model));
  g_current = this;
  Progress("starting");
  watchdog_ = std::thread([this] { Watch(); });
  if (!messages_->Start()) {
    recorder_.Breach("the host's message thread did not start");
  } else if (Open(program_.firstMode)) {
    for (size_t k = 0; k < program_.steps.size(); ++k) RunStep(k);
    Settle();
    Collect();
  }
  messages_->Stop();
  g_current = nullptr;
  Progress("done");
  return recorder_.Take();
}

void ExplorerHost::RunStep(size_t k) {
  Upkeep();
  const Step& s = program_.steps[k];
  Progress("step " + std::to_string(k + 1) + ": " + Describe(s));
  const int mode = recorder_.Mode();
  Place place = s.place;
  if ((place == Place::kEvent && mode == 0) || (place == Place::kMessage && mode != 2)) {
    recorder_.Note("step " + std::to_string(k + 1) +
                   " made from the own thread: the connection in event mode " + std::to_string(mode) +
                   " has no such event");
    place = Place::kOwnThread;
  }
  if (place == Place::kOwnThread) {
    Perform(k, From::kOwnThread);
  } else {
    RunArmedStep(k, place);
  }
  Sleep(s.pauseMs);
}

void ExplorerHost::RunArmedStep(size_t k, Place place) {
  const Step& s = program_.steps[k];
  std::unique_lock lock(mutex_);
  const int id = nextArmedId_++;
  armed_.push_back({id, k, place, s.event, Armed::State::kWaiting});
  if (place == Place::kWorker) messages_->Post(kWorkMessage, static_cast<uintptr_t>(id));
  if (place != Place::kWorker && !s.wait) return;
  const auto deadline =
      std::chrono::steady_clock::now() + (place == Place::kWorker ? kWorkerWait : kEventWait);
  auto armed = [&]() -> Armed& {
    return *std::find_if(armed_.begin(), armed_.end(), [id](const Armed& a) { return a.id == id; });
  };
  // Once taken it is made whatever it takes (the watchdog tells a call that never returns); not taken in
  // time, it stays armed for a later event while the own thread goes on.
  while (armed().state != Armed::State::kDone) {
    if (armed().state == Armed::State::kWaiting && std::chrono::steady_clock::now() >= deadline) return;
    changed_.wait_until(lock, armed().state == Armed::State::kWaiting
                                  ? deadline
                                  : std::chrono::steady_clock::now() + milliseconds(100));
  }
}

std::optional<std::pair<int, size_t>> ExplorerHost::Take(Place place, int event, int armedId) {
  std::lock_guard lock(mutex_);
  for (Armed& a : armed_) {
    if (a.state != Armed::State::kWaiting) continue;
    if (armedId != 0 ? a.id != armedId : a.place != place || a.event != event) continue;
    a.state = Armed::State::kTaken;
    return std::make_pair(a.id, a.step);
  }
  return std::nullopt;
}

void ExplorerHost::Finish(int armedId) {
  {
    std::lock_guard lock(mutex_);
    for (Armed& a : armed_) {
      if (a.id == armedId) a.state = Armed::State::kDone;
    }
  }
  changed_.notify_all();
}

void ExplorerHost::RunTaken(Place place, int event, From from) {
  const std::optional<std::pair<int, size_t>> taken = Take(place, event);
  if (!taken) return;
  Perform(taken->second, from);
  Finish(taken->first);
  Sleep(program_.steps[taken->second].sleepMs);
}

// ---- The calls ----

void ExplorerHost::Perform(size_t k, From from) {
  const Step& s = program_.steps[k];
  const int step = static_cast<int>(k);
  switch (s.action) {
    case Action::kEnable:
      CallExport(Call::kEnable, from, step, [](int i) { return QV6EnableScan(i); });
      break;
    case Action::kPartialEnable:
      CallExport(Call::kPartialEnable, from, step,
                 [](int i) { return QV6EnablePartialScan(i, kCodeLineAndSides); });
      break;
    case Action::kEarlyScan:
      CallExport(Call::kEarlyScan, from, step, [](int i) { return QV6EnableEarlyScan(i); });
      break;
    case Action::kDisable:
      CallExport(Call::kDisable, from, step, [](int i) { return QV6DisableScan(i); });
      break;
    case Action::kClearErrors:
      CallExport(Call::kClearErrors, from, step, [](int i) { return QV6ClearErrors(i, 0); });
      break;
    case Action::kStatus:
      ReadStatus(from, step);
      break;
    case Action::kCodeLine:
      GetPiece(Call::kCodeLine, from, step);
      break;
    case Action::kFront:
      GetPiece(Call::kFront, from, step);
      break;
    case Action::kRear:
      GetPiece(Call::kRear, from, step);
      break;
    case Action::kModelInfo:
      ModelInfo(from, step);
      break;
    case Action::kCloseReopen:
      if (from == From::kOwnThread) {
        Close(from, step);
        Open(s.nextMode);
      } else {
        Close(from, step, s.nextMode);
      }
      break;
    case Action::kUnplug:
      Unplug(k, from);
      break;
  }
}

int ExplorerHost::CallExport(Call call, From from, int step, const std::function<int(int)>& make,
                             const int* status, CallRecord* made) {
  std::shared_lock pieces(pieces_, std::defer_lock);
  if (recorder_.Mode() == QV6_EVENT_MODE_NONE) pieces.lock();
  CallRecord r = recorder_.Begin(call, from, step);
  const int result = make(connection_.index());
  // A host that got 0 asks why.
  if (result == 0) r.lastError = QV6GetLastError();
  if (status != nullptr) r.status = static_cast<uint32_t>(*status);
  if (made != nullptr) *made = r;
  recorder_.End(r, result);
  return result;
}

uint32_t ExplorerHost::ReadStatus(From from, int step) {
  int status = 0;
  int errors = 0;
  CallRecord made;
  const int read = CallExport(
      Call::kStatus, from, step, [&](int i) { return QV6GetStatus(i, &status, &errors); }, &status, &made);
  if (read == 1)
    recorder_.Status(static_cast<uint32_t>(status), static_cast<uint32_t>(errors), made.fedBefore);
  return read == 1 ? static_cast<uint32_t>(status) : 0;
}

void ExplorerHost::GetPiece(Call call, From from, int step) {
  const int event = EventOf(call);
  const void* piece = nullptr;
  const Recorder::ShownInHand before = recorder_.ShownBefore();
  {
    std::unique_lock pieces(pieces_, std::defer_lock);
    if (recorder_.Mode() == QV6_EVENT_MODE_NONE) pieces.lock();
    CallRecord r = recorder_.Begin(call, from, step);
    const int i = connection_.index();
    piece = call == Call::kCodeLine ? static_cast<const void*>(QV6GetMicrCodelinePtr(i))
            : call == Call::kFront  ? QV6GetFrontImageDIBPtr(i)
                                    : QV6GetRearImageDIBPtr(i);
    recorder_.End(r, piece != nullptr ? 1 : 0);
    recorder_.Piece(event, piece);
  }
  // Without events a host that got no piece reads the status words to learn why.
  if (piece == nullptr && recorder_.Mode() == 0)
    recorder_.NullPieceThenStatus(event, before, ReadStatus(from, step));
}

void ExplorerHost::ModelInfo(From from, int step) {
  char info[256] = {};
  CallExport(Call::kModelInfo, from, step, [&](int i) { return QV6GetInfo(i, info, sizeof info); });
  int mode = 0;
  CallExport(Call::kModelInfo, from, step, [&](int i) { return QV6GetOperatingMode(i, &mode); });
}

void ExplorerHost::Unplug(size_t k, From from) {
  CallRecord r = recorder_.Begin(Call::kUnplug, from, static_cast<int>(k));
  scanner_.Detach();
  recorder_.End(r, 1);
  recorder_.Unplugged();
  std::lock_guard lock(mutex_);
  replugAt_ = recorder_.Now() + program_.steps[k].offMs;
}

// ---- Events and messages ----

void ExplorerHost::OnEvent(int event, intptr_t value) {
  if (ExplorerHost* host = g_current.load()) host->HandleEvent(event, value);
}

void ExplorerHost::HandleEvent(int event, intptr_t value) {
  ++events_;
  progressMs_ = recorder_.Now();
  std::optional<std::pair<uint32_t, uint32_t>> status;
  if (event == QV6_EVENT_STATUS) {
    int words = 0;
    int errors = 0;
    if (CallExport(
            Call::kStatus, From::kEvent, -1, [&](int i) { return QV6GetStatus(i, &words, &errors); },
            &words) == 1)
      status = std::make_pair(static_cast<uint32_t>(words), static_cast<uint32_t>(errors));
  }
  recorder_.Event(event, value, status);
  if (event == QV6_EVENT_DISCONNECTED) {
    std::lock_guard lock(mutex_);
    configured_ = false;
  }
  // A new connection is configured first, as a program does before anything else there.
  if (event == QV6_EVENT_CONNECTED) {
    {
      std::lock_guard lock(mutex_);
      eventZero_ = true;
    }
    changed_.notify_all();
    Configure(From::kEvent);
  }
  RunTaken(Place::kEvent, event, From::kEvent);
}

void ExplorerHost::OnEventMessage(int event) {
  // A program takes its messages once it has the index QV6OpenConnection returned (most take them on the
  // thread that opened): without it, its status read inside the message would read no connection.
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !opening_; });
  }
  ++events_;
  progressMs_ = recorder_.Now();
  if (event == QV6_EVENT_STATUS) ReadStatus(From::kMessage, -1);
  RunTaken(Place::kMessage, event, From::kMessage);
}

void ExplorerHost::OnWorkMessage(int armedId) {
  const std::optional<std::pair<int, size_t>> taken = Take(Place::kWorker, 0, armedId);
  if (!taken) return;
  Perform(taken->second, From::kWorker);
  Finish(taken->first);
}

// ---- Connections ----

void ExplorerHost::Close(From from, int step, std::optional<int> reopenAs) {
  const int index = connection_.Claim(from != From::kEvent);
  if (index == 0) return;  // closed already (by another of the host's threads)
  {
    std::shared_lock pieces(pieces_, std::defer_lock);
    if (recorder_.Mode() == QV6_EVENT_MODE_NONE) pieces.lock();
    CallRecord r = recorder_.Begin(Call::kClose, from, step);
    recorder_.End(r, QV6CloseConnection(index));
  }
  recorder_.Closed();
  {
    std::lock_guard lock(mutex_);
    configured_ = false;
  }
  connection_.Closed(reopenAs);
}

bool ExplorerHost::Open(int mode) {
  Progress("opening a connection in event mode " + std::to_string(mode));
  for (int tries = 0; tries < 20; ++tries) {
    if (!scanner_.Attached()) Replug();
    {
      std::lock_guard lock(mutex_);
      opening_ = true;
    }
    CallRecord r = recorder_.Begin(Call::kOpen, From::kOwnThread, -1);
    const int index =
        QV6OpenConnection(mode, mode == QV6_EVENT_MODE_MESSAGES ? static_cast<int>(kEventMessage) : 0,
                          mode == QV6_EVENT_MODE_MESSAGES ? static_cast<int>(messages_->Id()) : 0);
    recorder_.End(r, index);
    if (index > 0) {
      Sleep(program_.heldUpMs);
      {
        std::lock_guard lock(mutex_);
        configured_ = false;
        eventZero_ = false;
        replugged_ = false;
      }
      recorder_.Opened(mode);
      connection_.Opened(index);
    }
    {
      std::lock_guard lock(mutex_);
      opening_ = false;
    }
    changed_.notify_all();
    if (index <= 0) {
      Sleep(50);
      continue;
    }
    if (mode != QV6_EVENT_MODE_NONE) {
      // Event 0's function last: the connection may come up at once, and configure inside it.
      for (int e = QV6_EVENT_MICR_SAMPLES; e >= QV6_EVENT_CONNECTED; --e)
        QV6SetEventFunction(index, e, &OnEvent);
      // Raised before its function was in place, event 0 is not raised again: the own thread configures.
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, milliseconds(300), [this] { return eventZero_; });
      if (eventZero_) changed_.wait_for(lock, milliseconds(10'000), [this] { return configured_; });
      if (configured_) return true;
    }
    Configure(From::kOwnThread);
    return true;
  }
  recorder_.Breach("no connection opened in 20 tries");
  return false;
}

// Once tried, the connection counts as configured: a configuration that failed (the link went again) is
// the next connection's to make.
void ExplorerHost::Configure(From from) {
  CallExport(Call::kInit, from, -1, [](int i) { return QV6InitDeviceFromFile(i, kScanIni, nullptr); });
  {
    std::lock_guard lock(mutex_);
    configured_ = true;
  }
  changed_.notify_all();
}

void ExplorerHost::Replug() {
  CallRecord r = recorder_.Begin(Call::kReplug, From::kOwnThread, -1);
  scanner_.Replug();
  recorder_.End(r, 1);
  std::lock_guard lock(mutex_);
  replugAt_.reset();
  replugged_ = true;
}

// What the host's own thread sees to between its steps: a close made on another thread asks for a new
// connection, a scanner off the bus to be plugged in again (when the program said, or at once when a driver
// fault took it off), and a connection without events, which does not reconnect, to be opened again.
void ExplorerHost::Upkeep() {
  const std::optional<int> reopen = connection_.TakeReopen();
  std::optional<int64_t> replugAt;
  {
    std::lock_guard lock(mutex_);
    replugAt = replugAt_;
  }
  if (replugAt) {
    Sleep(*replugAt - recorder_.Now());
    Replug();
  } else if (!scanner_.Attached()) {
    Replug();
  }
  bool replugged = false;
  {
    std::lock_guard lock(mutex_);
    replugged = replugged_;
  }
  if (reopen) {
    Open(*reopen);
  } else if (connection_.index() != 0 && replugged && recorder_.Mode() == QV6_EVENT_MODE_NONE) {
    recorder_.LinkLost();
    Close(From::kOwnThread, -1);
    Open(QV6_EVENT_MODE_NONE);
  }
}

// ---- After the program ----

void ExplorerHost::Settle() {
  Progress("waiting for the steps the host's threads took to be made");
  {
    std::unique_lock lock(mutex_);
    for (Armed& a : armed_) {
      if (a.state != Armed::State::kWaiting) continue;
      a.state = Armed::State::kDropped;
      recorder_.Note("step " + std::to_string(a.step + 1) + " never made: " +
                     (a.place == Place::kWorker ? std::string("the message thread did not come to it")
                                                : "no event " + std::to_string(a.event) + " came"));
    }
    changed_.wait(lock, [this] {
      return std::none_of(armed_.begin(), armed_.end(),
                          [](const Armed& a) { return a.state == Armed::State::kTaken; });
    });
  }
  Upkeep();
  recorder_.ProgramEnded();
  Progress("settling after the program's last step");
  WaitQuiet(milliseconds(std::max(400, 2 * program_.boundMs)), milliseconds(program_.boundMs + 800));
  recorder_.Settled();
}

void ExplorerHost::WaitQuiet(milliseconds quiet, milliseconds atLeast) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto changed = start;
  uint64_t events = events_;
  size_t fed = scanner_.FedCount();
  while (true) {
    Sleep(20);
    if (!scanner_.Attached()) Replug();
    const auto now = Clock::now();
    if (events_ != events || scanner_.FedCount() != fed) {
      events = events_;
      fed = scanner_.FedCount();
      changed = now;
      progressMs_ = recorder_.Now();
    }
    // An enable still owing its feed may wait for a document passing the scanner, at most the bound of the
    // held calls; ticks come late on a loaded machine.
    const bool owed = recorder_.Owed() && now - start < kOwedWait;
    if (now - changed >= quiet && now - start >= atLeast && !owed) return;
    if (now - start >= std::chrono::seconds(30)) {
      recorder_.Breach("events kept coming 30 s after the host's last call");
      return;
    }
  }
}

// Without events: what the document in hand shows ready, or showed at an earlier status read, each piece
// once (a getter that answers NULL three times), until the status words show nothing more to take (or its
// error); then the words once more.
void ExplorerHost::Drain() {
  Progress("fetching what the document in hand shows ready");
  constexpr Call kGetters[] = {Call::kCodeLine, Call::kFront, Call::kRear};
  constexpr uint32_t kBits[] = {QV6_STATUS_MICR_READY, QV6_STATUS_FRONT_READY, QV6_STATUS_REAR_READY};
  int tries[3] = {};
  int quiet = 0;
  for (int round = 0; round < 80 && quiet < 8; ++round) {
    Sleep(2 * kPollMs);
    const uint32_t words = ReadStatus(From::kOwnThread, -1);
    if ((words & QV6_STATUS_ERROR) != 0) break;
    uint32_t ready = (words | recorder_.ShownOfCurrent()) & kPieceReadyBits & ~recorder_.TakenOfCurrent();
    for (int k = 0; k < 3; ++k) {
      if (tries[k] >= 3) ready &= ~kBits[k];
    }
    if (ready == 0) {
      ++quiet;
      continue;
    }
    quiet = 0;
    for (int k = 0; k < 3; ++k) {
      if ((ready & kBits[k]) == 0) continue;
      ++tries[k];
      GetPiece(kGetters[k], From::kOwnThread, -1);
    }
  }
  ReadStatus(From::kOwnThread, -1);
  recorder_.Drained();
}

// The connection in use ends; one more reports what it left in flight, and feeds nothing.
void ExplorerHost::Collect() {
  Upkeep();
  if (connection_.index() != 0 && recorder_.Mode() == QV6_EVENT_MODE_NONE) Drain();
  Close(From::kOwnThread, -1);
  if (Open(QV6_EVENT_MODE_CALLBACKS)) {
    Progress("a last connection, for a document left in flight");
    WaitQuiet(milliseconds(300), milliseconds(program_.boundMs + 600));
    Close(From::kOwnThread, -1);
  }
  // Nothing may come, nor be fed, after the close.
  Sleep(20 * kPollMs);
}

// ---- The watchdog ----

void ExplorerHost::Progress(const std::string& doing) {
  progressMs_ = recorder_.Now();
  std::lock_guard lock(mutex_);
  doing_ = doing;
}

std::string ExplorerHost::ArmedSummary() {
  std::string out;
  for (const Armed& a : armed_) {
    if (a.state == Armed::State::kTaken) out += " step " + std::to_string(a.step + 1) + " is being made;";
  }
  return out;
}

void ExplorerHost::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    changed_.wait_for(lock, milliseconds(250));
    if (recorder_.Now() - progressMs_.load() < std::chrono::milliseconds(hangLimit_).count()) continue;
    const std::string doing = doing_ + ";" + ArmedSummary();
    lock.unlock();
    onHang_(doing);
    return;
  }
}

}  // namespace sim::testing::explorer
