// Building and parsing device blocks from their layouts.
#include "qv6/later/device_block.h"

#include <algorithm>
#include <stdexcept>

#include "platform/byte_order.h"

namespace qv6 {
namespace {

// The value is cut to 32 bits and then to the field's width. Any width other than 1 or 2 writes
// four bytes, and the table constructor admits only 1, 2 and 4.
void PutField(uint8_t* at, const FieldSpec& f, int64_t value, ByteOrder order) {
  auto bits = static_cast<uint32_t>(value);
  switch (f.width) {
    case 1:
      at[0] = static_cast<uint8_t>(bits);
      break;
    case 2:
      order == ByteOrder::kBig ? platform::bytes::PutBe16(at, static_cast<uint16_t>(bits))
                               : platform::bytes::PutLe16(at, static_cast<uint16_t>(bits));
      break;
    default:
      order == ByteOrder::kBig ? platform::bytes::PutBe32(at, bits) : platform::bytes::PutLe32(at, bits);
      break;
  }
}

// Signed fields are sign-extended. For example, byte 0xFF reads as -1 when signed and as 255 when
// not.
int64_t GetField(const uint8_t* at, const FieldSpec& f, ByteOrder order) {
  switch (f.width) {
    case 1:
      return f.isSigned ? int64_t{static_cast<int8_t>(at[0])} : int64_t{at[0]};
    case 2: {
      uint16_t v = order == ByteOrder::kBig ? platform::bytes::GetBe16(at) : platform::bytes::GetLe16(at);
      return f.isSigned ? int64_t{static_cast<int16_t>(v)} : int64_t{v};
    }
    default: {
      uint32_t v = order == ByteOrder::kBig ? platform::bytes::GetBe32(at) : platform::bytes::GetLe32(at);
      return f.isSigned ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
    }
  }
}

// A field is stored only when the payload, cut to the layout size, reaches both its own end and
// its storeFrom. Fields left unstored keep their last value, or are 0 when the layout asks for
// clearing. For example, a field at offset 4 of width 2 is skipped by a 5-byte payload.
void StoreCovered(BlockValues& values, const BlockLayout& layout, std::span<const uint8_t> payload,
                  ByteOrder order) {
  auto& fields = values.Fields(layout.type);
  if (layout.clearBeforeParse) std::fill(fields.begin(), fields.end(), 0);
  size_t length = std::min<size_t>(payload.size(), layout.size);
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldSpec& f = layout.fields[i];
    size_t need = std::max<size_t>(f.storeFrom, size_t{f.offset} + f.width);
    if (length >= need) fields[i] = GetField(payload.data() + f.offset, f, order);
  }
}

}  // namespace

// Throws for any field running past its block or with a width other than 1, 2 or 4, so encoding
// and decoding never touch bytes beyond the layout size.
BlockTable::BlockTable(std::vector<BlockLayout> layouts) : layouts_(std::move(layouts)) {
  for (const BlockLayout& l : layouts_) {
    for (const FieldSpec& f : l.fields) {
      if (size_t{f.offset} + f.width > l.size || (f.width != 1 && f.width != 2 && f.width != 4)) {
        throw std::logic_error("block layout field outside its block");
      }
    }
  }
}

// Linear search that returns the first layout with the type, or null.
const BlockLayout* BlockTable::Find(uint16_t type) const {
  for (const BlockLayout& l : layouts_) {
    if (l.type == type) return &l;
  }
  return nullptr;
}

// Every layout's values start at zero, one slot per field.
BlockValues::BlockValues(const BlockTable& table) : table_(&table) {
  for (const BlockLayout& l : table.layouts()) values_[l.type].assign(l.fields.size(), 0);
}

// An index past the fields reads as 0; a type not in the table throws from Fields.
int64_t BlockValues::Get(uint16_t type, size_t field) const {
  const auto& f = Fields(type);
  return field < f.size() ? f[field] : 0;
}

// An index out of range is ignored. For example, width 1 unsigned turns 300 into 44, and width 2
// signed turns 0xFFFF into -1.
void BlockValues::Set(uint16_t type, size_t field, int64_t value) {
  auto& f = Fields(type);
  const BlockLayout* layout = table_->Find(type);
  if (field >= f.size() || layout == nullptr) return;
  // Kept as the wire field will carry it: cut to its width, with its signedness.
  const FieldSpec& spec = layout->fields[field];
  uint8_t buffer[4];
  PutField(buffer, spec, value, ByteOrder::kBig);
  f[field] = GetField(buffer, spec, ByteOrder::kBig);
}

std::vector<int64_t>& BlockValues::Fields(uint16_t type) {
  auto it = values_.find(type);
  if (it == values_.end()) throw std::out_of_range("block type not in this series");
  return it->second;
}

const std::vector<int64_t>& BlockValues::Fields(uint16_t type) const {
  auto it = values_.find(type);
  if (it == values_.end()) throw std::out_of_range("block type not in this series");
  return it->second;
}

// Bytes not covered by any field stay zero; an unknown type gives an empty payload.
std::vector<uint8_t> EncodePayload(const BlockValues& values, uint16_t type, ByteOrder order) {
  const BlockLayout* layout = values.table().Find(type);
  if (layout == nullptr) return {};
  std::vector<uint8_t> payload(layout->size, 0);
  const auto& fields = values.Fields(type);
  for (size_t i = 0; i < layout->fields.size(); ++i) {
    PutField(payload.data() + layout->fields[i].offset, layout->fields[i], fields[i], order);
  }
  return payload;
}

bool DecodePayload(BlockValues& values, uint16_t type, std::span<const uint8_t> payload, ByteOrder order) {
  const BlockLayout* layout = values.table().Find(type);
  if (layout == nullptr) return false;
  StoreCovered(values, *layout, payload, order);
  return true;
}

// Writes the type, then the payload length, both big-endian, then the payload. Bare layouts go out
// with length 0. The result is 0 for an unknown type or too small a buffer.
size_t BuildDeviceBlock(const BlockValues& values, uint16_t type, std::span<uint8_t> out) {
  const BlockLayout* layout = values.table().Find(type);
  if (layout == nullptr) return 0;
  std::vector<uint8_t> payload;
  if (!layout->bareWhenBuilt) payload = EncodePayload(values, type, ByteOrder::kBig);
  if (out.size() < kDeviceBlockFraming + payload.size()) return 0;
  platform::bytes::PutBe16(out.data(), type);
  platform::bytes::PutBe16(out.data() + 2, static_cast<uint16_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), out.begin() + kDeviceBlockFraming);
  return kDeviceBlockFraming + payload.size();
}

// Gives 0 for a reply shorter than the framing or of an unknown type. For example, a claimed
// length of 40 with limit 20 and 30 bytes sent parses 20 bytes.
int ParseDeviceBlock(BlockValues& values, std::span<const uint8_t> reply, size_t limit) {
  if (reply.size() < kDeviceBlockFraming) return 0;
  uint16_t type = platform::bytes::GetBe16(reply.data());
  const BlockLayout* layout = values.table().Find(type);
  if (layout == nullptr) return 0;
  size_t length = platform::bytes::GetBe16(reply.data() + 2);
  // A device that claims more than was asked or sent is read only as far as both go.
  length = std::min({length, limit, reply.size() - kDeviceBlockFraming});
  StoreCovered(values, *layout, reply.subspan(kDeviceBlockFraming, length), ByteOrder::kBig);
  return 1;
}

}  // namespace qv6
