// The global operator new and delete of the suites that make chosen allocations fail.
#include "replaced_new.h"

#include <cstdlib>
#include <new>

namespace {

// Asks AllocationFails before each allocation. A zero size is raised to 1 because std::malloc(0)
// may return null, which would then be taken as a failure.
void* Allocate(std::size_t size) noexcept {
  if (zarn::testing::AllocationFails(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The throwing forms turn a refused allocation into std::bad_alloc, while the nothrow forms below
// return the null as is.
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
// Every form frees with std::free, matching the std::malloc behind each new here. The sized forms
// ignore the size.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
