// The frame around every ZARN entry point: the call's body runs inside it, and an exception that would leave
// the API becomes the call's result instead, one place for all calls:
//   std::bad_alloc        -> `noMemory` (kAllocError, "Error Allocating Memory", for the int calls)
//   other std::exception  -> `failure`  (kGeneralError, "General Zarn Error", for the int calls)
// with one level-1 trace line "<call>: <what>". The body keeps its own trace lines and results; helpers that
// turn their own allocation failures into a code of theirs keep doing so.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

// The line of the frame; a line that cannot be written (no memory for it either) is dropped.
inline void TraceFrameException(const char* call, const char* what) noexcept {
  try {
    TraceAt(1, "%s: %s", call, what);
  } catch (...) {
  }
}

template <class R, class Body>
R ApiFrameWith(const char* call, R noMemory, R failure, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    TraceFrameException(call, "out of memory");
    return noMemory;
  } catch (const std::exception& e) {
    TraceFrameException(call, e.what());
    return failure;
  }
}

// The frame of the calls that return a status code.
template <class Body>
int ApiFrame(const char* call, Body&& body) {
  return ApiFrameWith<int>(call, kAllocError, kGeneralError, std::forward<Body>(body));
}

}  // namespace zarn
