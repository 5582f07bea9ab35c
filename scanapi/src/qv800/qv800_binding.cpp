// Binding the QV800 device library and its ASPI layer at run time, and the forwarders to their entry points.
#include <cstdio>
#include <string>

#include "platform/dynlib.h"
#include "platform/paths.h"
#include "zarn/error_maps.h"
#include "zarn/qv800.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// Both library names are looked for the same way: first as a candidate path, then in the Windows
// folder, then in the System folder.
constexpr char kAspiName[] = "WNASPI32.DLL";
constexpr char kDeviceName[] = "QV8DLL.DLL";

// Holds one function pointer per export listed by ZARN_QV8_EXPORTS. Each pointer is typed from the
// declaration of the same name and stays null until it is resolved.
struct Qv8Exports {
#define ZARN_QV8_MEMBER(name) decltype(&::name) name = nullptr;
  ZARN_QV8_EXPORTS(ZARN_QV8_MEMBER)
#undef ZARN_QV8_MEMBER
};

// Process-wide binding state. Each module handle is non-null only while its library is loaded, and
// unloading clears the pointers beside a handle before the handle is freed.
struct Binding {
  platform::ModuleHandle aspi = nullptr;
  platform::ModuleHandle device = nullptr;
  decltype(&::GetASPI32SupportInfo) supportInfo = nullptr;
  decltype(&::SendASPI32Command) sendCommand = nullptr;
  Qv8Exports exports;
};
Binding g_bind;

// Tests whether a file exists by opening it for reading, so a file that cannot be read counts as
// absent.
bool Opens(const std::string& name) {
  std::FILE* f = platform::OpenFile(name, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Joins a folder and a name, using a query that fills buf and returns the length written. A result
// of 0, or a length that does not fit in the 256 bytes, gives "". For example, C:\WINDOWS becomes
// C:\WINDOWS\QV8DLL.DLL.
std::string InFolder(uint32_t (*query)(char*, uint32_t), const char* name) {
  char buf[256] = {};
  const uint32_t n = query(buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return {};
  std::string path = buf;
  if (path.back() != '\\') path += '\\';
  return path + name;
}

// The first of the candidate, the Windows folder and the System folder that holds the file; "" for none.
// The current folder is named explicitly, since a bare name is not looked for there when it is loaded.
std::string Probe(const std::string& candidate, const char* name) {
  // A bare name such as QV8DLL.DLL comes back as .\QV8DLL.DLL, while a candidate that contains any
  // separator comes back unchanged.
  if (Opens(candidate))
    return candidate.find_first_of("\\/") == std::string::npos ? ".\\" + candidate : candidate;
  for (const std::string& path :
       {InFolder(platform::GetWindowsDirectoryA, name), InFolder(platform::GetSystemDirectoryA, name)}) {
    if (!path.empty() && Opens(path)) return path;
  }
  return {};
}

void NotFound(const char* name) {
  if (ApiTraceLevel() != 0) TraceAt(1, "Cound Not Find %s", name);
}

}  // namespace

// Binds the ASPI layer first and then the device library, and returns 1 once both are bound. A
// module that is already bound is kept, so a repeated call only fills in what is missing. The type
// argument is ignored.
int funcLoadQV8DLL(int /*type*/, const char* dllFolder) {
  if (g_bind.aspi != nullptr && g_bind.device != nullptr) return 1;
  if (g_bind.aspi == nullptr) {
    const std::string path = Probe(kAspiName, kAspiName);
    if (path.empty()) {
      NotFound(kAspiName);
      return kNoAspiManager;
    }
    // Loads from the probed path rather than the bare name, so the file that Probe found is the
    // one that gets used.
    g_bind.aspi = platform::LoadLibraryA(path.c_str());
    if (g_bind.aspi == nullptr) return kNoAspiManager;
    g_bind.supportInfo = reinterpret_cast<decltype(&::GetASPI32SupportInfo)>(
        platform::GetProcAddress(g_bind.aspi, "GetASPI32SupportInfo"));
    g_bind.sendCommand = reinterpret_cast<decltype(&::SendASPI32Command)>(
        platform::GetProcAddress(g_bind.aspi, "SendASPI32Command"));
    // Both ASPI entry points are required. If either is missing, the ASPI module is released with
    // flag 2, so the next call starts over.
    if (g_bind.supportInfo == nullptr || g_bind.sendCommand == nullptr) {
      funcUnLoadQV8DLL(2);
      return kNoAspiManager;
    }
  }
  if (g_bind.device == nullptr) {
    std::string candidate = kDeviceName;
    const std::string folder = dllFolder != nullptr ? dllFolder : "";
    if (!folder.empty()) candidate = folder + (folder.back() == '\\' ? "" : "\\") + kDeviceName;
    const std::string path = Probe(candidate, kDeviceName);
    if (path.empty()) {
      NotFound(kDeviceName);
      // A missing device library also releases ASPI, which leaves nothing bound.
      funcUnLoadQV8DLL(2);
      return kQv800LibraryMissing;
    }
    g_bind.device = platform::LoadLibraryA(path.c_str());
    // Cleared before resolving, so no pointer survives from an earlier binding.
    g_bind.exports = {};
    // A failed load shows up as a missing first entry point.
    Qv8Exports resolved;
    // Resolution stops at the first missing export, and the exports after it are never looked up.
    bool complete = true;
#define ZARN_QV8_RESOLVE(name)                                            \
  if (complete) {                                                         \
    void* address = platform::GetProcAddress(g_bind.device, #name);       \
    if (address == nullptr) {                                             \
      TraceAt(1, "%s lacks %s", kDeviceName, #name);                      \
      complete = false;                                                   \
    } else {                                                              \
      resolved.name = reinterpret_cast<decltype(resolved.name)>(address); \
    }                                                                     \
  }
    // Expands to one guarded lookup per export, in the order ZARN_QV8_EXPORTS lists them.
    ZARN_QV8_EXPORTS(ZARN_QV8_RESOLVE)
#undef ZARN_QV8_RESOLVE
    if (!complete) {
      // Any missing export unbinds both libraries, since flags 3 covers both.
      funcUnLoadQV8DLL(3);
      return kQv800LibraryMissing;
    }
    // The exports are published only when every one resolved, so the forwarders see either all of
    // the entries or none.
    g_bind.exports = resolved;
  }
  return 1;
}

// Flag bit 2 releases ASPI and bit 1 releases the device library; other bits are ignored, and a
// module that is not bound is skipped. Returns 1 in every case.
int funcUnLoadQV8DLL(int flags) {
  if (g_bind.aspi != nullptr && (flags & 2) != 0) {
    g_bind.supportInfo = nullptr;
    g_bind.sendCommand = nullptr;
    platform::FreeLibrary(g_bind.aspi);
    g_bind.aspi = nullptr;
  }
  if (g_bind.device != nullptr && (flags & 1) != 0) {
    g_bind.exports = {};
    platform::FreeLibrary(g_bind.device);
    g_bind.device = nullptr;
  }
  return 1;
}

bool Qv8DeviceBound() {
  return g_bind.device != nullptr;
}
bool Qv8AspiBound() {
  return g_bind.aspi != nullptr;
}

// Maps a library result: 0 stays 0, kQv8NotBound becomes kQv800NotInitialised, and any other value
// goes through funcConvertStatus.
int Qv8Status(int32_t result) {
  if (result == 0) return 0;
  if (result == kQv8NotBound) return kQv800NotInitialised;
  return funcConvertStatus(result);
}

namespace qv8 {

// Calls the bound export, or returns kQv8NotBound without calling anything when no export is
// bound.
#define ZARN_QV8_FORWARD(name, ...)       \
  const auto entry = g_bind.exports.name; \
  return entry != nullptr ? entry(__VA_ARGS__) : kQv8NotBound;

uint32_t GetASPI32SupportInfo() {
  // Keeps only the low 16 bits of the ASPI answer, and gives 0 when ASPI is not bound.
  return g_bind.supportInfo != nullptr ? g_bind.supportInfo() & 0xFFFF : 0;
}
int32_t QVScsiIdGetInfo(uint8_t* inquiry){ZARN_QV8_FORWARD(QVScsiIdGetInfo, inquiry)} int32_t
    QVInit(const char* tmpFile, const char* cfgFile, uint16_t target,
           uint16_t adapter){ZARN_QV8_FORWARD(QVInit, tmpFile, cfgFile, target, adapter)} int32_t
    QVSetConfig(uint16_t value){ZARN_QV8_FORWARD(QVSetConfig, value)} int32_t
    QVUpdateFirmw(const char* file){ZARN_QV8_FORWARD(QVUpdateFirmw, file)} int32_t
    QVReadCounters(int32_t* first, int32_t* second){ZARN_QV8_FORWARD(QVReadCounters, first, second)} int32_t
    QVReadSN(char* serial){ZARN_QV8_FORWARD(QVReadSN, serial)} int32_t
    QVOpenScan(){ZARN_QV8_FORWARD(QVOpenScan)} int32_t QVCloseScan(){ZARN_QV8_FORWARD(QVCloseScan)} int32_t
    QVScanDoc(const char* frontFile, const char* rearFile, char* codeLine, int32_t codeLineSize,
              int32_t flags){
        ZARN_QV8_FORWARD(QVScanDoc, frontFile, rearFile, codeLine, codeLineSize, flags)} int32_t
    QVScanDocToMem(void* front, void* rear, int32_t size, char* codeLine, int32_t codeLineSize,
                   int32_t flags){
        ZARN_QV8_FORWARD(QVScanDocToMem, front, rear, size, codeLine, codeLineSize, flags)} int32_t
    QVGetStatus(uint32_t* status, uint32_t* error){ZARN_QV8_FORWARD(QVGetStatus, status, error)} int32_t
    QVClearErrors(){ZARN_QV8_FORWARD(QVClearErrors)} int32_t
    QVEject(uint16_t zero, uint16_t pocket){ZARN_QV8_FORWARD(QVEject, zero, pocket)} int32_t
    QVUpdPrtString(uint16_t value,
                   const uint16_t* text){ZARN_QV8_FORWARD(QVUpdPrtString, value, text)} int32_t
    QVStringIJ(uint16_t value, const char* text, uint16_t length,
               uint8_t flag){ZARN_QV8_FORWARD(QVStringIJ, value, text, length, flag)} int32_t
    QVUpdPrtBitmap(uint16_t value,
                   const uint8_t* bitmap){ZARN_QV8_FORWARD(QVUpdPrtBitmap, value, bitmap)} int32_t
    QVSetDestinationPocket(int32_t pocket){ZARN_QV8_FORWARD(QVSetDestinationPocket, pocket)} int32_t
    QVDwlPrinterFont(const uint8_t* font){ZARN_QV8_FORWARD(QVDwlPrinterFont, font)} int32_t
    QVClearPrintArea(int32_t a, int32_t b){ZARN_QV8_FORWARD(QVClearPrintArea, a, b)} int32_t
    QVGetParam(int32_t id) {
  ZARN_QV8_FORWARD(QVGetParam, id)
}

#undef ZARN_QV8_FORWARD

}  // namespace qv8

// Created on first use and then shared by every caller for the rest of the process.
Qv800State& Qv8State() {
  static Qv800State state;
  return state;
}

// Unbinds both libraries and puts the shared state back to a default-constructed Qv800State.
void ResetQv800ForTests() {
  funcUnLoadQV8DLL(3);
  Qv8State() = Qv800State{};
}

}  // namespace zarn
