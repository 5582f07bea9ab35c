// Driver-device calls routed to the simulated devices of the registry, with fault injection, the
// overlapped-call emulation and the call trace.
#include "driver/device_io.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "platform/clock.h"
#include "registry_state.h"

namespace platform::driver {
namespace {

// Each thread keeps its own last error, and every entry point below writes it before it returns,
// so one thread's failure never shows up in another thread's GetLastError.
thread_local uint32_t t_lastError = 0;

using detail::Attachment;
using detail::GetState;
using detail::Key;
using detail::State;

// Over every byte of a traced transfer: indexed through a pointer, since the span's iterators stay calls
// per byte in the unoptimised sanitizer builds, where this loop was a sixth of a traced suite's time.
uint32_t Fnv1a(std::span<const uint8_t> data) {
  // The standard 32-bit FNV-1a offset basis and prime, so the hashes in a transcript stay
  // comparable across runs.
  uint32_t hash = 2166136261u;
  const uint8_t* bytes = data.data();
  for (size_t i = 0, n = data.size(); i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// The seed is the registry's shared garbageSeed, advanced once per byte and held under state.mu by
// the callers, so the garbage a call gets depends on how many bytes were garbled before it, and
// Reset makes a run repeat.
void FillGarbage(std::span<uint8_t> data, uint32_t& seed) {
  for (auto& b : data) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed);
  }
}

// One I/O call on its way to a device: what the caller passed and what it will be told.
struct Call {
  CallKind kind;
  uint32_t code = 0;
  std::span<const uint8_t> in;  // control input block, or data to write
  std::span<uint8_t> out;       // control data buffer, or read buffer
  // Null for a plain call; it decides whether a delay sleeps on the calling thread or leaves the
  // call pending.
  Overlapped* overlapped = nullptr;
};

// What the caller will be told; the pending fields are copied into the caller's Overlapped by
// Report.
struct Outcome {
  bool ok = false;
  uint32_t error = 0;
  // It may exceed the buffer under an oversize fault; Report clamps it to 32 bits.
  size_t reported = 0;
  bool pending = false;
  bool neverCompletes = false;
  uint64_t completeAtMs = 0;
};

// The attachment's callMu lets one device see one call at a time across threads. `out` and `data`
// come apart from the call because a fault may have shortened or replaced them.
Reply Invoke(Attachment& attachment, const Call& call, std::span<uint8_t> out,
             std::span<const uint8_t> data) {
  std::lock_guard lock(attachment.callMu);
  switch (call.kind) {
    case CallKind::kControl:
      return attachment.device->Control(call.code, call.in, out);
    case CallKind::kRead:
      return attachment.device->Read(out);
    default:
      return attachment.device->Write(data);
  }
}

// The device a call on `handle` goes to, and the fault it meets: the name's schedule decides first, then
// the faults added one by one; an unplug fault takes the device off the bus here. False for a handle that
// is not open.
bool Target(Handle handle, const Call& call, std::shared_ptr<Attachment>* attachment, std::string* name,
            std::optional<Fault>* fault) {
  auto& state = GetState();
  std::shared_ptr<FaultSchedule> schedule;
  {
    std::lock_guard lock(state.mu);
    auto it = state.handles.find(handle);
    if (it == state.handles.end()) return false;
    *attachment = it->second.attachment;
    *name = it->second.name;
    // A schedule is asked only while the device is present.
    auto planned = state.schedules.find(Key(*name));
    if ((*attachment)->present && planned != state.schedules.end()) schedule = planned->second;
  }
  // Outside the lock: a schedule keeps its own state, and may look at the device's.
  if (schedule) *fault = schedule->OnCall(CallView{call.kind, call.code, call.in, call.out});
  // The device may have been unplugged while the schedule ran. An unplugged device drops any
  // fault, so Route reports ERROR_DEVICE_NOT_CONNECTED. The queued faults are consulted only when
  // the schedule returned nothing, so their skip counters do not move on a call the schedule
  // decided.
  std::lock_guard lock(state.mu);
  if (!(*attachment)->present) {
    fault->reset();
  } else if (!*fault) {
    *fault = detail::TakeFault(state, Key(*name), call.kind, call.code);
  }
  // After this the attachment's present flag is false, so Route's presence check fails the call
  // with ERROR_DEVICE_NOT_CONNECTED.
  if (*fault && (*fault)->kind == FaultKind::kUnplug) detail::Unplug(state, *attachment);
  return true;
}

// Finds the device and fault, applies the fault before or after the device answers, and records
// the call in the trace on every path after the handle was found.
Outcome Route(Handle handle, const Call& call) {
  auto& state = GetState();
  std::shared_ptr<Attachment> attachment;
  std::string name;
  std::optional<Fault> fault;
  // An unknown handle is not traced, since `finish` is never reached.
  if (!Target(handle, call, &attachment, &name, &fault)) return Outcome{false, kErrorInvalidHandle};

  Outcome outcome;
  // The record is built and hashed outside the lock; AddTrace checks the enabled flag again under
  // the lock.
  auto finish = [&](Outcome result) {
    {
      std::lock_guard lock(state.mu);
      if (!state.traceEnabled) return result;
    }
    TraceRecord record;
    record.kind = call.kind;
    record.device = name;
    record.code = call.code;
    record.input.assign(call.in.begin(),
                        call.in.begin() + std::min(call.in.size(), TraceRecord::kMaxStoredBytes));
    record.inputHash = Fnv1a(call.in);
    record.capacity = call.kind == CallKind::kWrite ? call.in.size() : call.out.size();
    record.ok = result.ok;
    // A pending call is recorded with 997 even though `ok` is false.
    record.error = result.pending ? kErrorIoPending : result.error;
    record.reported = result.reported;
    if (result.ok || result.pending) {
      // Output is clipped to the buffer: a 64-byte read that reports 80 under an oversize fault
      // stores and hashes 64 bytes.
      auto returned = call.out.first(std::min(result.reported, call.out.size()));
      if (call.kind == CallKind::kWrite) returned = {};
      record.output.assign(returned.begin(),
                           returned.begin() + std::min(returned.size(), TraceRecord::kMaxStoredBytes));
      record.outputHash = Fnv1a(returned);
    }
    std::lock_guard lock(state.mu);
    detail::AddTrace(state, std::move(record));
    return result;
  };

  bool present;
  {
    std::lock_guard lock(state.mu);
    // Read under the lock because another thread may unplug the device at any time.
    present = attachment->present;
  }
  if (!present) return finish(Outcome{false, kErrorDeviceNotConnected});

  std::span<uint8_t> out = call.out;
  std::span<const uint8_t> data = call.in;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::kFail:
        return finish(Outcome{false, fault->error});
      case FaultKind::kNoAnswer:
        if (call.overlapped != nullptr) {
          // Marked as never completing: a bounded wait times out and an unbounded one returns
          // kWaitFailed.
          Outcome pending{false, 0, 0, true, true};
          return finish(pending);
        }
        // A plain call blocks for delayMs on the platform clock and then fails; the device never
        // sees it.
        platform::Sleep(fault->delayMs);
        return finish(Outcome{false, kErrorSemTimeout});
      case FaultKind::kZeroBytes:
        // The device is not called at all.
        return finish(Outcome{true, 0, 0});
      case FaultKind::kShort:
        // With bytes = 8, a 64-byte read or control buffer reaches the device as an 8-byte span; a
        // write hands over its first 8 bytes.
        if (call.kind == CallKind::kWrite) {
          data = data.first(std::min(data.size(), fault->bytes));
        } else {
          out = out.first(std::min(out.size(), fault->bytes));
        }
        break;
      case FaultKind::kDelay:
        // A plain call sleeps before the device sees it. An overlapped call reaches the device at
        // once and is marked pending afterwards.
        if (call.overlapped == nullptr) platform::Sleep(fault->delayMs);
        break;
      case FaultKind::kUnplug:
        return finish(Outcome{false, kErrorDeviceNotConnected});
      default:
        break;
    }
  }

  // A write through the control or write path must not let a garbage fault touch the caller's data.
  std::vector<uint8_t> garbled;
  // The write is copied so the caller's buffer stays as it is. With a 10-byte write and bytes = 4,
  // bytes 4 to 9 of the copy are replaced.
  if (fault && fault->kind == FaultKind::kGarbage && call.kind == CallKind::kWrite) {
    garbled.assign(data.begin(), data.end());
    std::lock_guard lock(state.mu);
    FillGarbage(std::span<uint8_t>(garbled).subspan(std::min(garbled.size(), fault->bytes)),
                state.garbageSeed);
    data = garbled;
  }

  Reply reply = Invoke(*attachment, call, out, data);
  // A failed reply reports zero bytes whatever the device put in `bytes`.
  outcome = Outcome{reply.ok, reply.ok ? kErrorSuccess : reply.error, reply.ok ? reply.bytes : 0};
  if (fault && reply.ok) {
    if (fault->kind == FaultKind::kOversize) {
      // The count ignores what the device moved: a 64-byte read with bytes = 16 reports 80.
      outcome.reported = (call.kind == CallKind::kWrite ? call.in.size() : call.out.size()) + fault->bytes;
    } else if (fault->kind == FaultKind::kGarbage && call.kind != CallKind::kWrite) {
      // When the device moved nothing or more than the buffer, the whole buffer is reported and
      // garbled. A 32-byte read answered with 0 bytes reports 32, and every byte from `bytes`
      // onward is replaced.
      if (outcome.reported == 0 || outcome.reported > out.size()) outcome.reported = out.size();
      std::lock_guard lock(state.mu);
      FillGarbage(out.first(outcome.reported).subspan(std::min(outcome.reported, fault->bytes)),
                  state.garbageSeed);
    }
  }
  // The device has already answered; the call only looks unfinished until the clock reaches now +
  // delayMs.
  if (fault && fault->kind == FaultKind::kDelay && call.overlapped != nullptr) {
    outcome.pending = true;
    outcome.completeAtMs = platform::NowMs() + fault->delayMs;
  }
  return finish(outcome);
}

// Reports an outcome to the caller the Windows way.
bool Report(const Outcome& outcome, uint32_t* count, Overlapped* overlapped) {
  // The record is cleared first so no field from an earlier call survives.
  if (overlapped != nullptr) {
    *overlapped = Overlapped{};
    overlapped->pending = outcome.pending;
    overlapped->neverCompletes = outcome.neverCompletes;
    overlapped->completeAtMs = outcome.completeAtMs;
    overlapped->ok = outcome.ok;
    overlapped->error = outcome.error;
    overlapped->bytes = static_cast<uint32_t>(std::min<size_t>(outcome.reported, UINT32_MAX));
  }
  // The count pointer is left untouched; the caller fetches the count through GetOverlappedResult.
  if (outcome.pending) {
    t_lastError = kErrorIoPending;
    return false;
  }
  if (count != nullptr)
    *count = outcome.ok ? static_cast<uint32_t>(std::min<size_t>(outcome.reported, UINT32_MAX)) : 0;
  t_lastError = outcome.ok ? kErrorSuccess : outcome.error;
  return outcome.ok;
}

}  // namespace

uint32_t GetLastError() {
  return t_lastError;
}
void SetLastError(uint32_t error) {
  t_lastError = error;
}

// Only the name and shareMode are used; a share mode of 0 asks for sole use of the device.
Handle CreateFileA(const char* name, uint32_t access, uint32_t shareMode, uint32_t creation, uint32_t flags) {
  (void)access;
  (void)creation;
  (void)flags;
  if (name == nullptr) {
    t_lastError = kErrorInvalidParameter;
    return kInvalidHandle;
  }
  auto& state = GetState();
  std::shared_ptr<Attachment> attachment;
  std::optional<Fault> fault;
  std::string key = Key(name);
  {
    std::lock_guard lock(state.mu);
    // The open fault is taken before the device is looked up, so it is used up even when no device
    // is attached under the name.
    fault = detail::TakeFault(state, key, CallKind::kOpen, 0);
  }
  // The delay is slept outside the lock so other calls carry on meanwhile.
  if (fault && fault->kind == FaultKind::kDelay) platform::Sleep(fault->delayMs);

  uint32_t error = kErrorSuccess;
  Handle handle = kInvalidHandle;
  {
    std::lock_guard lock(state.mu);
    auto it = state.attached.find(key);
    if (it == state.attached.end()) {
      error = kErrorFileNotFound;
    } else if (fault && fault->kind != FaultKind::kDelay) {
      // Every fault other than a delay fails the open: kFail with its own error, an unplug
      // detaches the device and reports ERROR_FILE_NOT_FOUND, and any other kind reports
      // ERROR_GEN_FAILURE.
      error = fault->kind == FaultKind::kFail ? fault->error : kErrorGenFailure;
      if (fault->kind == FaultKind::kUnplug) {
        detail::Unplug(state, it->second);
        error = kErrorFileNotFound;
      }
    } else if (it->second->exclusive || (shareMode == 0 && it->second->openHandles > 0)) {
      error = kErrorSharingViolation;
    } else {
      attachment = it->second;
      ++attachment->openHandles;
      attachment->exclusive = shareMode == 0;
      handle = state.nextHandle;
      state.nextHandle += 4;
      state.handles[handle] = detail::OpenHandle{name, attachment};
      // Only successful opens are counted.
      ++state.opens[key];
    }
    // Failed opens are traced too; AddTrace drops the record while tracing is off.
    TraceRecord record;
    record.kind = CallKind::kOpen;
    record.device = name;
    record.ok = handle != kInvalidHandle;
    record.error = error;
    detail::AddTrace(state, std::move(record));
  }
  // OnOpen runs outside the registry lock, under the device's own callMu, after the handle is
  // already usable.
  if (attachment) {
    std::lock_guard lock(attachment->callMu);
    attachment->device->OnOpen();
  }
  t_lastError = error;
  return handle;
}

bool CloseHandle(Handle handle) {
  auto& state = GetState();
  std::shared_ptr<Attachment> attachment;
  {
    // Closing works on an unplugged device too, since the handle keeps its attachment; OnClose is
    // still called.
    std::lock_guard lock(state.mu);
    auto it = state.handles.find(handle);
    if (it == state.handles.end()) {
      t_lastError = kErrorInvalidHandle;
      return false;
    }
    attachment = it->second.attachment;
    std::string name = it->second.name;
    state.handles.erase(it);
    if (attachment->openHandles > 0) --attachment->openHandles;
    // Sole use ends only when the last handle is closed.
    if (attachment->openHandles == 0) attachment->exclusive = false;
    ++state.closes[Key(name)];
    TraceRecord record;
    record.kind = CallKind::kClose;
    record.device = name;
    record.ok = true;
    detail::AddTrace(state, std::move(record));
  }
  {
    std::lock_guard lock(attachment->callMu);
    attachment->device->OnClose();
  }
  t_lastError = kErrorSuccess;
  return true;
}

bool DeviceIoControl(Handle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                     uint32_t outLength, uint32_t* returned, Overlapped* overlapped) {
  // A null pointer is accepted only with a zero length.
  if ((in == nullptr && inLength != 0) || (out == nullptr && outLength != 0)) {
    t_lastError = kErrorInvalidParameter;
    return false;
  }
  Call call{CallKind::kControl, code};
  // A zero length leaves the span empty even when a pointer was passed.
  if (inLength != 0) call.in = {static_cast<const uint8_t*>(in), inLength};
  if (outLength != 0) call.out = {static_cast<uint8_t*>(out), outLength};
  call.overlapped = overlapped;
  return Report(Route(handle, call), returned, overlapped);
}

bool ReadFile(Handle handle, void* buffer, uint32_t length, uint32_t* read, Overlapped* overlapped) {
  if (buffer == nullptr && length != 0) {
    t_lastError = kErrorInvalidParameter;
    return false;
  }
  Call call{CallKind::kRead};
  if (length != 0) call.out = {static_cast<uint8_t*>(buffer), length};
  call.overlapped = overlapped;
  return Report(Route(handle, call), read, overlapped);
}

bool WriteFile(Handle handle, const void* data, uint32_t length, uint32_t* written, Overlapped* overlapped) {
  if (data == nullptr && length != 0) {
    t_lastError = kErrorInvalidParameter;
    return false;
  }
  Call call{CallKind::kWrite};
  if (length != 0) call.in = {static_cast<const uint8_t*>(data), length};
  call.overlapped = overlapped;
  return Report(Route(handle, call), written, overlapped);
}

uint32_t WaitForOverlapped(Overlapped* overlapped, uint32_t timeoutMs) {
  if (overlapped == nullptr) return kWaitFailed;
  if (!overlapped->pending) return kWaitObject0;
  if (overlapped->neverCompletes) {
    if (timeoutMs == kInfinite) return kWaitFailed;
    platform::Sleep(timeoutMs);
    return kWaitTimeout;
  }
  uint64_t now = platform::NowMs();
  // The call is finished once the platform clock reaches completeAtMs.
  if (now >= overlapped->completeAtMs) return kWaitObject0;
  uint64_t remaining = overlapped->completeAtMs - now;
  // With 50 ms remaining, a 20 ms timeout sleeps 20 and returns kWaitTimeout; a 100 ms timeout
  // sleeps 50 and returns kWaitObject0.
  if (timeoutMs != kInfinite && remaining > timeoutMs) {
    platform::Sleep(timeoutMs);
    return kWaitTimeout;
  }
  platform::Sleep(static_cast<uint32_t>(remaining));
  return kWaitObject0;
}

bool GetOverlappedResult(Handle handle, Overlapped* overlapped, uint32_t* transferred, bool wait) {
  (void)handle;
  if (overlapped == nullptr) {
    t_lastError = kErrorInvalidParameter;
    return false;
  }
  if (overlapped->pending) {
    // Without waiting, a delayed call counts as finished once the clock has passed its completion
    // time.
    bool finished = !overlapped->neverCompletes && platform::NowMs() >= overlapped->completeAtMs;
    if (!finished && wait) finished = WaitForOverlapped(overlapped, kInfinite) == kWaitObject0;
    if (!finished) {
      t_lastError = kErrorIoIncomplete;
      return false;
    }
  }
  // The pending flag is never cleared, so every later call decides again from the clock.
  if (transferred != nullptr) *transferred = overlapped->ok ? overlapped->bytes : 0;
  t_lastError = overlapped->ok ? kErrorSuccess : overlapped->error;
  return overlapped->ok;
}

}  // namespace platform::driver
