// LZW decoding with the GIF or TIFF code-width rule.
#include "codec/formats/lzw_decoder.h"

namespace codec::formats {

// The first clearCode_ codes are the single bytes. With 8 root bits, clear is 256, end is 257, the
// first new code is 258, and codes start 9 bits wide.
LzwDecoder::LzwDecoder(int rootBits, LzwRule rule)
    : rule_(rule), rootBits_(rootBits), clearCode_(1 << rootBits), endCode_((1 << rootBits) + 1) {
  for (int i = 0; i < clearCode_; ++i) {
    prefix_[i] = 0;
    suffix_[i] = static_cast<uint8_t>(i);
  }
  reset();
}

// Runs at construction and on every clear code. prev_ = -1 marks the next code as the first of a
// new table.
void LzwDecoder::reset() {
  nextCode_ = clearCode_ + 2;
  width_ = rootBits_ + 1;
  prev_ = -1;
}

// In LSB order a new byte goes above the pending bits and the code comes from the bottom. In MSB
// order the byte enters at the bottom and the code comes from the top. If the source ends
// mid-code, -1 is returned and the gathered bits stay.
int LzwDecoder::readCode(LzwByteSource& source) {
  while (bitCount_ < width_) {
    const int b = source.next();
    if (b < 0) return -1;
    if (rule_.order == LzwBitOrder::kLsbFirst) {
      bitBuffer_ |= static_cast<uint32_t>(b) << bitCount_;
    } else {
      bitBuffer_ = (bitBuffer_ << 8) | static_cast<uint32_t>(b);
    }
    bitCount_ += 8;
  }
  const uint32_t mask = (1u << width_) - 1;
  int code;
  if (rule_.order == LzwBitOrder::kLsbFirst) {
    code = static_cast<int>(bitBuffer_ & mask);
    bitBuffer_ >>= width_;
  } else {
    code = static_cast<int>((bitBuffer_ >> (bitCount_ - width_)) & mask);
  }
  bitCount_ -= width_;
  // In MSB order, the consumed top bits are masked off so the buffer holds only the pending ones.
  if (rule_.order == LzwBitOrder::kMsbFirst) bitBuffer_ &= (1u << bitCount_) - 1;
  return code;
}

LzwStatus LzwDecoder::read(LzwByteSource& source, uint8_t* out, size_t count, size_t* produced) {
  size_t n = 0;
  LzwStatus status = LzwStatus::kOk;
  while (n < count) {
    // Bytes left on the stack go out first, so a string longer than count carries over into the
    // next call.
    if (stackTop_ > 0) {
      out[n++] = stack_[--stackTop_];
      continue;
    }
    // After the end code, calls report kEnd once the stack is empty.
    if (ended_) {
      status = LzwStatus::kEnd;
      break;
    }
    const int code = readCode(source);
    if (code < 0) {
      status = LzwStatus::kTruncated;
      break;
    }
    if (code == clearCode_) {
      reset();
      continue;
    }
    if (code == endCode_) {
      ended_ = true;
      continue;
    }
    if (prev_ < 0) {
      // The first code after a clear must be a single byte.
      if (code >= clearCode_) {
        status = LzwStatus::kBadCode;
        break;
      }
      stack_[stackTop_++] = static_cast<uint8_t>(code);
      prev_ = code;
      continue;
    }
    // Only the next unassigned code may appear before it is defined. That code is also rejected
    // once the table is full.
    if (code > nextCode_ || (code == nextCode_ && nextCode_ >= kLzwTableSize)) {
      status = LzwStatus::kBadCode;
      break;
    }
    // Walk the string backwards onto the stack; prefixes are always smaller codes, so this ends.
    int cur = code;
    // For the code not yet defined, the string is prev_'s string plus its own first byte.
    // stack_[0] is popped last, so it holds that final byte.
    if (code == nextCode_) {
      stack_[stackTop_++] = 0;  // patched below with the string's first byte
      cur = prev_;
    }
    while (cur > endCode_) {
      stack_[stackTop_++] = suffix_[cur];
      cur = prefix_[cur];
    }
    const uint8_t first = static_cast<uint8_t>(cur);
    stack_[stackTop_++] = first;
    if (code == nextCode_) stack_[0] = first;
    // The new entry is prev_'s string plus this string's first byte. A full table adds nothing and
    // keeps its width.
    if (nextCode_ < kLzwTableSize) {
      prefix_[nextCode_] = static_cast<uint16_t>(prev_);
      suffix_[nextCode_] = first;
      ++nextCode_;
      // With 8 root bits and earlyChange 0, the width grows to 10 when nextCode_ reaches 512. With
      // earlyChange 1 it grows at 511.
      if (nextCode_ + rule_.earlyChange >= (1 << width_) && width_ < kLzwMaxBits) ++width_;
    }
    prev_ = code;
  }
  *produced = n;
  // produced is set even when the status is an error.
  return status;
}

}  // namespace codec::formats
