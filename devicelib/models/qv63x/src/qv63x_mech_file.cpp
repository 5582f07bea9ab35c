// The QV63x EEPROM image's defaults and device access.
#include "qv6/qv63x/qv63x_mech_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "identity/identity_block.h"
#include "qv6/later/later_blocks.h"

namespace qv6 {

bool CommandsEepromAccess::ReadSerial(std::string* serial) {
  std::array<uint8_t, 256> identity{};
  // The 256-byte identity block is read first. If that fails, `*serial` is left unchanged and
  // false is returned.
  if (!commands_.Identify(identity.data(), identity.size())) return false;
  CQv6Info info(identity.data(), identity.size());
  *serial = info.serial();
  return true;
}

size_t CopyDefaultSection(int tag, uint8_t* buffer, size_t length, const BlockTable& table,
                          const std::function<void(BlockValues&)>& fill) {
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, length);
  // Tags 256..271 are correction tables that fill the whole buffer. For example, tag 258 with
  // length 64 gives 64 bytes of 0xFF, and the function returns 64.
  if (tag >= 256 && tag <= 271) {
    std::memset(buffer, tag % 2 == 0 ? 0xFF : 0x00, length);
    return length;
  }
  // Tags outside the block range return 0, leaving the buffer cleared.
  if (tag < kBlockImageModule || tag > kBlockRamp1) return 0;
  BlockValues values(table);
  fill(values);
  std::vector<uint8_t> record = EncodePayload(values, static_cast<uint16_t>(tag), ByteOrder::kLittle);
  // A series without the section has no record for it: the buffer stays cleared.
  const size_t copied = std::min(length, record.size());
  if (copied > 0) std::memcpy(buffer, record.data(), copied);
  return copied;
}

size_t Qv63xMechFile::GetDefaultSection(int tag, uint8_t* buffer, size_t length) {
  // The lambda reads `defaults_`, fixed at construction, at the moment the section is requested.
  return CopyDefaultSection(tag, buffer, length, later::Qv63xBlockTable(),
                            [this](BlockValues& v) { qv63x::FillMechDefaults(v, defaults_); });
}

}  // namespace qv6
