// Firmware packages for the simulated scanners.
#include "sim/firmware_package_builder.h"

#include <algorithm>
#include <fstream>

#include "platform/byte_order.h"

namespace sim {
namespace {

// Each record, data or end, takes this many bytes: a count byte, a 16-bit address low byte first,
// a type byte, then data from offset 4, which leaves room for 16 data bytes; unused bytes stay
// zero.
constexpr size_t kRecordSize = 20;
constexpr uint16_t kFirmwareAddress = 0x1F80;

// Byte i is seed + 7*i + i/32, cut to 8 bits, so the same seed always gives the same bytes; for
// example seed 0x10 at i = 33 gives 16 + 231 + 1 = 248 (0xF8).
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 5));
  return bytes;
}

}  // namespace

// Splits the bytes into records of perRecord bytes, each addressed at address plus its offset and
// typed 0, then closes the list with one end record of type 1. For example, 40 bytes at 0x3000 in
// 16-byte records give records at 0x3000 (16), 0x3010 (16) and 0x3020 (8), then the end record: 80
// bytes in all. Empty input gives only the end record.
std::vector<uint8_t> RecordList(uint16_t address, std::span<const uint8_t> bytes, size_t perRecord) {
  std::vector<uint8_t> list;
  for (size_t at = 0; at < bytes.size(); at += perRecord) {
    size_t n = std::min(perRecord, bytes.size() - at);
    // The address is cut to 16 bits, so offsets past 0xFFFF wrap around.
    auto a = static_cast<uint16_t>(address + at);
    uint8_t record[kRecordSize] = {static_cast<uint8_t>(n), static_cast<uint8_t>(a),
                                   static_cast<uint8_t>(a >> 8), 0};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, record + 4);
    list.insert(list.end(), record, record + kRecordSize);
  }
  uint8_t end[kRecordSize] = {0, 0, 0, 1};
  list.insert(list.end(), end, end + kRecordSize);
  return list;
}

// Drops the last record of the first list (its end record) and appends the whole second list, so
// the joined list has a single end record; first must hold at least that one record.
std::vector<uint8_t> JoinLists(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
  std::vector<uint8_t> list(first.begin(), first.end() - kRecordSize);
  list.insert(list.end(), second.begin(), second.end());
  return list;
}

std::vector<uint8_t> FirmwareImage(const std::string& manufacturer, const std::string& version, size_t size,
                                   size_t at) {
  // Zero bytes of the pattern become 0x5A, so the zeros left in the image after the copy are the
  // text's own terminators.
  std::vector<uint8_t> image = Pattern(size, 0x31);
  std::replace(image.begin(), image.end(), uint8_t{0}, uint8_t{0x5A});
  // Layout: manufacturer, a zero, "Rev. " and the version, a zero; it is copied at offset at and
  // must fit inside size.
  std::string text = manufacturer + '\0' + "Rev. " + version + '\0';
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

PackageParts StandardPackage(const std::string& manufacturer, const std::string& version) {
  PackageParts parts;
  std::vector<uint8_t> high = Pattern(40, 0x10);
  std::vector<uint8_t> low = Pattern(24, 0x60);
  // The loader holds 40 bytes at 0x3000, then 24 bytes at 0x0100, under one end record.
  parts.loader = JoinLists(RecordList(0x3000, high), RecordList(0x0100, low));
  parts.firmware = RecordList(kFirmwareAddress, FirmwareImage(manufacturer, version));
  // The two FPGA pieces are raw pattern bytes, not record lists.
  parts.fpga1 = Pattern(5000, 0xA1);
  parts.fpga2 = Pattern(3000, 0xB2);
  return parts;
}

std::vector<uint8_t> BuildPackage(const PackageParts& parts) {
  const std::vector<uint8_t>* pieces[] = {&parts.loader, &parts.firmware, &parts.fpga1, &parts.fpga2};
  // The header takes 44 bytes: headerLength at 0, then an offset and size pair for each piece at 4
  // + 8n and 8 + 8n (bytes 4 to 35); bytes 36 to 43 stay zero.
  std::vector<uint8_t> file(44, 0);
  platform::bytes::PutLe32(&file[0], parts.headerLength);
  for (size_t n = 0; n < 4; ++n) {
    // The offset is the file length before the piece is appended, so the loader starts at 44; a
    // 100-byte loader puts the firmware at 144.
    platform::bytes::PutLe32(&file[4 + 8 * n], static_cast<uint32_t>(file.size()));
    platform::bytes::PutLe32(&file[8 + 8 * n], static_cast<uint32_t>(pieces[n]->size()));
    file.insert(file.end(), pieces[n]->begin(), pieces[n]->end());
  }
  return file;
}

// Truncates any existing file; the result is the stream state after the write, false if the open
// or the write failed.
bool WritePackage(const std::filesystem::path& file, const PackageParts& parts) {
  const std::vector<uint8_t> bytes = BuildPackage(parts);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace sim
