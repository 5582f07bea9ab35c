// Fuzz entry for the values the device library reads from its settings files: any bytes as the extended
// setup file (the polling intervals), as a driver file's log level and diagnostic display mode, and as the
// section the diagnostic window lists. Each interval must land in its range, the log threshold must stay
// within silent, and every listed row must be one line of the section.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "device/polling_thread.h"
#include "diag/diagnostic_popup.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "testkit/fuzz/fuzz_scratch.h"

namespace {

using testkit::fuzz::Check;
using testkit::fuzz::ScratchFolder;

bool InRange(uint32_t interval) {
  return interval >= 5 && interval <= 5000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // settings files are small; keep the work per input bounded
  // The extended setup file is looked up by bare name: the scratch folder stands for the system folder.
  static const bool inFolder = [] {
    platform::SetFolder(platform::Folder::kWindows, ScratchFolder());
    return true;
  }();
  (void)inFolder;
  const testkit::fuzz::InScratchFolder scratch;
  const std::string file = ScratchFolder() + "/" + qv6::PollingIntervals::kIniFile;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  // A rewrite within the file clock's resolution must still be read.
  platform::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);

  Check(InRange(qv6::PollingIntervals::Check()));
  Check(InRange(qv6::PollingIntervals::Poll()));

  const std::string section = "QV600 CONFIG";
  qv6::g_Log.LoadSettings(file.c_str(), section.c_str());
  Check(qv6::g_Log.threshold() <= qv6::CLog::kSilent);
  qv6::g_Log.SetThreshold(qv6::CLog::kSilent);
  (void)qv6::CDiagnosticPopup::ReadDisplayMode(file, section);

  qv6::CDiagnosticPopup popup;
  popup.SetIniFiles(file, section);
  for (const auto& row : popup.Rows()) Check(row.second.find('\0') == std::string::npos);
  return 0;
}
