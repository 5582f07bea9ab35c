// The first series' bulk layer: one device handle for the whole process, command control requests and
// piecewise bulk transfers.
#include "transport/bulk_layer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qv6 {
namespace {

// Guards the open, close and handle-check sequences on g_handle; g_opened and g_lastError are
// atomics and are also read without it.
std::mutex g_tableMutex;
// The one device handle the process may hold; while it is set, OpenDevice refuses a second open.
platform::driver::Handle g_handle = platform::driver::kInvalidHandle;
// Set by OpenDevice and cleared by Reset; DeviceControl and Opened consult only this flag.
std::atomic<bool> g_opened{false};
// The most recent system or layer error code, read through LastError by callers such as
// ScannerInterface::Read.
std::atomic<uint32_t> g_lastError{0};

// Total number of calls a reply-expecting command gets when each reply comes back empty.
constexpr uint32_t kCommandRetries = 3;

// True only for the exact handle OpenDevice returned while the layer still holds it; Write and
// Read refuse any other handle before any I/O.
bool IsTableHandle(platform::driver::Handle handle) {
  std::lock_guard lock(g_tableMutex);
  return g_opened && handle != platform::driver::kInvalidHandle && handle == g_handle;
}

// A time-out of 0 means no limit; any other value is passed through as milliseconds, e.g. 500
// waits at most 500 ms.
uint32_t WaitLimit(int32_t timeoutMs) {
  return timeoutMs == 0 ? platform::driver::kInfinite : static_cast<uint32_t>(timeoutMs);
}

// Moves one piece with an overlapped call and its wait. Returns false on failure with the last error set.
template <class Call>
bool OverlappedPiece(platform::driver::Handle handle, platform::driver::Overlapped* overlapped,
                     int32_t timeoutMs, uint32_t* moved, Call call) {
  // Without a caller's record the local one is used; it lives until the function returns, so it
  // outlasts the wait on it.
  platform::driver::Overlapped local{};
  platform::driver::Overlapped* record = overlapped != nullptr ? overlapped : &local;
  *record = platform::driver::Overlapped{};
  // The call issues the read or write with this record and fills moved itself when it completes at
  // once.
  bool ok = call(record);
  // Captured straight after the call, before the wait or result query can change the system error.
  g_lastError = platform::driver::GetLastError();
  if (!ok) {
    // Any failure other than a pending operation is final.
    if (g_lastError != platform::driver::kErrorIoPending) return false;
    // Every wait outcome other than the signalled object is reported as a time-out.
    if (platform::driver::WaitForOverlapped(record, WaitLimit(timeoutMs)) != platform::driver::kWaitObject0) {
      g_lastError = platform::driver::kErrorTimeout;
      return false;
    }
    // A pending call that finished with an error is a failure, not an empty piece.
    if (!platform::driver::GetOverlappedResult(handle, record, moved, false)) {
      g_lastError = platform::driver::GetLastError();
      return false;
    }
    // A pending piece that finished cleanly leaves no error behind.
    g_lastError = 0;
    return true;
  }
  // An immediate completion counts as success unless the error word reads as a time-out.
  return g_lastError != platform::driver::kErrorTimeout;
}

}  // namespace

// Forgets the held handle without calling CloseHandle on it and clears the flag and error, so
// OpenDevice can open again.
void BulkLayer::Reset() {
  std::lock_guard lock(g_tableMutex);
  g_handle = platform::driver::kInvalidHandle;
  g_opened = false;
  g_lastError = 0;
}

platform::driver::Handle BulkLayer::OpenDevice(int deviceNumber) {
  // Only device number 1 exists in this layer.
  if (deviceNumber != 1) return platform::driver::kInvalidHandle;
  std::lock_guard lock(g_tableMutex);
  if (g_handle != platform::driver::kInvalidHandle) return platform::driver::kInvalidHandle;
  // Share mode 0 asks the system for exclusive access to the device name.
  platform::driver::Handle handle = platform::driver::CreateFileA(
      kDeviceName, platform::driver::kGenericRead | platform::driver::kGenericWrite, 0,
      platform::driver::kOpenExisting, 0);
  if (handle == platform::driver::kInvalidHandle) return platform::driver::kInvalidHandle;
  g_handle = handle;
  g_opened = true;
  return handle;
}

int BulkLayer::CloseDevice(platform::driver::Handle handle) {
  std::lock_guard lock(g_tableMutex);
  // An invalid, unknown or already closed handle is ignored; the call still returns 1.
  if (handle != platform::driver::kInvalidHandle && g_opened && handle == g_handle) {
    platform::driver::CloseHandle(handle);
    g_handle = platform::driver::kInvalidHandle;
  }
  return 1;
}

int BulkLayer::Write(platform::driver::Handle handle, const uint8_t* data, uint32_t length, uint32_t* written,
                     platform::driver::Overlapped* overlapped, int32_t timeoutMs) {
  // A null buffer with length 0 passes: the loop never runs, written becomes 0 and the result is
  // 1.
  if (!IsTableHandle(handle) || (data == nullptr && length != 0)) return 0;
  uint32_t total = 0;
  uint32_t remaining = length;
  const uint8_t* source = data;
  while (remaining > 0) {
    // Example: 8192 bytes go as two pieces of 4096; 5000 bytes as 4096 then 904.
    uint32_t piece = std::min(remaining, kPieceSize);
    uint32_t moved = 0;
    bool ok;
    // kPlainCalls selects blocking calls with no overlapped record and no time-out.
    if (timeoutMs == kPlainCalls) {
      ok = platform::driver::WriteFile(handle, source, piece, &moved, nullptr);
      if (!ok) g_lastError = platform::driver::GetLastError();
    } else {
      // The lambda takes moved by reference, so an immediate completion fills it here; a pending
      // one fills it through GetOverlappedResult.
      ok = OverlappedPiece(handle, overlapped, timeoutMs, &moved, [&](platform::driver::Overlapped* record) {
        return platform::driver::WriteFile(handle, source, piece, &moved, record);
      });
    }
    if (!ok) return 0;
    // A piece that moved less than asked would silently drop data; one that claims more is not trusted.
    if (moved != piece) {
      g_lastError = moved < piece ? platform::driver::kErrorWriteFault : platform::driver::kErrorInvalidData;
      return 0;
    }
    source += moved;
    total += moved;
    remaining -= piece;
  }
  // Set only on success; after a failure the caller's value is left as it was.
  if (written != nullptr) *written = total;
  return 1;
}

int BulkLayer::Read(platform::driver::Handle handle, uint8_t* buffer, uint32_t length, uint32_t* read,
                    platform::driver::Overlapped* overlapped, int32_t timeoutMs) {
  if (!IsTableHandle(handle) || (buffer == nullptr && length != 0)) return 0;
  uint32_t total = 0;
  uint32_t remaining = length;
  uint8_t* target = buffer;
  // One call per 4096 bytes of the request; a short piece shortens the total, and the next piece lands
  // behind the bytes received, so every call stays inside the caller's buffer.
  while (remaining > 0) {
    uint32_t piece = std::min(remaining, kPieceSize);
    uint32_t moved = 0;
    bool ok;
    if (timeoutMs == kPlainCalls) {
      ok = platform::driver::ReadFile(handle, target, piece, &moved, nullptr);
      if (!ok) g_lastError = platform::driver::GetLastError();
    } else {
      ok = OverlappedPiece(handle, overlapped, timeoutMs, &moved, [&](platform::driver::Overlapped* record) {
        return platform::driver::ReadFile(handle, target, piece, &moved, record);
      });
    }
    if (!ok) return 0;
    // Only a claim above the piece is rejected; fewer bytes are accepted.
    if (moved > piece) {
      g_lastError = platform::driver::kErrorInvalidData;
      return 0;
    }
    target += moved;
    total += moved;
    // The request is consumed by whole pieces while the target moves by bytes received: 9000 bytes
    // with a 1000-byte second piece asks 4096, 4096 and 808 and totals 5904.
    remaining -= piece;
  }
  if (read != nullptr) *read = total;
  return 1;
}

int BulkLayer::DeviceControl(platform::driver::Handle handle, int deviceNumber, const uint8_t* block,
                             uint32_t blockLength, uint8_t* reply, uint32_t replyCapacity, uint32_t* returned,
                             platform::driver::Overlapped* overlapped, int32_t timeoutMs) {
  // Returns 0 without setting an error when no device was ever opened.
  if (!g_opened) return 0;
  if (deviceNumber != 1) {
    g_lastError = platform::driver::kErrorInvalidFunction;
    return 0;
  }
  // A null reply buffer forces the without-reply control code.
  if (reply == nullptr) replyCapacity = 0;
  uint32_t code = replyCapacity != 0 ? kControlWithReply : kControlWithoutReply;
  uint32_t count = 0;

  if (timeoutMs == kPlainCalls) {
    // Only the plain path checks the block length; the refusal happens before any driver call.
    if (block == nullptr || blockLength < kCommandLength) {
      g_lastError = platform::driver::kErrorInsufficientBuffer;
      return 0;
    }
    if (replyCapacity == 0) {
      bool ok =
          platform::driver::DeviceIoControl(handle, code, block, blockLength, nullptr, 0, &count, nullptr);
      g_lastError = platform::driver::GetLastError();
      // Reports the bytes beyond kCommandLength, and does so whether or not the call succeeded.
      if (returned != nullptr) *returned = blockLength - kCommandLength;
      return ok ? 1 : 0;
    }
    // An empty reply is asked for again, up to three calls in all; a failing call is not repeated.
    for (uint32_t attempt = 0; attempt < kCommandRetries; ++attempt) {
      count = 0;
      bool ok = platform::driver::DeviceIoControl(handle, code, block, blockLength, reply, replyCapacity,
                                                  &count, nullptr);
      g_lastError = platform::driver::GetLastError();
      if (!ok) return 0;
      // An oversized count fails at once and is not retried.
      if (count > replyCapacity) {
        g_lastError = platform::driver::kErrorInvalidData;
        return 0;
      }
      if (count != 0) {
        if (returned != nullptr) *returned = count;
        return 1;
      }
    }
    // Three empty replies end in failure with 0 returned, the error word holding the last call's
    // code.
    if (returned != nullptr) *returned = 0;
    return 0;
  }

  // The overlapped path sends one call only, with no block length check and no empty-reply retry.
  platform::driver::Overlapped local{};
  platform::driver::Overlapped* record = overlapped != nullptr ? overlapped : &local;
  *record = platform::driver::Overlapped{};
  bool ok = platform::driver::DeviceIoControl(handle, code, block, blockLength, reply, replyCapacity, &count,
                                              record);
  g_lastError = platform::driver::GetLastError();
  if (!ok) {
    if (g_lastError != platform::driver::kErrorIoPending) return 0;
    if (platform::driver::WaitForOverlapped(record, WaitLimit(timeoutMs)) != platform::driver::kWaitObject0) {
      // A wait that ran out is a failure: the command's outcome is unknown.
      g_lastError = platform::driver::kErrorTimeout;
      if (returned != nullptr) *returned = 0;
      return 0;
    }
    // On this failure returned is left unchanged.
    if (!platform::driver::GetOverlappedResult(handle, record, &count, false)) {
      g_lastError = platform::driver::GetLastError();
      return 0;
    }
    g_lastError = 0;
  }
  // With no reply buffer any count is accepted and handed on.
  if (count > replyCapacity && replyCapacity != 0) {
    g_lastError = platform::driver::kErrorInvalidData;
    return 0;
  }
  if (returned != nullptr) *returned = count;
  return 1;
}

uint32_t BulkLayer::LastError() {
  return g_lastError;
}
bool BulkLayer::Opened() {
  return g_opened;
}

}  // namespace qv6
