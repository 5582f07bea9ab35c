// Header field access and the buffer check shared by every record operation.
#include "imaging/image_record.h"

#include "platform/byte_order.h"

namespace imaging {

// Reads the four fields as little-endian 16-bit values at offsets 0, 2, 4 and 6 and reinterprets
// each as signed, so a stored 0xFFFF comes back as -1. The caller must supply at least those eight
// bytes.
RecordHeader ReadRecordHeader(const uint8_t* p) {
  RecordHeader h;
  h.width = static_cast<int16_t>(platform::bytes::GetLe16(p + 0));
  h.height = static_cast<int16_t>(platform::bytes::GetLe16(p + 2));
  h.bits = static_cast<int16_t>(platform::bytes::GetLe16(p + 4));
  h.dpi = static_cast<int16_t>(platform::bytes::GetLe16(p + 6));
  return h;
}

// Stores each field as two little-endian bytes at the same offsets ReadRecordHeader reads, so a
// header written here reads back unchanged.
void WriteRecordHeader(uint8_t* p, const RecordHeader& h) {
  platform::bytes::PutLe16(p + 0, static_cast<uint16_t>(h.width));
  platform::bytes::PutLe16(p + 2, static_cast<uint16_t>(h.height));
  platform::bytes::PutLe16(p + 4, static_cast<uint16_t>(h.bits));
  platform::bytes::PutLe16(p + 6, static_cast<uint16_t>(h.dpi));
}

// Unpadded bytes per row. For a width of 10 this gives 2 at 1 bit, 5 at 4 bits, 10 at 8 bits and
// 30 at 24 bits. A negative width or any other depth gives -1.
int64_t RecordRowBytes(int64_t width, int bits) {
  if (width < 0) return -1;
  switch (bits) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    case 24:
      return 3 * width;
    default:
      return -1;
  }
}

int64_t RecordByteSize(const RecordHeader& h) {
  const int64_t row = RecordRowBytes(h.width, h.bits);
  // A negative height or an oversized side fails here, before the multiplication, which keeps the
  // product small.
  if (row < 0 || h.height < 0 || h.width > kMaxRecordSide || h.height > kMaxRecordSide) return -1;
  return static_cast<int64_t>(kRecordHeaderBytes) + row * h.height;
}

namespace {

template <typename Byte>
std::optional<BasicRecordView<Byte>> Check(std::span<Byte> record) {
  // A null or too-short span is rejected before any header byte is read.
  if (record.data() == nullptr || record.size() < kRecordHeaderBytes) return std::nullopt;
  const RecordHeader h = ReadRecordHeader(record.data());
  const int64_t size = RecordByteSize(h);
  // The cast to unsigned comes only after the negative case is excluded. A buffer longer than the
  // record is accepted.
  if (size < 0 || static_cast<uint64_t>(size) > record.size()) return std::nullopt;
  BasicRecordView<Byte> v;
  v.header = h;
  v.pixels = record.data() + kRecordHeaderBytes;
  // Recomputed rather than kept from RecordByteSize; the value cannot be negative once the size
  // check has passed.
  v.rowBytes = static_cast<size_t>(RecordRowBytes(h.width, h.bits));
  return v;
}

}  // namespace

std::optional<RecordView> CheckRecord(std::span<uint8_t> record) {
  return Check(record);
}

std::optional<ConstRecordView> CheckRecord(std::span<const uint8_t> record) {
  return Check(record);
}

// Checks only the header against the buffer's size. The pixel bytes are left as they are, so the
// caller must write every row.
std::optional<RecordView> StartRecord(std::span<uint8_t> buffer, const RecordHeader& h) {
  const int64_t size = RecordByteSize(h);
  if (buffer.data() == nullptr || size < 0 || static_cast<uint64_t>(size) > buffer.size())
    return std::nullopt;
  // The header is written only after the size check passes, so a failed call leaves the buffer
  // untouched.
  WriteRecordHeader(buffer.data(), h);
  RecordView v;
  v.header = h;
  v.pixels = buffer.data() + kRecordHeaderBytes;
  v.rowBytes = static_cast<size_t>(RecordRowBytes(h.width, h.bits));
  return v;
}

}  // namespace imaging
