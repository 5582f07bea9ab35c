// Byte-by-byte encoding of the later series' control block, pipe block and request record.
#include "transport/vendor_request.h"

#include "platform/byte_order.h"

namespace qv6 {

using platform::bytes::GetLe16;
using platform::bytes::PutLe16;

// Layout: direction at 0, 2 at 1, 0 at 2, 3 and 5, code at 4, value little-endian at 6-7, index at
// 8-9; a value 0x1234 gives bytes 34 12.
std::array<uint8_t, VendorRequest::kSize> VendorRequest::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  bytes[0] = direction;
  bytes[1] = 2;  // vendor request
  bytes[2] = 0;  // recipient: device
  bytes[3] = 0;
  bytes[4] = code;
  bytes[5] = 0;
  PutLe16(&bytes[6], value);
  PutLe16(&bytes[8], index);
  return bytes;
}

// The pipe number little-endian in the first two bytes, then two zero bytes: pipe 0x0102 encodes
// as 02 01 00 00.
std::array<uint8_t, 4> EncodePipeBlock(uint16_t pipe) {
  return {static_cast<uint8_t>(pipe), static_cast<uint8_t>(pipe >> 8), 0, 0};
}

// Fields are packed little-endian with no padding; the single fpgaValue byte at 12 puts pipe at
// offsets 13-14.
std::array<uint8_t, RequestRecord::kSize> RequestRecord::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  PutLe16(&bytes[0], type);
  PutLe16(&bytes[2], blockInValue);
  PutLe16(&bytes[4], control43Value);
  PutLe16(&bytes[6], control43Index);
  PutLe16(&bytes[8], control41Value);
  PutLe16(&bytes[10], memoryValue);
  bytes[12] = fpgaValue;
  PutLe16(&bytes[13], pipe);
  return bytes;
}

// Reads each field from the offset Encode writes it to, so a decoded encoding equals the record.
RequestRecord RequestRecord::Decode(std::span<const uint8_t, kSize> bytes) {
  RequestRecord record;
  record.type = GetLe16(&bytes[0]);
  record.blockInValue = GetLe16(&bytes[2]);
  record.control43Value = GetLe16(&bytes[4]);
  record.control43Index = GetLe16(&bytes[6]);
  record.control41Value = GetLe16(&bytes[8]);
  record.memoryValue = GetLe16(&bytes[10]);
  record.fpgaValue = bytes[12];
  record.pipe = GetLe16(&bytes[13]);
  return record;
}

}  // namespace qv6
