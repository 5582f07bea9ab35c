// The scripted fake device library (see fake_qv6_control.h).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_qv6_control.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "qv6/qv6dll.h"

namespace zarn::fake {
namespace {

// Connection indices run from 1 to kSlots; Open hands out the lowest free one, and Find rejects
// anything outside that range with last error -2.
constexpr int kSlots = 32;
// Number of callback slots per connection: QV6SetEventFunction accepts event numbers 0 to kEvents
// - 1, and Fire indexes events[] with them.
constexpr int kEvents = 7;
// The pause between polling ticks, taken outside the connection mutex so exports called on other
// threads can get in between ticks.
constexpr uint32_t kPollMs = 2;

// One last error for the whole library. Enter, Find, Open, Close and the pointer getters write it,
// and QV6GetLastError reads it; it is atomic because polling threads and callers reach it from
// different threads.
std::atomic<int> g_lastError{0};

// One document's buffers; kept one generation after the next document replaces them.
struct Delivered {
  std::string codeLine;
  std::vector<uint8_t> front, rear;
};

// State of one opened index. mutex guards every other field; the polling thread holds it around
// each tick and WithConnection around each export's action. It is recursive, so a callback fired
// inside a tick can call exports on the same connection from the same thread.
struct Connection {
  int index = 0;
  platform::RecursiveMutex mutex;
  QV6EventCallback events[kEvents] = {};
  bool connected = false;
  bool scanning = false;
  bool stop = false;
  uint64_t connectAt = 0;  // platform ms; UINT64_MAX never
  // Time scanning last went from off to on; DeliverNext measures a document's delayMs from here.
  uint64_t scanSince = 0;
  // current stays null until the first delivery, so until then the getters answer null with last
  // error -1.
  std::shared_ptr<Delivered> current, previous;
  // Runs Poll for this connection; Stop joins it before the Connection is destroyed.
  std::thread thread;
};

// The single scripted device behind every export. m_ guards the script, the log and the status and
// error words that all connections share. Where both locks are held, the connection mutex is taken
// before m_, never the other way round.
class Fake final : public FakeQv6Control {
 public:
  // ---- script ----
  void Reset() override {
    // CloseAll runs before m_ is locked, because joining a polling thread that is waiting for m_
    // while holding m_ would never finish.
    CloseAll();
    std::lock_guard<std::mutex> lock(m_);
    documents_.clear();
    failures_.clear();
    log_.clear();
    connectDelay_ = 0;
    openFailure_ = 0;
    status_ = 0;
    error_ = 0;
    identity_.clear();
    operatingMode_ = 0;
    delivered_ = 0;
  }
  void QueueDocument(const FakeDocument& d) override {
    std::lock_guard<std::mutex> lock(m_);
    documents_.push_back(d);
  }
  void SetConnectDelay(int ms) override {
    std::lock_guard<std::mutex> lock(m_);
    connectDelay_ = ms;
  }
  void SetOpenFailure(int lastError) override {
    std::lock_guard<std::mutex> lock(m_);
    openFailure_ = lastError;
  }
  void SetStatusWords(uint32_t status, uint32_t error) override {
    std::lock_guard<std::mutex> lock(m_);
    // The connected bit follows the connection state, not the script. With the bit set by a
    // connect, SetStatusWords(0, 0) still leaves it set; with it clear, a status that sets it
    // still leaves it clear.
    status_ = (status & ~QV6_STATUS_CONNECTED) | (status_ & QV6_STATUS_CONNECTED);
    error_ = error;
  }
  void SetIdentity(const std::vector<uint8_t>& block) override {
    std::lock_guard<std::mutex> lock(m_);
    identity_ = block;
  }
  void SetOperatingMode(int mode) override {
    std::lock_guard<std::mutex> lock(m_);
    operatingMode_ = mode;
  }
  void FailExport(const std::string& name, int lastError) override {
    std::lock_guard<std::mutex> lock(m_);
    failures_[name] = lastError;
  }
  void ClearFailures() override {
    std::lock_guard<std::mutex> lock(m_);
    failures_.clear();
  }
  void Disconnect() override {
    // Works on a snapshot of raw pointers taken under m_. m_ is released before each connection
    // mutex is taken, which keeps the connection-then-m_ order.
    for (Connection* c : OpenConnections()) {
      std::lock_guard<platform::RecursiveMutex> lock(c->mutex);
      if (!c->connected) continue;
      c->connected = false;
      // The device stays away: without this the polling thread would find the connect time passed and
      // connect it again at once, a second event 0 the caller never asked for.
      c->connectAt = UINT64_MAX;
      {
        std::lock_guard<std::mutex> g(m_);
        status_ &= ~QV6_STATUS_CONNECTED;
      }
      // Event 1 fires on the calling thread with the connection mutex held, so LastEventThread
      // afterwards reports the test's own thread.
      Fire(*c, QV6_EVENT_DISCONNECTED, 0);
    }
  }
  std::vector<std::string> CallLog() const override {
    std::lock_guard<std::mutex> lock(m_);
    // Returns a copy, so the test can read it while polling threads keep logging.
    return log_;
  }
  void ClearCallLog() override {
    std::lock_guard<std::mutex> lock(m_);
    log_.clear();
  }
  // Counts deliveries across all connections; Reset sets it back to 0.
  int DocumentsDelivered() const override { return delivered_.load(); }
  uint32_t LastEventThread() const override { return lastEventThread_.load(); }

  // ---- exports ----
  // Logs the call; false (with the last error set) when the script makes it fail.
  bool Enter(const char* name, const std::string& args) {
    std::lock_guard<std::mutex> lock(m_);
    // Each entry reads like name(args), e.g. QV6GetInfo(3,64). The call is logged even when it
    // then fails.
    log_.push_back(std::string(name) + "(" + args + ")");
    auto f = failures_.find(name);
    if (f != failures_.end()) {
      g_lastError = f->second;
      return false;
    }
    // A call that passes clears the last error, so a getter can later tell its own failure apart
    // from an earlier one.
    g_lastError = 0;
    return true;
  }

  Connection* Find(int index) {
    std::lock_guard<std::mutex> lock(m_);
    // An out-of-range index gives -2 and a valid but unopened one gives -5; Close uses the same
    // two numbers.
    if (index < 1 || index > kSlots) {
      g_lastError = -2;
      return nullptr;
    }
    auto it = connections_.find(index);
    if (it == connections_.end()) {
      g_lastError = -5;
      return nullptr;
    }
    return it->second.get();
  }

  int Open() {
    std::unique_lock<std::mutex> lock(m_);
    // A scripted open failure takes precedence over everything else, and nothing is opened.
    if (openFailure_ != 0) {
      g_lastError = openFailure_;
      return 0;
    }
    // Takes the lowest free slot: with 1 and 2 open and 3 closed earlier, the next open gets 3.
    // With all 32 taken, the open fails with -3.
    int index = 1;
    while (index <= kSlots && connections_.count(index) != 0) ++index;
    if (index > kSlots) {
      g_lastError = -3;
      return 0;
    }
    auto c = std::make_unique<Connection>();
    c->index = index;
    // A negative delay stores UINT64_MAX, which Poll treats as never. Otherwise, for example, a
    // delay of 100 opened at 5000 connects on the first tick at or after 5100.
    c->connectAt = connectDelay_ < 0 ? UINT64_MAX : platform::NowMs() + static_cast<uint64_t>(connectDelay_);
    Connection* raw = c.get();
    connections_[index] = std::move(c);
    // m_ is released before the thread starts; the map keeps ownership, and the thread sees only
    // the raw pointer.
    lock.unlock();
    raw->thread = std::thread([this, raw] { Poll(*raw); });
    return index;
  }

  bool Close(int index) {
    std::unique_ptr<Connection> c;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = connections_.find(index);
      if (it == connections_.end()) {
        g_lastError = index < 1 || index > kSlots ? -2 : -5;
        return false;
      }
      // The Connection leaves the map under m_ but is stopped only after m_ is released. Its
      // polling thread may be waiting for m_ inside a tick, so joining under m_ would never
      // return. The unique_ptr frees the Connection only after the join.
      c = std::move(it->second);
      connections_.erase(it);
    }
    Stop(*c);
    return true;
  }

  // Both words are read under one lock, so a caller never sees the status of one script step
  // paired with the error of another.
  void Words(uint32_t* status, uint32_t* error) {
    std::lock_guard<std::mutex> lock(m_);
    *status = status_;
    *error = error_;
  }
  void ClearErrorWord() {
    std::lock_guard<std::mutex> lock(m_);
    error_ = 0;
  }
  // Clears only the lowest status bit; the connected bit and the error word stay as they are.
  void ClearPowerOn() {
    std::lock_guard<std::mutex> lock(m_);
    status_ &= ~0x1u;
  }
  std::vector<uint8_t> Identity() {
    std::lock_guard<std::mutex> lock(m_);
    return identity_;
  }
  int OperatingMode() {
    std::lock_guard<std::mutex> lock(m_);
    return operatingMode_;
  }

  ~Fake() { CloseAll(); }

 private:
  std::vector<Connection*> OpenConnections() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<Connection*> out;
    for (auto& [index, c] : connections_) out.push_back(c.get());
    return out;
  }

  // Swapping the map out empties connections_ at once, so Find already fails for these indices
  // while their threads are joined outside m_.
  void CloseAll() {
    std::map<int, std::unique_ptr<Connection>> all;
    {
      std::lock_guard<std::mutex> lock(m_);
      all.swap(connections_);
    }
    for (auto& [index, c] : all) Stop(*c);
  }

  void Stop(Connection& c) {
    {
      std::lock_guard<platform::RecursiveMutex> lock(c.mutex);
      // Poll checks stop at the start of each tick, so the join waits for the current tick and its
      // sleep to finish.
      c.stop = true;
    }
    if (c.thread.joinable()) c.thread.join();
  }

  // Caller holds the connection mutex.
  void Fire(Connection& c, int event, intptr_t value) {
    lastEventThread_ = platform::GetCurrentThreadId();
    if (c.events[event] != nullptr) c.events[event](event, value);
  }

  void Poll(Connection& c) {
    for (;;) {
      {
        std::lock_guard<platform::RecursiveMutex> lock(c.mutex);
        if (c.stop) return;
        // Connects once: connected then stays true until Disconnect, which also pushes connectAt
        // to never.
        if (!c.connected && c.connectAt != UINT64_MAX && platform::NowMs() >= c.connectAt) {
          c.connected = true;
          {
            std::lock_guard<std::mutex> g(m_);
            // m_ is taken inside the connection mutex here, the order the rest of the class
            // follows.
            status_ |= QV6_STATUS_CONNECTED;
          }
          Fire(c, QV6_EVENT_CONNECTED, 0);
        }
        // Delivery happens under the same lock as the connect, so a document can arrive in the
        // very tick the device connects if scanning was already enabled.
        if (c.connected && c.scanning) DeliverNext(c);
      }
      platform::Sleep(kPollMs);
    }
  }

  // Caller holds the connection mutex.
  void DeliverNext(Connection& c) {
    FakeDocument doc;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (documents_.empty()) return;
      // The delay counts from the enable: scanSince 1000 with delayMs 50 holds the document back
      // until NowMs reaches 1050. Later documents wait behind it.
      if (platform::NowMs() < c.scanSince + documents_.front().delayMs) return;
      doc = documents_.front();
      documents_.pop_front();
    }
    // Like the scanners it stands in for, one enable feeds one document.
    c.scanning = false;
    // Each document gets a fresh Delivered, so pointers handed out for the previous one still
    // point at that document's own buffers.
    auto d = std::make_shared<Delivered>();
    d->codeLine = doc.codeLine;
    d->front = doc.frontDib;
    d->rear = doc.rearDib;
    c.previous = c.current;
    c.current = d;
    RaiseStatus(c, doc.feedStatusWords);
    if (!doc.samples.empty() && c.events[QV6_EVENT_MICR_SAMPLES] != nullptr) {
      // The size is in bytes, not samples: 3 samples give 6.
      QV6MicrSamples s{doc.samples.data(), static_cast<int>(doc.samples.size() * sizeof(uint16_t))};
      // s lives on this stack frame, so the pointer passed to the callback is valid only during
      // the call.
      Fire(c, QV6_EVENT_MICR_SAMPLES, reinterpret_cast<intptr_t>(&s));
    }
    if (c.events[QV6_EVENT_MICR] != nullptr) {
      // Fires even when the code line is empty, passing a pointer to an empty string.
      Fire(c, QV6_EVENT_MICR, reinterpret_cast<intptr_t>(d->codeLine.c_str()));
    }
    if (!d->front.empty()) Fire(c, QV6_EVENT_FRONT_IMAGE, reinterpret_cast<intptr_t>(d->front.data()));
    if (!d->rear.empty()) Fire(c, QV6_EVENT_REAR_IMAGE, reinterpret_cast<intptr_t>(d->rear.data()));
    RaiseStatus(c, doc.statusWords);
    // Incremented after every event of the document, so a test that sees the count rise knows all
    // of that document's events have fired.
    ++delivered_;
  }

  // Caller holds the connection mutex.
  void RaiseStatus(Connection& c, const std::vector<std::pair<uint32_t, uint32_t>>& words) {
    // Each pair goes through the public setter, so the connected bit is kept, and one status event
    // fires per pair: two pairs give two events.
    for (auto [status, error] : words) {
      SetStatusWords(status, error);
      Fire(c, QV6_EVENT_STATUS, 0);
    }
  }

  mutable std::mutex m_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  // Waiting documents in queue order; DeliverNext consumes them from the front.
  std::deque<FakeDocument> documents_;
  // Maps an export name to its scripted last error; a second FailExport for the same name
  // overwrites the first.
  std::map<std::string, int> failures_;
  std::vector<std::string> log_;
  int connectDelay_ = 0;
  int openFailure_ = 0;
  // The one status word all connections share; only Poll and Disconnect change its connected bit.
  uint32_t status_ = 0;
  uint32_t error_ = 0;
  std::vector<uint8_t> identity_;
  int operatingMode_ = 0;
  // Atomic so DocumentsDelivered can read it without m_.
  std::atomic<int> delivered_{0};
  std::atomic<uint32_t> lastEventThread_{0};

 public:
  // Accessors for the exports below.
  void SetScanning(Connection& c, bool on) {
    std::lock_guard<platform::RecursiveMutex> lock(c.mutex);
    // Only an off-to-on change restarts the delay clock. Enabling twice keeps the first time, and
    // since DeliverNext clears scanning, the next enable starts a new delay.
    if (on && !c.scanning) c.scanSince = platform::NowMs();
    c.scanning = on;
  }
  // An empty buffer maps to null, so a document without that side reports no image.
  static const void* Dib(const std::vector<uint8_t>& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
};

Fake& TheFake() {
  // A function-local static: built on first use and destroyed at exit, when ~Fake closes any
  // connections still open.
  static Fake fake;
  return fake;
}

std::string Args(std::initializer_list<std::string> parts) {
  std::string out;
  // Joins the parts with commas, e.g. {"3", "\"a.ini\""} gives 3,"a.ini".
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}
std::string S(const char* text) {
  // Strings are logged in quotes and null as a bare null, so a test can tell a null pointer from
  // the text null.
  return text != nullptr ? std::string("\"") + text + "\"" : "null";
}
std::string N(long long v) {
  return std::to_string(v);
}
// A print bitmap by its first two bytes, so a test sees where the caller's pixels start.
std::string Bits(const void* bits) {
  // Only two bytes are read: a buffer starting 0x12 0x34 logs as bits:1234.
  if (bits == nullptr) return "null";
  const auto* b = static_cast<const uint8_t*>(bits);
  char text[16];
  std::snprintf(text, sizeof text, "bits:%02x%02x", b[0], b[1]);
  return text;
}

// The shape of most exports: log, honour a scripted failure, need an open connection, then act.
template <class Act>
int WithConnection(const char* name, const std::string& args, int index, Act act) {
  Fake& f = TheFake();
  // A scripted failure returns before Find, so the scripted last error stands even for an unopened
  // index.
  if (!f.Enter(name, args)) return 0;
  Connection* c = f.Find(index);
  if (c == nullptr) return 0;
  // The action runs under the connection mutex, serialised with polling ticks. On a polling thread
  // that already holds the mutex, the recursive lock lets a callback's export call through.
  std::lock_guard<platform::RecursiveMutex> lock(c->mutex);
  return act(*c);
}

}  // namespace
}  // namespace zarn::fake

using zarn::fake::Args;
using zarn::fake::Bits;
using zarn::fake::Connection;
using zarn::fake::N;
using zarn::fake::S;
using zarn::fake::TheFake;
using zarn::fake::WithConnection;

extern "C" {

// The control is the same object the exports use, so script changes take effect on the next tick
// or call.
QV6_API zarn::fake::FakeQv6Control* FakeQv6GetControl() {
  return &TheFake();
}

QV6_API int QV6GetLastError(void) {
  return zarn::fake::g_lastError.load();
}

QV6_API int QV6OpenConnection(int eventMode, int messageId, int threadId) {
  // Open does not use the three arguments; they are only logged.
  if (!TheFake().Enter("QV6OpenConnection", Args({N(eventMode), N(messageId), N(threadId)}))) return 0;
  return TheFake().Open();
}

QV6_API int QV6CloseConnection(int index) {
  if (!TheFake().Enter("QV6CloseConnection", N(index))) return 0;
  return TheFake().Close(index) ? 1 : 0;
}

QV6_API int QV6InitDeviceFromFile(int index, const char* iniFile, const char* section) {
  return WithConnection("QV6InitDeviceFromFile", Args({N(index), S(iniFile), S(section)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6GetStatus(int index, int* status, int* errors) {
  return WithConnection("QV6GetStatus", N(index), index, [&](Connection&) {
    uint32_t s = 0, e = 0;
    TheFake().Words(&s, &e);
    if (status != nullptr) *status = static_cast<int>(s);
    if (errors != nullptr) *errors = static_cast<int>(e);
    return 1;
  });
}

QV6_API int QV6GetInfo(int index, char* buffer, int size) {
  return WithConnection("QV6GetInfo", Args({N(index), N(size)}), index, [&](Connection&) {
    // A null buffer or a size of 0 or less returns 0 and leaves the last error at the 0 that Enter
    // set.
    if (buffer == nullptr || size <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(size));
    const std::vector<uint8_t> id = TheFake().Identity();
    // The buffer is zero-filled first, then at most size bytes are copied. A 10-byte identity into
    // size 16 leaves 6 zero bytes; into size 4 it copies 4 bytes and adds no terminator.
    std::memcpy(buffer, id.data(), std::min(id.size(), static_cast<size_t>(size)));
    return 1;
  });
}

QV6_API int QV6EnableScan(int index) {
  return WithConnection("QV6EnableScan", N(index), index, [](Connection& c) {
    TheFake().SetScanning(c, true);
    return 1;
  });
}

QV6_API int QV6DisableScan(int index) {
  return WithConnection("QV6DisableScan", N(index), index, [](Connection& c) {
    TheFake().SetScanning(c, false);
    return 1;
  });
}

// Behaves exactly like QV6EnableScan; only the log name differs.
QV6_API int QV6EnableEarlyScan(int index) {
  return WithConnection("QV6EnableEarlyScan", N(index), index, [](Connection& c) {
    TheFake().SetScanning(c, true);
    return 1;
  });
}

QV6_API void* QV6GetFrontImageDIBPtr(int index) {
  const void* dib = nullptr;
  int ok = WithConnection("QV6GetFrontImageDIBPtr", N(index), index, [&](Connection& c) {
    // Null when nothing has been delivered yet or when that side's DIB is empty.
    dib = c.current ? zarn::fake::Fake::Dib(c.current->front) : nullptr;
    return dib != nullptr ? 1 : 0;
  });
  // Enter cleared the last error, so a zero result with the error still 0 means only that no image
  // was there, reported as -1. A scripted failure or a bad index keeps its own number.
  if (ok == 0 && zarn::fake::g_lastError == 0) zarn::fake::g_lastError = -1;
  return const_cast<void*>(dib);
}

QV6_API void* QV6GetRearImageDIBPtr(int index) {
  const void* dib = nullptr;
  int ok = WithConnection("QV6GetRearImageDIBPtr", N(index), index, [&](Connection& c) {
    dib = c.current ? zarn::fake::Fake::Dib(c.current->rear) : nullptr;
    return dib != nullptr ? 1 : 0;
  });
  if (ok == 0 && zarn::fake::g_lastError == 0) zarn::fake::g_lastError = -1;
  return const_cast<void*>(dib);
}

QV6_API const char* QV6GetMicrCodelinePtr(int index) {
  const char* line = nullptr;
  int ok = WithConnection("QV6GetMicrCodelinePtr", N(index), index, [&](Connection& c) {
    // Once a document has arrived, the code-line pointer is never null, even for an empty line.
    line = c.current ? c.current->codeLine.c_str() : nullptr;
    return line != nullptr ? 1 : 0;
  });
  if (ok == 0 && zarn::fake::g_lastError == 0) zarn::fake::g_lastError = -1;
  return line;
}

QV6_API int QV6UpdateFirmw(int index, const char* file) {
  return WithConnection("QV6UpdateFirmw", Args({N(index), S(file)}), index, [](Connection&) { return 1; });
}

QV6_API int QV6EjectDocument(int index, int value) {
  return WithConnection("QV6EjectDocument", Args({N(index), N(value)}), index, [](Connection&) { return 1; });
}

QV6_API int QV6SetBmpToPrint(int index, const void* bits, int width, int rows, int position, int flags) {
  return WithConnection("QV6SetBmpToPrint",
                        Args({N(index), Bits(bits), N(width), N(rows), N(position), N(flags)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6StringToPrint(int index, const char* text, int length, int position, int flags) {
  return WithConnection("QV6StringToPrint", Args({N(index), S(text), N(length), N(position), N(flags)}),
                        index, [](Connection&) { return 1; });
}

QV6_API int QV6SetEventFunction(int index, int event, QV6EventCallback fn) {
  return WithConnection("QV6SetEventFunction", Args({N(index), N(event), fn != nullptr ? "fn" : "null"}),
                        index, [&](Connection& c) {
                          // The range check comes after logging and the index check, so an
                          // out-of-range event is still logged and then fails with -1.
                          if (event < 0 || event >= zarn::fake::kEvents) {
                            zarn::fake::g_lastError = -1;
                            return 0;
                          }
                          // announce is worked out before the slot is overwritten. Only a first
                          // function set while connected is told; replacing a set function, or
                          // clearing one with null, fires nothing.
                          const bool announce = event == QV6_EVENT_CONNECTED && c.connected &&
                                                c.events[event] == nullptr && fn != nullptr;
                          c.events[event] = fn;
                          // As the device library does: a device already connected announces itself at
                          // once to a newly set connect function, on the caller's thread.
                          if (announce) fn(QV6_EVENT_CONNECTED, 0);
                          return 1;
                        });
}

QV6_API int QV6ClearPowerOnFlag(int index) {
  return WithConnection("QV6ClearPowerOnFlag", N(index), index, [](Connection&) {
    TheFake().ClearPowerOn();
    return 1;
  });
}

QV6_API int QV6SetEnv(const char* descriptorIni, const char* section) {
  // The call is logged, but a scripted failure for it is ignored: the last error is reset and 1
  // returned.
  TheFake().Enter("QV6SetEnv", Args({S(descriptorIni), S(section)}));
  zarn::fake::g_lastError = 0;
  return 1;
}

QV6_API int QV6ClearErrors(int index, int unused) {
  return WithConnection("QV6ClearErrors", Args({N(index), N(unused)}), index, [](Connection&) {
    // Clears only the error word, and since that word is shared, it is cleared for every
    // connection.
    TheFake().ClearErrorWord();
    return 1;
  });
}

QV6_API int QV6SetDestinationPocket(int index, int pocket) {
  return WithConnection("QV6SetDestinationPocket", Args({N(index), N(pocket)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6GetOperatingMode(int index, int* mode) {
  return WithConnection("QV6GetOperatingMode", N(index), index, [&](Connection&) {
    if (mode != nullptr) *mode = TheFake().OperatingMode();
    return 1;
  });
}

QV6_API int QV6MaintenanceMode(int index, int value) {
  return WithConnection("QV6MaintenanceMode", Args({N(index), N(value)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6SetConfig_MicrGain(int index, int a, int b) {
  return WithConnection("QV6SetConfig_MicrGain", Args({N(index), N(a), N(b)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6SetConfig_MicrAgc(int index, int a, int b) {
  return WithConnection("QV6SetConfig_MicrAgc", Args({N(index), N(a), N(b)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6SetConfig_ScanMode(int index, int mode) {
  return WithConnection("QV6SetConfig_ScanMode", Args({N(index), N(mode)}), index,
                        [](Connection&) { return 1; });
}

QV6_API int QV6Frank(int index, int value, int unused1, int unused2) {
  return WithConnection("QV6Frank", Args({N(index), N(value), N(unused1), N(unused2)}), index,
                        [](Connection&) { return 1; });
}

}  // extern "C"
