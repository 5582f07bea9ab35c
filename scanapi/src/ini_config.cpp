// The API INI reader and writer, the QV800 device configuration file writer, and ZARNReadConfig /
// ZARNWriteConfig over them.
#include "zarn/ini_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ini_order.h"
#include "param_catalogue.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "zarn/api_state.h"
#include "zarn/backend_hooks.h"
#include "zarn/error_maps.h"
#include "zarn/expect_table.h"
#include "zarn/params.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

using catalogue::Entry;
using namespace ini_order;

// Caller file names are cut to this many characters.
constexpr size_t kMaxPath = 255;

// A key read with this default and giving it back counts as missing, so the next key of the chain is read.
int SentinelFor(uint32_t id) {
  switch (id) {
    case param::kImageCrop:
    case param::kImageRotate:
      return 4095;
    case param::kFileNamesTerminated:
    case param::kTiffMicrTag:
      return 4096;
    default:
      return 65535;
  }
}

// Three catalogue markers stand for current settings (trace level, log switch, mode). Any other
// default is used as the value itself.
int RealDefault(const Entry& e) {
  switch (e.iniDefault) {
    case catalogue::kDefTrace:
      return ApiTraceLevel();
    case catalogue::kDefSwitch:
      return ApiLogToFile();
    case catalogue::kDefMode:
      return Qv630Mode();
    default:
      return e.iniDefault;
  }
}

int ReadInt(char section, const char* key, int defaultValue, const char* file) {
  return platform::GetPrivateProfileIntA(catalogue::SectionName(section), key, defaultValue, file);
}

// The result ends at the first NUL in the buffer, so it is never longer than `size` - 1.
std::string ReadString(const char* section, const char* key, uint32_t size, const char* file) {
  std::vector<char> buf(size, '\0');
  platform::GetPrivateProfileStringA(section, key, "", buf.data(), size, file);
  return std::string(buf.data());
}

// "ACQ. SETUP" first; an empty text there falls back to "Setup".
std::string ReadAcqOrSetup(const char* key, uint32_t size, const char* file) {
  std::string text = ReadString("ACQ. SETUP", key, size, file);
  if (text.empty()) text = ReadString("Setup", key, size, file);
  return text;
}

// Reads one numeric parameter through its key chain. `found` tells whether any key held a value; the sides
// and resolution parameters read every key with the sentinel and take 1 when none is found.
int ReadNumeric(const Entry& e, const char* file, bool& found) {
  // Example with a three-key chain: the first two keys are read with the sentinel, and the first
  // value that differs wins. The third key is read with the real default, so `found` is true even
  // when no key exists. For the sides and resolution parameters the third key is also read with
  // the sentinel, and when nothing is found the result is 1 with `found` false.
  const int n = e.ChainLength();
  const int sentinel = SentinelFor(e.id);
  const bool allSentinel = e.id == param::kFrontAndRear || e.id == param::kResolution;
  found = false;
  for (int i = 0; i < n; ++i) {
    const catalogue::IniKey& k = e.chain[static_cast<size_t>(i)];
    if (i == n - 1 && !allSentinel) {
      found = true;
      return ReadInt(k.section, k.key, RealDefault(e), file);
    }
    const int v = ReadInt(k.section, k.key, sentinel, file);
    if (v != sentinel) {
      found = true;
      return v;
    }
  }
  return 1;
}

// Per-parameter corrections of the values read.
int ClampRead(uint32_t id, int v) {
  // JPEG quality outside 5..95 becomes 75, and a rear threshold outside 200..900 becomes 0.
  if (id == param::kJpegQuality && (v < 5 || v > 95)) return 75;
  if (id == param::kVekScanRearThreshold && (v < 200 || v > 900)) return 0;
  return v;
}

// A parameter with no catalogue entry or no keys keeps its current value. `result` is only ever
// raised to 1, when the sides or resolution came from the file. The trace level takes effect at
// once as well as being stored.
void ReadOneParameter(uint32_t id, const char* file, int& result) {
  const Entry* e = catalogue::Find(id);
  if (e == nullptr || e->ChainLength() == 0) return;
  bool found = false;
  int v = ClampRead(id, ReadNumeric(*e, file, found));
  if ((id == param::kFrontAndRear || id == param::kResolution) && found) result = 1;
  if (id == param::kApiTraceLevel) SetApiTraceLevel(v);
  ZARNSetParam(static_cast<int>(id), v);
}

void ReadExpectList(const char* file) {
  constexpr const char* kSection = "VEKSCAN EXCEPTION";
  ExpectTable& table = VEKScanExpectTable();
  // The table is cleared first, so a count outside 0..kMaxExpectEntries leaves it empty.
  table.Clear();
  int count = platform::GetPrivateProfileIntA(kSection, "Count", 0, file);
  if (count < 0 || count > kMaxExpectEntries) count = 0;
  std::vector<VEKScanExpectEntry> entries(static_cast<size_t>(count));
  // Keys are numbered from 1, e.g. "1Routing" and "1Threshold". An entry with no keys gets the
  // defaults shown below.
  for (int n = 1; n <= count; ++n) {
    VEKScanExpectEntry& x = entries[static_cast<size_t>(n - 1)];
    x = VEKScanExpectEntry{};
    char key[32];
    std::snprintf(key, sizeof key, "%dRouting", n);
    platform::GetPrivateProfileStringA(kSection, key, "=========", x.Routing, sizeof x.Routing, file);
    std::snprintf(key, sizeof key, "%dAccout", n);
    platform::GetPrivateProfileStringA(kSection, key, "", x.Accout, sizeof x.Accout, file);
    std::snprintf(key, sizeof key, "%dThreshold", n);
    x.Threshold = platform::GetPrivateProfileIntA(kSection, key, 1, file);
    if (x.Threshold < 1 || x.Threshold > 3) x.Threshold = 1;
    std::snprintf(key, sizeof key, "%dMin", n);
    x.Min = platform::GetPrivateProfileIntA(kSection, key, 0, file);
    if (x.Min < 0 || x.Min > 255) x.Min = 0;
    std::snprintf(key, sizeof key, "%dOptions", n);
    x.Options = platform::GetPrivateProfileIntA(kSection, key, 0, file);
    std::snprintf(key, sizeof key, "%dContrast", n);
    x.Contrast = platform::GetPrivateProfileIntA(kSection, key, 600, file);
    // The accepted contrast range depends on the threshold. Threshold 1 accepts 200..1024 and
    // falls back to 600. Thresholds 2 and 3 accept 2..13 and fall back to 10. Example: threshold 2
    // with contrast 600 stores 10.
    if (x.Threshold == 1) {
      if (x.Contrast < 200 || x.Contrast > 1024) x.Contrast = 600;
    } else if (x.Contrast < 2 || x.Contrast > 13) {
      x.Contrast = 10;
    }
  }
  table.Replace(std::move(entries));
}

void ReadStringStep(int step, const char* file) {
  switch (step) {
    case kSorterString1:
      funcTableSetParamString(param::kSorterString1, ReadAcqOrSetup("Sorter: STR1", 260, file).c_str());
      break;
    case kSorterString2:
      funcTableSetParamString(param::kSorterString2, ReadAcqOrSetup("Sorter: STR2", 260, file).c_str());
      break;
    case kPrintFile: {
      // One name from the file is stored in both bitmap parameters.
      const std::string name = ReadAcqOrSetup("Print filename:", 256, file);
      funcTableSetParamString(param::kBmpFileName, name.c_str());
      funcTableSetParamString(param::kBmp12FileName, name.c_str());
      break;
    }
    case kFontFile: {
      // A font already named in the table wins over the file's key.
      std::string font =
          funcTableGetParamString(param::kFontFileName) ? funcTableGetParamString(param::kFontFileName) : "";
      // Next comes the name in the 12 parameter, and the file is read only when both are empty.
      // The chosen font is stored under both ids.
      if (font.empty() && funcTableGetParamString(param::kFont12FileName) != nullptr)
        font = funcTableGetParamString(param::kFont12FileName);
      if (font.empty()) font = ReadAcqOrSetup("Font filename:", 256, file);
      funcTableSetParamString(param::kFontFileName, font.c_str());
      funcTableSetParamString(param::kFont12FileName, font.c_str());
      break;
    }
    case kFerloPath: {
      const std::string path = ReadString("VEKSCAN", "Ferlo Path", 260, file);
      // An empty key leaves the path already in the table in place.
      if (!path.empty()) funcTableSetParamString(param::kFerloPath, path.c_str());
      break;
    }
    case kExpectList:
      ReadExpectList(file);
      break;
    case kKelvoJpeg:
      SetKelvoJpeg(platform::GetPrivateProfileIntA("ACQ. SETUP", "Kelvo JPEG", 0, file));
      break;
    default:
      break;
  }
}

std::string CutPath(const char* path) {
  std::string s(path);
  if (s.size() > kMaxPath) s.resize(kMaxPath);
  return s;
}

// Points the generated device files into the configuration folder; the temporary file must exist already.
int UseConfigFolder(const char* cfgDir) {
  // The extra 11 covers "qv8cfg.tmp" and a possible added backslash. With no usable folder the
  // result is 0 and the paths are unchanged. Once the folder is accepted, both paths are replaced
  // even if opening the temporary file then fails.
  if (cfgDir == nullptr || cfgDir[0] == '\0' || std::strlen(cfgDir) + 11 >= 256) return 0;
  std::string dir(cfgDir);
  if (dir.back() != '\\') dir += '\\';
  ApiState& api = Api();
  api.qv8TmpFile = dir + "qv8cfg.tmp";
  api.qv8CfgFile = dir + "qv8cfg.cfg";
  int fd = platform::OpenFileDescriptor(api.qv8TmpFile, O_RDWR | O_CLOEXEC);
  if (fd < 0) return kDeviceConfigFile;
  ::close(fd);
  return 0;
}

// Results of the QV800 library calls: positive device numbers are converted, status codes pass.
int DeviceResult(int r) {
  // Example on the QV800 line: 62000 becomes -212. Zero and negative values pass through
  // unchanged.
  return r > 0 ? funcConvertStatus(r) : r;
}

// The key a numeric parameter is written under in section `letter`: of the chain's keys in that section the
// capitalised spelling (most capitals; the first on a tie).
const char* WriterKey(const Entry& e, char letter) {
  // Example: if the section holds both "speed" and "Speed", "Speed" wins. The result is null when
  // no key of the chain is in that section, and the caller then skips the parameter.
  const char* best = nullptr;
  int bestCaps = -1;
  for (int i = 0; i < e.ChainLength(); ++i) {
    const catalogue::IniKey& k = e.chain[static_cast<size_t>(i)];
    if (k.section != letter) continue;
    int caps = 0;
    for (const char* c = k.key; *c; ++c) caps += std::isupper(static_cast<unsigned char>(*c)) ? 1 : 0;
    if (caps > bestCaps) {
      best = k.key;
      bestCaps = caps;
    }
  }
  return best;
}

std::string Number(int v) {
  return std::to_string(v);
}

// Cuts a caller's file name at the first blank unless kFileNamesTerminated is on.
std::string ApiFileName(const char* path) {
  std::string s(path);
  // With the setting off, "C:\cfg\a b.ini" becomes "C:\cfg\a".
  if (funcTableGetParam(param::kFileNamesTerminated) == 0) {
    size_t blank = s.find(' ');
    if (blank != std::string::npos) s.resize(blank);
  }
  if (s.size() > kMaxPath) s.resize(kMaxPath);
  return s;
}

}  // namespace

int funcQV800GetIniFile(const char* iniPath, const char* cfgDir, ScsiIds* ids) {
  // The result is 2 unless a sides or resolution key is found, in which case it is 1. Failures
  // return a negative code.
  int result = 2;
  // Write-through is turned back on only after the QV600 driver file has been rewritten. Every
  // other path leaves it off.
  SetDriverWriteThrough(false);
  ApiState& api = Api();
  if (iniPath == nullptr) {
    const char* storedIniPath = funcTableGetParamString(param::kIniPath);
    api.readIniPath = storedIniPath != nullptr ? storedIniPath : "";
  } else if (iniPath[0] != '\0') {
    api.readIniPath = CutPath(iniPath);
  }
  if (int r = UseConfigFolder(cfgDir); r < 0) return r;
  const std::string fileName = api.readIniPath;
  const char* file = fileName.c_str();

  // Steps from 1000 up are string and list steps. The others are parameter ids, read in the order
  // ReaderSteps gives.
  for (int step : ReaderSteps()) {
    if (step >= 1000) {
      ReadStringStep(step, file);
    } else {
      ReadOneParameter(static_cast<uint32_t>(step), file, result);
    }
  }

  // Whatever the file held, the image format is forced to 4 after reading, and a refused set ends
  // the call.
  if (ZARNGetParam(param::kImageFormat) != 4) {
    const int r = ZARNSetParam(param::kImageFormat, 4);
    if (r < 0) return r;
  }
  ScsiIds local;
  // Without a caller's pair, the ids are written into a local one.
  ScsiIds& out = ids != nullptr ? *ids : local;
  out.adapter = static_cast<uint8_t>(funcTableGetParam(param::kScsiAdapterId) & 0xFF);
  out.target = static_cast<uint8_t>(funcTableGetParam(param::kScsiTargetId) & 0xFF);

  // On the QV600 line its own ids are read and the driver file is rewritten. Other lines write the
  // device file, then initialise, clear errors and select configuration 1. Each of those steps
  // stops on a nonzero answer, and the SCSI ids then come from the device, replacing the table's.
  if (IsQv600Line(api.scannerFamily)) {
    for (int id : ReaderQv600Ids()) ReadOneParameter(static_cast<uint32_t>(id), file, result);
    if (Backend().RewriteQv600DriverFile() < 0) {
      TraceAt(1, "Disk Write Error 1 in funcQV800GetIniFile");
      TraceAt(1, "%s", api.qv8TmpFile.c_str());
      return kDiskReadWrite;
    }
    SetDriverWriteThrough(true);
  } else {
    if (funcWriteQV800CfgFile(api.qv8TmpFile.c_str()) != 1) {
      TraceAt(1, "Disk Write Error 2 in funcQV800GetIniFile");
      return kDiskReadWrite;
    }
    api.reloadPending = false;
    BackendHooks& b = Backend();
    if (int r =
            b.Qv800Init(api.qv8TmpFile.c_str(), api.qv8CfgFile.c_str(),
                        funcTableGetParam(param::kScsiTargetId), funcTableGetParam(param::kScsiAdapterId));
        r != 0) {
      return DeviceResult(r);
    }
    if (int r = b.Qv800ClearErrors(); r != 0) return DeviceResult(r);
    if (int r = b.Qv800SetConfig(1); r != 0) return DeviceResult(r);
    b.Qv800GetScsiInfo(&out.adapter, &out.target);
  }

  // The print string is read and sent on both lines after the device is set up.
  const std::string printString = ReadAcqOrSetup("Print string:", 256, file);
  Backend().Qv800SetPrint(param::kPrintString, 0, printString.c_str());
  return result;
}

// Returns 1 when the edit succeeds and kDiskReadWrite otherwise. A null path writes to the stored
// INI path.
int funcQV800WriteIniFile(const char* iniPath) {
  std::string target;
  if (iniPath == nullptr) {
    const char* storedIniPath = funcTableGetParamString(param::kIniPath);
    target = storedIniPath != nullptr ? storedIniPath : "";
  } else {
    target = CutPath(iniPath);
  }
  // The MICR window must be valid before it is written.
  if (funcTableGetParam(param::kMicrInitialPos) >= funcTableGetParam(param::kMicrEndPos)) {
    // Example: an initial position of 500 and an end of 500 become 0 and 1000.
    ZARNSetParam(param::kMicrInitialPos, 0);
    ZARNSetParam(param::kMicrEndPos, 1000);
  }
  const bool qv600 = IsQv600Line(Api().scannerFamily);
  auto stringValue = [](int id) {
    const char* v = funcTableGetParamString(id);
    return std::string(v != nullptr ? v : "");
  };

  bool ok = platform::EditProfile(target.c_str(), [&](platform::IniDocument& doc) {
    const char* section = "ACQ. SETUP";
    char letter = 'A';
    bool skip = false;
    // Section steps switch the target section and the letter that chooses each key. The QV600
    // section's entries are skipped on other lines until the next section step. Under SCSI the
    // letter is 0, so each entry's own key is written.
    for (int step : WriterSteps()) {
      switch (step) {
        case kSectionScsi:
          section = "SCSI";
          letter = 0;
          skip = false;
          continue;
        case kSectionAcq:
          section = "ACQ. SETUP";
          letter = 'A';
          skip = false;
          continue;
        case kSectionLight:
          section = "DOUBLE LIGHT SOURCE";
          letter = 'L';
          skip = false;
          continue;
        case kSectionQv600:
          section = "QV600 CONFIG";
          letter = 'Q';
          skip = !qv600;
          continue;
        case kSectionVek:
          section = "VEKSCAN";
          letter = 'V';
          skip = false;
          continue;
        default:
          break;
      }
      if (skip) continue;
      switch (step) {
        case kDoubleFeedAsThickness:
          doc.Set(section, "Acq: Doc.thickness", Number(ZARNGetParam(param::kDoubleFeedDetect)));
          continue;
        case kDoubleFeedAsDetect:
          doc.Set(section, "Devices: Double feed detect", Number(ZARNGetParam(param::kDoubleFeedDetect)));
          continue;
        case kSorterString1:
          doc.Set(section, "Sorter: STR1", stringValue(param::kSorterString1));
          continue;
        case kSorterString2:
          doc.Set(section, "Sorter: STR2", stringValue(param::kSorterString2));
          continue;
        case kPrintString:
          doc.Set(section, "Print String:", stringValue(param::kPrintString));
          continue;
        case kPrintFile:
          doc.Set(section, "BMP filename:", stringValue(param::kBmpFileName));
          // The reader takes the bitmap from "Print filename:"; without it the name is lost on a round trip.
          doc.Set(section, "Print filename:", stringValue(param::kBmpFileName));
          continue;
        case kFontFile:
          doc.Set(section, "Font filename:", stringValue(param::kFontFileName));
          continue;
        default:
          break;
      }
      const Entry* e = catalogue::Find(static_cast<uint32_t>(step));
      if (e == nullptr) continue;
      // The trace level is written from the live setting rather than the table.
      const int value = step == param::kApiTraceLevel ? ApiTraceLevel() : ZARNGetParam(step);
      const char* key = letter == 0 ? e->key : WriterKey(*e, letter);
      if (key != nullptr) doc.Set(section, key, Number(value));
    }
  });
  return ok ? 1 : kDiskReadWrite;
}

// Null gives kDeviceConfigFile, and the result is otherwise 1 or kDiskReadWrite. At most the first
// 200 numeric records are written, and string records are written up to their end marker. Records
// with no section are skipped. The double-feed length key is written last, spelled as it stands.
int funcWriteQV800CfgFile(const char* fileName) {
  if (fileName == nullptr) return kDeviceConfigFile;
  const std::string target = CutPath(fileName);
  bool ok = platform::EditProfile(target.c_str(), [](platform::IniDocument& doc) {
    auto table = ZarnParamTable();
    for (size_t i = 0; i < 200 && i < table.size() && table[i].id != kEndOfTable; ++i) {
      const ZarnParamRecord& r = table[i];
      if (r.section == nullptr || r.section[0] == '\0') continue;
      doc.Set(r.section, r.key, Number(r.value));
    }
    for (const ZarnStringParamRecord& r : ZarnStringParamTable()) {
      if (r.id == kEndOfTable) break;
      if (r.section == nullptr || r.section[0] == '\0') continue;
      doc.Set(r.section, r.key, r.value);
    }
    doc.Set("MISCELLANEOUS", "Double feed lenght", Number(funcTableGetParam(param::kDoubleFeedLength)));
  });
  return ok ? 1 : kDiskReadWrite;
}

// A null path falls back to the stored INI path, but only once the API is initialised. A scanner
// family below 1 gives kScannerMissing before any file is read.
int ZARNReadConfig(const char* path) {
  return ApiFrame("ZARNReadConfig", [&] {
    TraceAt(1, "ZARNReadConfig(%s)", path != nullptr ? path : "(null)");
    const ApiState& api = Api();
    if (path == nullptr) {
      if (!api.zarnInitialised) return kBadFileName;
      path = funcTableGetParamString(param::kIniPath);
      if (path == nullptr) return kBadFileName;
    }
    const std::string name = ApiFileName(path);
    if (api.scannerFamily < 1) return kScannerMissing;
    return funcQV800GetIniFile(name.c_str(), api.zarnCfgPath.c_str(), nullptr);
  });
}

// Unlike reading, a null path is refused here rather than replaced by the stored path.
int ZARNWriteConfig(const char* path) {
  return ApiFrame("ZARNWriteConfig", [&] {
    TraceAt(1, "ZARNWriteConfig(%s)", path != nullptr ? path : "(null)");
    if (path == nullptr) return kBadFileName;
    const std::string name = ApiFileName(path);
    if (Api().scannerFamily < 1) return kScannerMissing;
    return funcQV800WriteIniFile(name.c_str());
  });
}

}  // namespace zarn
