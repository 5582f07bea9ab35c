// This binary's replacement of the global operator new and delete, for suites that make chosen allocations
// fail: every plain and array form, each block from std::malloc and freed with std::free. The suite defines
// AllocationFails, which sees every allocation of every thread in order.
#pragma once

#include <cstddef>

namespace zarn::testing {

// True makes this allocation fail (null from the nothrow forms, std::bad_alloc from the others).
bool AllocationFails(std::size_t size) noexcept;

}  // namespace zarn::testing
