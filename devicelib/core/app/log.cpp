// Debug log of the library.
#include "app/log.h"

#include <cstdio>

#include "platform/debug_output.h"
#include "platform/ini.h"

namespace qv6 {

constinit CLog g_Log;

void CLog::Write(unsigned level, const char* text) const {
  if (text != nullptr && Enabled(level)) platform::OutputDebugStringA(text);
}

void CLog::WriteFormatted(unsigned level, const char* format, ...) const {
  // Nothing is formatted while the level is off. Output longer than the 2048-byte line is cut by
  // vsnprintf, which still terminates the buffer.
  if (!Enabled(level) || format == nullptr) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  platform::OutputDebugStringA(line);
}

void CLog::SetThreshold(unsigned value) {
  threshold_.store(value > kSilent ? kSilent : value, std::memory_order_relaxed);
}

void CLog::LoadSettings(const char* iniFile, const char* section) {
  WriteFormatted(kLogApi, "INI used: %s\n", iniFile != nullptr ? iniFile : "<NULL>");
  // A missing key or section reads as 0. A value v from 0 to kSilent becomes the threshold kSilent
  // - v, so the default 0 gives kSilent.
  int32_t value = platform::GetPrivateProfileIntA(section, kSettingsKey, 0, iniFile);
  if (value > static_cast<int32_t>(kSilent)) {
    SetThreshold(kSilent);
  } else if (value < 0) {
    SetThreshold(0);
  } else {
    SetThreshold(kSilent - static_cast<unsigned>(value));
  }
}

bool CLog::SaveSettings(const char* iniFile, const char* section) const {
  // Writes kSilent minus the threshold, which undoes the mapping LoadSettings applies to in-range
  // values.
  return WriteProfileInt(section, kSettingsKey, static_cast<int>(kSilent - threshold()), iniFile);
}

bool WriteProfileInt(const char* section, const char* key, int value, const char* iniFile) {
  char text[20];
  std::snprintf(text, sizeof text, "%d", value);
  return platform::WritePrivateProfileStringA(section, key, text, iniFile);
}

}  // namespace qv6
