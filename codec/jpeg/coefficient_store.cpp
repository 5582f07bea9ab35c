// Heap coefficient store.
#include "coefficient_store.h"

#include <new>
#include <vector>

namespace codec::jpeg {
namespace {

// Keeps every MCU record back to back in one vector, which is why Contiguous can hand the scans
// the whole array at once.
class HeapCoefficientStore final : public CoefficientStore {
 public:
  bool Allocate(uint16_t mcus, uint16_t bytes_per_mcu) override {
    try {
      // The product is taken in size_t because two uint16_t values promote to int, and 65535 x
      // 65535 would overflow it.
      data_.assign(static_cast<size_t>(mcus) * bytes_per_mcu, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // The counts are set only once the allocation has succeeded.
    mcus_ = mcus;
    bytes_per_mcu_ = bytes_per_mcu;
    return true;
  }
  uint8_t* Mcu(uint16_t index) override {
    // Record `index` starts at index x bytes_per_mcu_; with 768 bytes per MCU, index 2 starts at
    // byte 1536.
    return index < mcus_ ? data_.data() + static_cast<size_t>(index) * bytes_per_mcu_ : nullptr;
  }
  uint8_t* Contiguous() override { return data_.empty() ? nullptr : data_.data(); }
  bool Release() override {
    // Swapping with an empty vector frees the memory, which clear would keep. Setting mcus_ to 0
    // makes every later Mcu call return null.
    std::vector<uint8_t>().swap(data_);
    mcus_ = 0;
    return true;
  }

 private:
  std::vector<uint8_t> data_;
  uint16_t mcus_ = 0;
  uint16_t bytes_per_mcu_ = 0;
};

}  // namespace

std::unique_ptr<CoefficientStore> MakeHeapCoefficientStore() {
  return std::make_unique<HeapCoefficientStore>();
}

}  // namespace codec::jpeg
