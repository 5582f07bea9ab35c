// The first-series template's configuration: the mechanical sections and their INI file, configuration
// data exchanged with the application (pixel tables, image modules, ADC, settings records, samples), and
// the scan configuration with its INI file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/log.h"
#include "platform/byte_order.h"
#include "qv6/later/scan_config.h"
#include "qv6/qv60x/scanner_device_template.h"

namespace qv6 {

using namespace qv60x;
namespace bytes = platform::bytes;

namespace {

// The settings block behind configuration types 9, 10, 26 and 27.
uint8_t SettingsBlockOf(int type) {
  // Any type other than 9, 10 or 26 maps to the rear auxiliary block, so both callers reach this
  // only from their case labels 9, 10, 26 and 27.
  return type == 9    ? kFrontSettings
         : type == 10 ? kRearSettings
         : type == 26 ? kAuxFrontSettings
                      : kAuxRearSettings;
}

// The settings record as GetCfgData / SetCfgData callers see it: 32 bytes, little-endian.
void PutRecord(const ImageSettings& s, uint8_t* r) {
  // Zeroing first leaves bytes 2 to 9 and byte 25, which no field fills, as zero in every record
  // handed out.
  std::memset(r, 0, 32);
  bytes::PutLe16(r, s.word);
  bytes::PutLe32(r + 10, s.start);
  bytes::PutLe32(r + 14, s.end);
  bytes::PutLe16(r + 18, s.resolution);
  // Offset 20 is always written as 200 and GetRecord never reads it back, so a caller's value
  // there is dropped on SetCfgData.
  bytes::PutLe16(r + 20, 200);
  r[22] = s.ratios[0];
  r[23] = s.ratios[1];
  r[24] = s.ratios[2];
  bytes::PutLe16(r + 26, s.contrast);
  bytes::PutLe16(r + 28, s.iniPos);
  bytes::PutLe16(r + 30, s.endPos);
}

// Reads back every field PutRecord writes except offset 20; the gaps are skipped, and fields
// outside the record keep what default construction gives them.
ImageSettings GetRecord(const uint8_t* r) {
  ImageSettings s;
  s.word = bytes::GetLe16(r);
  s.start = bytes::GetLe32(r + 10);
  s.end = bytes::GetLe32(r + 14);
  s.resolution = bytes::GetLe16(r + 18);
  s.ratios[0] = r[22];
  s.ratios[1] = r[23];
  s.ratios[2] = r[24];
  s.contrast = bytes::GetLe16(r + 26);
  s.iniPos = bytes::GetLe16(r + 28);
  s.endPos = bytes::GetLe16(r + 30);
  return s;
}

// Seven 16-bit little-endian values in a fixed order make the 14-byte record, so pixels sits at
// bytes 4 to 5 and drop at 12 to 13; GetModule reads the same order.
void PutModule(const ModuleRecord& m, uint8_t* r) {
  const uint16_t v[7] = {m.resolution, m.flags, m.pixels, m.first, m.valid, m.position, m.drop};
  for (size_t i = 0; i < 7; ++i) bytes::PutLe16(r + 2 * i, v[i]);
}

ModuleRecord GetModule(const uint8_t* r) {
  ModuleRecord m;
  uint16_t* v[7] = {&m.resolution, &m.flags, &m.pixels, &m.first, &m.valid, &m.position, &m.drop};
  for (size_t i = 0; i < 7; ++i) *v[i] = bytes::GetLe16(r + 2 * i);
  return m;
}

}  // namespace

// An empty or null file name skips the INI load and sends the sections as they stand. A failed
// load stops before anything is sent, and the image is selected for storing only after the
// sections went out.
int ScannerDeviceTemplate::SetMechConfig(const char* file, int store) {
  if (file != nullptr && *file != '\0' && !LoadMechConfigFromIni(file)) return 0;
  if (!TransferMechSections(1)) return 0;
  return store == 1 ? SelectMechImage(1) : 1;
}

// The reverse order of SetMechConfig: recall the stored image first, then read the sections, then
// write the INI file only when a name is given.
int ScannerDeviceTemplate::GetMechConfig(const char* file, int recall) {
  if (recall == 1 && !SelectMechImage(0)) return 0;
  if (!TransferMechSections(0)) return 0;
  if (file != nullptr && *file != '\0') return SaveMechConfigToIni(file);
  return 1;
}

// Every type except 12 reads its section from the scanner before copying, so the caller gets the
// device's current values. At most length bytes are copied, and an unknown type returns 0 with the
// buffer untouched.
int ScannerDeviceTemplate::GetCfgData(int type, void* buffer, int length) {
  auto* out = static_cast<uint8_t*>(buffer);
  // A negative length counts as 0, so nothing is copied.
  const size_t n = static_cast<size_t>(std::max(length, 0));
  auto copy = [&](const uint8_t* from, size_t size) {
    std::memcpy(out, from, std::min(n, size));
    return 1;
  };
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4: {
      // Types 1 to 4 map to consecutive blocks and tables: type 3 reads kFirstPixelTable + 2 into
      // pixelTables_[2].
      const auto block = static_cast<uint8_t>(kFirstPixelTable + type - 1);
      if (!ReadSection(block)) return 0;
      const auto& table = pixelTables_[static_cast<size_t>(type - 1)];
      return copy(table.data(), table.size());
    }
    case 5:
    case 6: {
      if (!ReadSection(static_cast<uint8_t>(kFrontModule + type - 5))) return 0;
      uint8_t r[14];
      PutModule(modules_[static_cast<size_t>(type - 5)], r);
      return copy(r, sizeof r);
    }
    case 7:
    case 8:
      if (!ReadSection(static_cast<uint8_t>(kFrontAdc + type - 7))) return 0;
      return copy(adc_[static_cast<size_t>(type - 7)].data(), 10);
    case 9:
    case 10:
    case 26:
    case 27: {
      const uint8_t block = SettingsBlockOf(type);
      if (!ReadSection(block)) return 0;
      uint8_t r[32];
      PutRecord(settings_[SettingsIndex(block)], r);
      return copy(r, sizeof r);
    }
    case 12: {
      // Words are rounded up so an odd length still has a word for its last byte: n = 5 gives 3
      // words, and bytes go out low byte first from each word. Unread words stay zero, and the
      // received count is not used.
      std::vector<uint16_t> words((n + 1) / 2);
      int received = 0;
      const int ok = commands_.ReadSamples(words.data(), static_cast<uint32_t>(n), &received);
      for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i % 2 == 0 ? words[i / 2] : words[i / 2] >> 8);
      return ok;
    }
    default:
      return 0;
  }
}

// Each record is built from the current state, and the caller's bytes are laid over its start and
// parsed back, so a short buffer changes only the leading fields. For example, 4 bytes for type 5
// change only resolution and flags. Nothing is read from the scanner first.
int ScannerDeviceTemplate::SetCfgData(int type, const void* data, int length) {
  const auto* in = static_cast<const uint8_t*>(data);
  const size_t n = static_cast<size_t>(std::max(length, 0));
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4: {
      auto& table = pixelTables_[static_cast<size_t>(type - 1)];
      // A short input overwrites only the table's first bytes; the rest keeps its last values
      // before the whole block is sent.
      std::memcpy(table.data(), in, std::min(n, table.size()));
      return WriteBulkSection(static_cast<uint8_t>(kFirstPixelTable + type - 1));
    }
    case 5:
    case 6: {
      uint8_t r[14];
      PutModule(modules_[static_cast<size_t>(type - 5)], r);
      std::memcpy(r, in, std::min(n, sizeof r));
      modules_[static_cast<size_t>(type - 5)] = GetModule(r);
      return WriteSection(static_cast<uint8_t>(kFrontModule + type - 5));
    }
    case 7:
    case 8:
      std::memcpy(adc_[static_cast<size_t>(type - 7)].data(), in, std::min<size_t>(n, 10));
      return WriteSection(static_cast<uint8_t>(kFrontAdc + type - 7));
    case 9:
    case 10:
    case 26:
    case 27: {
      const uint8_t block = SettingsBlockOf(type);
      uint8_t r[32];
      ImageSettings& s = settings_[SettingsIndex(block)];
      PutRecord(s, r);
      // A length of 18 replaces the word, the ignored bytes 2 to 9, start and end, and keeps
      // resolution and everything after it.
      std::memcpy(r, in, std::min(n, sizeof r));
      s = GetRecord(r);
      return WriteSection(block);
    }
    case 11:
      // Type 11 passes the bytes straight to the scanner and stores nothing.
      return commands_.SendPacket(in, n);
    default:
      return 0;
  }
}

// The log settings are read under the same directory name and under the given section, or the
// default one when the section is empty. Afterwards the file is written back with the
// configuration as loaded, and that write's result is ignored.
int ScannerDeviceTemplate::LoadCfgFromIni(const char* file, const char* section) {
  if (!qv60x::LoadScanConfig(file, section, &config_)) return 0;
  const std::string name = later::CurrentDirectoryName(file);
  const char* s = section != nullptr && *section != '\0' ? section : qv60x::kDefaultSection;
  g_Log.LoadSettings(name.c_str(), s);
  resolution_ = config_.front.resolution;
  // The depth code from the file is capped at what the model takes.
  depthCode_ = std::min(config_.front.greyCode, MaxDepthCode());
  SaveCfgToIni(file, section);
  return 1;
}

// The log settings are saved first; the return reflects only the scan configuration write.
int ScannerDeviceTemplate::SaveCfgToIni(const char* file, const char* section) {
  const std::string name = later::CurrentDirectoryName(file);
  const char* s = section != nullptr && *section != '\0' ? section : qv60x::kDefaultSection;
  g_Log.SaveSettings(name.c_str(), s);
  return qv60x::SaveScanConfig(file, section, config_) ? 1 : 0;
}

}  // namespace qv6
