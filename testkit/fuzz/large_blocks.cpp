// The operator new and delete of the fuzz targets that link zc_fuzz_large_blocks.
//
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Each input of a device-library target builds a fresh model, whose line buffers and tables take
// megabytes. Under ASan every large allocation is a fresh mapping, so those megabytes cost a page fault per 4
// KiB on every input: most of a run. This operator new hands large blocks out of mappings kept for the
// process instead. A block is poisoned while free and poisoned past the requested size while used, with at
// least kSlack poisoned bytes behind it (a size of a power of two gets a mapping twice as large), so
// overflows and uses after delete still stop the run. A deleted block is held back from reuse until
// kQuarantineBytes of other large blocks were deleted after it (or kQuarantineBlocks of them), as the
// sanitizer holds back its own: handed out again at once, a use through a stale pointer would read the new
// block's memory and go unseen. What a used block points to counts as reachable for the leak check; a large
// block left undeleted itself goes unreported.
//
// Replacing operator new hides the sanitizer's own check that a block goes back the way it came (new with
// delete, new[] with delete[], a sized delete with the size asked for): it sees malloc and free only. A
// large block remembers its form and size and checks them when it is deleted, aborting with a message; a
// smaller block goes to malloc as it is and stays unchecked.
//
// The leak checker's root regions exist only in a sanitizer build; elsewhere (a plain replay build) there is
// no leak check to tell.
#if defined(__SANITIZE_ADDRESS__)
#define ZC_LSAN_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZC_LSAN_ROOTS 1
#endif
#endif
#if defined(ZC_LSAN_ROOTS)
#define ZC_REGISTER_ROOT(p, n) __lsan_register_root_region(p, n)
#define ZC_UNREGISTER_ROOT(p, n) __lsan_unregister_root_region(p, n)
#else
#define ZC_REGISTER_ROOT(p, n) ((void)(p), (void)(n))
#define ZC_UNREGISTER_ROOT(p, n) ((void)(p), (void)(n))
#endif

// The allocator is no branch of the code under test: it stays out of the coverage that guides the search.
#if defined(__clang__)
#define ZC_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZC_NO_COVERAGE
#endif

namespace {
namespace large_blocks {

constexpr size_t kThreshold = size_t{32} << 10;
constexpr size_t kMaxBlocks = 256;
constexpr size_t kMarkedBytes = 4096;
constexpr size_t kSlack = 4096;
constexpr size_t kQuarantineBytes = size_t{32} << 20;
constexpr size_t kQuarantineBlocks = 64;
constexpr size_t kLargestBlock = size_t{1} << 40;

enum class Form { kScalar, kArray };

struct Block {
  void* at = nullptr;
  size_t capacity = 0;
  size_t size = 0;  // 0 while free
  Form form = Form::kScalar;
  bool held = false;  // deleted and held back from reuse
};

std::mutex lock;
std::array<Block, kMaxBlocks> blocks;
size_t count = 0;
// The blocks held back, oldest first (a ring of indexes), and their capacities together.
std::array<size_t, kMaxBlocks> held;
size_t heldFirst = 0;
size_t heldCount = 0;
size_t heldBytes = 0;
// Every mapping lies in [low, high): most deletes are of small blocks and need no search.
uintptr_t low = UINTPTR_MAX;
uintptr_t high = 0;

ZC_NO_COVERAGE const char* Brackets(Form form) {
  return form == Form::kArray ? "[]" : "";
}

[[noreturn]] ZC_NO_COVERAGE void Mismatch(const void* p, const char* what) noexcept {
  std::fprintf(stderr, "large_blocks: %s (block %p)\n", what, p);
  std::fflush(stderr);
  std::abort();
}

ZC_NO_COVERAGE void* Take(size_t size, Form form) noexcept {
  // A size no mapping could hold (the doubling below would overflow) is the sanitizer's to refuse.
  if (size > kLargestBlock) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  Block* best = nullptr;
  for (size_t i = 0; i < count; ++i) {
    Block& b = blocks[i];
    if (b.size == 0 && !b.held && b.capacity >= size + kSlack &&
        (best == nullptr || b.capacity < best->capacity))
      best = &b;
  }
  if (best == nullptr) {
    if (count == kMaxBlocks) return nullptr;
    size_t capacity = kThreshold;
    while (capacity < size + kSlack) capacity *= 2;
    void* at = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    low = std::min(low, reinterpret_cast<uintptr_t>(at));
    high = std::max(high, reinterpret_cast<uintptr_t>(at) + capacity);
    best = &blocks[count++];
    *best = {at, capacity, 0, Form::kScalar, false};
  }
  best->size = size;
  best->form = form;
  ASAN_POISON_MEMORY_REGION(best->at, best->capacity);
  ASAN_UNPOISON_MEMORY_REGION(best->at, size);
  // Filled as the sanitizer fills a new block (its first bytes marked, the rest zero pages), so what an
  // input reads of a block it never wrote does not depend on the inputs before it.
  const size_t marked = std::min(size, kMarkedBytes);
  std::memset(best->at, 0xBE, marked);
  std::memset(static_cast<char*>(best->at) + marked, 0, size - marked);
  ZC_REGISTER_ROOT(best->at, size);
  return best->at;
}

// Holds block `i` back; releases the oldest held blocks that enough deletes have passed since.
ZC_NO_COVERAGE void Hold(size_t i) noexcept {
  blocks[i].held = true;
  held[(heldFirst + heldCount++) % kMaxBlocks] = i;
  heldBytes += blocks[i].capacity;
  for (;;) {
    Block& oldest = blocks[held[heldFirst]];
    if (heldBytes - oldest.capacity < kQuarantineBytes && heldCount <= kQuarantineBlocks) break;
    oldest.held = false;
    heldBytes -= oldest.capacity;
    heldFirst = (heldFirst + 1) % kMaxBlocks;
    --heldCount;
  }
}

// `size` is the size a sized delete passes, 0 for the others.
ZC_NO_COVERAGE bool Give(void* p, Form form, size_t size) noexcept {
  std::lock_guard<std::mutex> hold(lock);
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at < low || at >= high) return false;
  for (size_t i = 0; i < count; ++i) {
    Block& b = blocks[i];
    if (b.at != p) continue;
    if (b.size == 0) __builtin_trap();  // deleted twice
    if (b.form != form) {
      char what[64];
      std::snprintf(what, sizeof what, "made by new%s, deleted by delete%s", Brackets(b.form),
                    Brackets(form));
      Mismatch(p, what);
    }
    if (size != 0 && size != b.size) {
      char what[96];
      std::snprintf(what, sizeof what, "%zu bytes made, a sized delete of %zu", b.size, size);
      Mismatch(p, what);
    }
    ZC_UNREGISTER_ROOT(b.at, b.size);
    b.size = 0;
    ASAN_POISON_MEMORY_REGION(b.at, b.capacity);
    Hold(i);
    return true;
  }
  return false;
}

ZC_NO_COVERAGE void* Allocate(size_t size, size_t alignment, Form form) noexcept {
  if (size == 0) size = 1;
  if (size >= kThreshold && alignment <= 4096) {
    if (void* p = Take(size, form)) return p;
  }
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

ZC_NO_COVERAGE void Release(void* p, Form form, size_t size = 0) noexcept {
  if (p != nullptr && !Give(p, form, size)) std::free(p);
}

ZC_NO_COVERAGE void* AllocateOrThrow(size_t size, size_t alignment, Form form) {
  if (void* p = Allocate(size, alignment, form)) return p;
  throw std::bad_alloc();
}

}  // namespace large_blocks
}  // namespace

// Every form, so none of the sanitizer runtime's own is linked beside these.
ZC_NO_COVERAGE void* operator new(size_t n) {
  return large_blocks::AllocateOrThrow(n, 0, large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void* operator new[](size_t n) {
  return large_blocks::AllocateOrThrow(n, 0, large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void* operator new(size_t n, std::align_val_t a) {
  return large_blocks::AllocateOrThrow(n, static_cast<size_t>(a), large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void* operator new[](size_t n, std::align_val_t a) {
  return large_blocks::AllocateOrThrow(n, static_cast<size_t>(a), large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, 0, large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, 0, large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, static_cast<size_t>(a), large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, static_cast<size_t>(a), large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void operator delete(void* p) noexcept {
  large_blocks::Release(p, large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void operator delete[](void* p) noexcept {
  large_blocks::Release(p, large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void operator delete(void* p, size_t n) noexcept {
  large_blocks::Release(p, large_blocks::Form::kScalar, n);
}
ZC_NO_COVERAGE void operator delete[](void* p, size_t n) noexcept {
  large_blocks::Release(p, large_blocks::Form::kArray, n);
}
ZC_NO_COVERAGE void operator delete(void* p, std::align_val_t) noexcept {
  large_blocks::Release(p, large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void operator delete[](void* p, std::align_val_t) noexcept {
  large_blocks::Release(p, large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void operator delete(void* p, size_t n, std::align_val_t) noexcept {
  large_blocks::Release(p, large_blocks::Form::kScalar, n);
}
ZC_NO_COVERAGE void operator delete[](void* p, size_t n, std::align_val_t) noexcept {
  large_blocks::Release(p, large_blocks::Form::kArray, n);
}
ZC_NO_COVERAGE void operator delete(void* p, const std::nothrow_t&) noexcept {
  large_blocks::Release(p, large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void operator delete[](void* p, const std::nothrow_t&) noexcept {
  large_blocks::Release(p, large_blocks::Form::kArray);
}
ZC_NO_COVERAGE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  large_blocks::Release(p, large_blocks::Form::kScalar);
}
ZC_NO_COVERAGE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  large_blocks::Release(p, large_blocks::Form::kArray);
}
