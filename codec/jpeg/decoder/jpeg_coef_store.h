// Whole-picture coefficient store for progressive and multi-scan sequential decoding.
//
// 16-bit quantised coefficients, 64 a block in natural order, the blocks of one MCU contiguous (frame
// components in frame order, each component's V rows of H blocks). The store is either the decoder's own
// or one the caller places through allocate / get-pointer / free callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace codec::jpeg::decoder {

class CoefStore {
 public:
  virtual ~CoefStore() = default;
  // The MCU's coefficients; throws 55 when the store cannot give them.
  virtual int16_t* Mcu(uint32_t index) = 0;
  // Called once after the output pass; throws 2 when the store refuses to be released.
  virtual void Finish() {}
  // The distance in words from one MCU to the next when all lie in one allocation in order, so that a
  // decoder may fetch ahead by itself; 0 when they do not or the store cannot tell.
  virtual size_t McuStride() const { return 0; }
};

// The decoder's own zeroed store; throws 54 when it cannot be allocated.
std::unique_ptr<CoefStore> MakeInternalStore(uint32_t mcus, uint32_t bytes_per_mcu);

using StoreFactory = std::function<std::unique_ptr<CoefStore>(uint32_t mcus, uint32_t bytes_per_mcu)>;

}  // namespace codec::jpeg::decoder
