// Fuzz entry point of the first series: any bytes as a block reply to both models, as the status words
// of the simulated scanner, and as the line and sample counts of a document the models then fetch and
// assemble.
//
// Layout: byte 0 model (even QV600, odd QV605) and configuration choice, bytes 1-22 the status words,
// bytes 23-24 the document's line count (bits 0-11, shifted right by bits 12-15), bytes 25-26 its sample
// bytes, the rest a block reply. Fetching and assembling a document takes time by its lines, so most
// mutations of the count give a short one; a shift of 0 still reaches 4095 lines.
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>

#include "device/event_table.h"
#include "driver/device_registry.h"
#include "platform/clock.h"
#include "qv6/qv60x/qv60x_models.h"
#include "sim/catalog.h"
#include "sim/qv60x_device.h"
#include "transport/bulk_layer.h"

// Each input builds a fresh model, whose line buffer and lookup tables take megabytes. Under ASan every
// large allocation is a fresh mapping, so those megabytes cost a page fault per 4 KiB on every input: most
// of a run. This binary's operator new hands large blocks out of mappings kept for the process instead.
// A block is poisoned while free and poisoned past the requested size while used, so overflows and uses
// after delete still stop the run (a block handed out again no longer shows an earlier input's stale use).
// What a used block points to counts as reachable for the leak check; a large block left undeleted itself
// goes unreported.
//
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

struct Block {
  void* at = nullptr;
  size_t capacity = 0;
  size_t size = 0;  // 0 while free
};

std::mutex lock;
std::array<Block, kMaxBlocks> blocks;
size_t count = 0;
// Every mapping lies in [low, high): most deletes are of small blocks and need no search.
uintptr_t low = UINTPTR_MAX;
uintptr_t high = 0;

ZC_NO_COVERAGE void* Take(size_t size) noexcept {
  std::lock_guard<std::mutex> hold(lock);
  Block* best = nullptr;
  for (size_t i = 0; i < count; ++i) {
    Block& b = blocks[i];
    if (b.size == 0 && b.capacity >= size && (best == nullptr || b.capacity < best->capacity)) best = &b;
  }
  if (best == nullptr) {
    if (count == kMaxBlocks) return nullptr;
    size_t capacity = kThreshold;
    while (capacity < size) capacity *= 2;
    void* at = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    low = std::min(low, reinterpret_cast<uintptr_t>(at));
    high = std::max(high, reinterpret_cast<uintptr_t>(at) + capacity);
    best = &blocks[count++];
    *best = {at, capacity, 0};
  }
  best->size = size;
  ASAN_POISON_MEMORY_REGION(best->at, best->capacity);
  ASAN_UNPOISON_MEMORY_REGION(best->at, size);
  __lsan_register_root_region(best->at, size);
  return best->at;
}

ZC_NO_COVERAGE bool Give(void* p) noexcept {
  std::lock_guard<std::mutex> hold(lock);
  const auto at = reinterpret_cast<uintptr_t>(p);
  if (at < low || at >= high) return false;
  for (size_t i = 0; i < count; ++i) {
    Block& b = blocks[i];
    if (b.at != p) continue;
    if (b.size == 0) __builtin_trap();  // deleted twice
    __lsan_unregister_root_region(b.at, b.size);
    b.size = 0;
    ASAN_POISON_MEMORY_REGION(b.at, b.capacity);
    return true;
  }
  return false;
}

ZC_NO_COVERAGE void* Allocate(size_t size, size_t alignment) noexcept {
  if (size == 0) size = 1;
  if (size >= kThreshold && alignment <= 4096) {
    if (void* p = Take(size)) return p;
  }
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

ZC_NO_COVERAGE void Release(void* p) noexcept {
  if (p != nullptr && !Give(p)) std::free(p);
}

ZC_NO_COVERAGE void* AllocateOrThrow(size_t size, size_t alignment) {
  if (void* p = Allocate(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace large_blocks
}  // namespace

// Every form, so none of the sanitizer runtime's own is linked beside these.
ZC_NO_COVERAGE void* operator new(size_t n) {
  return large_blocks::AllocateOrThrow(n, 0);
}
ZC_NO_COVERAGE void* operator new[](size_t n) {
  return large_blocks::AllocateOrThrow(n, 0);
}
ZC_NO_COVERAGE void* operator new(size_t n, std::align_val_t a) {
  return large_blocks::AllocateOrThrow(n, static_cast<size_t>(a));
}
ZC_NO_COVERAGE void* operator new[](size_t n, std::align_val_t a) {
  return large_blocks::AllocateOrThrow(n, static_cast<size_t>(a));
}
ZC_NO_COVERAGE void* operator new(size_t n, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, 0);
}
ZC_NO_COVERAGE void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, 0);
}
ZC_NO_COVERAGE void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, static_cast<size_t>(a));
}
ZC_NO_COVERAGE void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return large_blocks::Allocate(n, static_cast<size_t>(a));
}
ZC_NO_COVERAGE void operator delete(void* p) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete[](void* p) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete(void* p, size_t) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete[](void* p, size_t) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete(void* p, std::align_val_t) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete[](void* p, std::align_val_t) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete(void* p, size_t, std::align_val_t) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete(void* p, const std::nothrow_t&) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete[](void* p, const std::nothrow_t&) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  large_blocks::Release(p);
}
ZC_NO_COVERAGE void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  large_blocks::Release(p);
}

namespace {

constexpr const char* kConfigs[] = {"",
                                    "FRONT_IMG GrayLevels=16\n",
                                    "FRONT_IMG Resolution=100\n",
                                    "FRONT_IMG Color=1\n",
                                    "FRONT_IMG GrayLevels=2\nCROP_IMAGE Enable=0\n",
                                    "FRONT_IMG Color=1\nFRONT_IMG Resolution=100\n"};

std::string ConfigFile(int choice) {
  static const std::filesystem::path dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path d = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "qv60x_fuzz";
    std::filesystem::create_directories(d);
    return d;
  }();
  const std::filesystem::path file = dir / ("scan" + std::to_string(choice) + ".ini");
  if (!std::filesystem::exists(file)) {
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f != nullptr) {
      std::fprintf(f, "[QV600 CONFIG]\n%s", kConfigs[choice]);
      std::fclose(f);
    }
  }
  return file.string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 27) return 0;
  platform::UseVirtualClock(0, true);
  platform::driver::DeviceRegistry::Instance().Reset();
  qv6::BulkLayer::Reset();
  const bool colour = (data[0] & 1) != 0;
  auto device = std::static_pointer_cast<sim::Qv60xDevice>(
      sim::AttachScanner(colour ? sim::Model::kQv605 : sim::Model::kQv600));
  qv6::ScannerInterface transport;
  if (!transport.Open()) return 0;
  std::unique_ptr<qv6::ScannerDeviceTemplate> model;
  if (colour)
    model = std::make_unique<qv6::Qv605>(transport);
  else
    model = std::make_unique<qv6::Qv600>(transport);
  qv6::EventTable events;
  model->BindEvents(&events);

  // A block reply as any block of either model.
  std::span<const uint8_t> reply(data + 27, size - 27);
  model->ParseDeviceBlock(reply);
  model->StartUp(qv6::ModelStartUp{});
  const std::string config = ConfigFile((data[0] >> 1) % 6);
  if (model->InitDeviceFromFile(config.c_str(), nullptr)) {
    model->SetEventMode(1);
    sim::FirstSeriesDocument document;
    const int count = data[23] << 8 | data[24];
    document.lineCount = (count & 0xFFF) >> (count >> 12);
    document.samples.assign(static_cast<size_t>(data[25] << 8 | data[26]), 0x42);
    for (auto& side : document.lines)
      side.assign(static_cast<size_t>(document.lineCount) * sim::Qv60xDevice::kPixels, 0x80);
    device->QueueDocument(std::move(document));
    model->EnableScan(1);
    for (int w = 0; w < 11; ++w)
      device->SetStatusWord(w, static_cast<uint16_t>(data[1 + 2 * w] << 8 | data[2 + 2 * w]));
    model->LinkCheck();
    model->PollStatus();
    int status = 0, errors = 0;
    model->GetStatus(&status, &errors);
    model->GetFrontImageDIBPtr();
    model->GetMicrCodelinePtr();
  }
  model.reset();
  transport.Close();
  platform::driver::DeviceRegistry::Instance().Reset();
  platform::UseRealClock();
  return 0;
}
