/*
 * Keeps a diagnostics dialog's content as a tree of text rows: the categories, loaded modules with
 * their file versions, status and error words split into bit names, identity fields, INI section
 * lines and firmware rows. Rows live in one flat vector, each naming its parent by index. Removal
 * only marks rows, so indices handed out earlier stay valid. Every change happens under m_, and
 * Changed() then tells the platform diagnostics host after the lock is released. Buttons reach the
 * device only through the callbacks in ops_.
 */
#include "diag/diagnostic_popup.h"

#include <strings.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/ini.h"
#include "platform/process_info.h"
#include "platform/version_info.h"

namespace qv6 {

// One name per status bit. AddStatusRow adds a child row for each set bit, so status 0x84 gives
// "Scanning" and "Scan enable" under its head row.
const std::array<BitName, 25> kDeviceStatusBits = {{
    {0x1, "Command complete"},
    {0x2, "Power on"},
    {0x4, "Scanning"},
    {0x8, "Error"},
    {0x10, "Feed sensor"},
    {0x20, "Sync sensor"},
    {0x40, "InkJet detected"},
    {0x80, "Scan enable"},
    {0x100, "RdTrack"},
    {0x200, "Busy"},
    {0x400, "Double feed"},
    {0x800, "Exit sensor/Jam"},
    {0x1000, "Cover off"},
    {0x2000, "Mode select"},
    {0x4000, "Pocket sensor"},
    {0x8000, "Pocket 0 full"},
    {0x10000, "Pocket 1 full"},
    {0x100000, "MICR ready"},
    {0x200000, "Front img ready"},
    {0x400000, "Rear img ready"},
    {0x800000, "RS232 ready"},
    {0x1000000, "EarlyScan"},
    {0x2000000, "Doc in buffer"},
    {0x4000000, "Wait for sort"},
    {0x80000000u, "Connected"},
}};
// Error bits missing from this table, such as 0x8, get no child row; they show only in the head
// row's hex value.
const std::array<BitName, 5> kDeviceErrorBits = {{
    {0x1, "Self test error"},
    {0x2, "Doc insert error"},
    {0x4, "Doc too long error"},
    {0x40, "Double-feed error"},
    {0x80, "Jam error"},
}};

namespace {

// The section reader's buffer and the length it returns for a section cut to it.
constexpr uint32_t kSectionBuffer = 32767;
constexpr uint32_t kSectionCut = kSectionBuffer - 2;

// Fills fmt's single %s with a; the result is cut to 511 characters by snprintf into the 512-byte
// buffer.
std::string Format(const char* fmt, const std::string& a) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, a.c_str());
  return buf;
}

}  // namespace

// Each category becomes a top-level row first, so TopLevel finds it by caption when later rows go
// under it.
CDiagnosticPopup::CDiagnosticPopup(DiagnosticOps ops) : ops_(std::move(ops)) {
  for (const char* c : kCategories) AddUnder(-1, c);
}

// Checks under m_ but pumps with the lock released, so a Close pressed during Pump can take m_ and
// clear waitForClose_. The loop also ends once the dialog is hidden or no host exists.
CDiagnosticPopup::~CDiagnosticPopup() {
  // Only a dialog someone can see and close may hold the closing connection; a hidden one never does.
  for (;;) {
    platform::DiagnosticsHost* host = platform::GetDiagnosticsHost();
    {
      std::lock_guard lock(m_);
      if (!host || !shown_ || !waitForClose_) break;
    }
    host->Pump();
    platform::Sleep(100);
  }
  // Runs while shown_ is still true, because SetStatusText ignores text on a hidden dialog.
  SetStatusText("Scanner disconnected");
  {
    std::lock_guard lock(m_);
    shown_ = false;
  }
  if (platform::DiagnosticsHost* host = platform::GetDiagnosticsHost()) host->Detach(*this);
}

// Every caller drops m_ before this, so the host may call back into Rows(), StatusText() or
// Shown(), which take m_ themselves.
void CDiagnosticPopup::Changed() {
  if (platform::DiagnosticsHost* host = platform::GetDiagnosticsHost()) host->Changed(*this);
}

int CDiagnosticPopup::ReadDisplayMode(const std::string& iniFile, const std::string& section) {
  // A missing key reads as 2.
  return platform::ReadProfileInt(section, "DIAG_DIALOG_MODE", 2, iniFile.c_str());
}

bool CDiagnosticPopup::ReadDialogMode(const std::string& iniFile, const std::string& section) {
  const int mode = ReadDisplayMode(iniFile, section);
  platform::DiagnosticsHost* host = platform::GetDiagnosticsHost();
  // Mode 1 always shows and mode 2 shows only while the host reports Shift down. Any other value,
  // for example 0, keeps the dialog hidden.
  const bool shown = mode == 1 || (mode == 2 && host && host->ShiftDown());
  Show(shown);
  return shown;
}

void CDiagnosticPopup::SetWaitForClose() {
  std::lock_guard lock(m_);
  waitForClose_ = true;
}

void CDiagnosticPopup::SetConnected(bool connected) {
  {
    std::lock_guard lock(m_);
    connected_ = connected;
  }
  Changed();
}

void CDiagnosticPopup::Show(bool shown) {
  // Module rows are added before shown_ is set, so a shown dialog already lists them.
  if (shown) AddModuleRows();
  {
    std::lock_guard lock(m_);
    shown_ = shown;
  }
  Changed();
}

void CDiagnosticPopup::AddModuleRows() {
  {
    std::lock_guard lock(m_);
    // Claims the listing under the lock, so a second call returns at once. Module listing and
    // version reads then run unlocked, and only the final appends lock again.
    if (modulesListed_) return;
    modulesListed_ = true;
  }
  const auto row = [](const platform::ProcessModule& m) {
    std::string version = "(n/a)";
    if (const auto v = platform::ReadFileVersion(m.path)) {
      char text[64];
      std::snprintf(text, sizeof text, "% 2d.%d.%d.%d", v->major, v->minor, v->build, v->revision);
      version = text;
    }
    return "File: " + m.name + ". Version " + version + ". Path: " + m.path;
  };
  // This library goes under ".DLL" whatever its file is called; linked into the program it is the program.
  const std::optional<std::string> self =
      platform::ModulePathOf(static_cast<const void*>(&kDeviceStatusBits));
  std::vector<std::string> program, libraries;
  for (const platform::ProcessModule& m : platform::ListProcessModules()) {
    const auto named = [&m](const char* name) { return ::strcasecmp(m.name.c_str(), name) == 0; };
    // Matches names longer than 8 characters that start with "axqv" and end with ".ocx", both
    // case-insensitively; "AxQv6.ocx" (9 characters) qualifies.
    const bool ocx = m.name.size() > 8 && ::strncasecmp(m.name.c_str(), "axqv", 4) == 0 &&
                     ::strcasecmp(m.name.c_str() + m.name.size() - 4, ".ocx") == 0;
    if (m.program) {
      program.push_back(row(m));
    } else if ((self && m.path == *self) || named("qv6dll.dll") || named("zarnap32.dll") || ocx) {
      libraries.push_back(row(m));
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string stamp =
      "Timestamp=" + platform::FormatLongDateTime(local) + ", Computer=" + platform::GetComputerNameA();
  {
    std::lock_guard lock(m_);
    // If a caption is not found, TopLevel gives -1 and these rows land at the top level.
    for (const auto& text : program) AddUnder(TopLevel("Application (.EXE)"), text);
    for (const auto& text : libraries) AddUnder(TopLevel(".DLL"), text);
    AddUnder(-1, stamp);
  }
}

void CDiagnosticPopup::SetStatusText(const char* text) {
  {
    std::lock_guard lock(m_);
    if (!shown_ || !text) return;
    status_ = text;
  }
  Changed();
}

// Every caller except the constructor holds m_. The returned index serves as a parent for further
// rows.
int CDiagnosticPopup::AddUnder(int parent, const std::string& text) {
  rows_.push_back({text, parent});
  return static_cast<int>(rows_.size()) - 1;
}

// Marks every descendant of row removed, but not row itself, by walking each row's ancestor chain
// up to -1. A negative row changes nothing.
void CDiagnosticPopup::RemoveBelow(int row) {
  if (row < 0) return;
  for (auto& r : rows_)
    for (int a = r.parent; a >= 0; a = rows_[a].parent)
      if (a == row) {
        r.removed = true;
        break;
      }
}

// Returns the first live top-level row with this caption, or -1, which callers then treat as the
// top level.
int CDiagnosticPopup::TopLevel(const std::string& caption) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].parent == -1 && !rows_[i].removed && rows_[i].text == caption) return static_cast<int>(i);
  return -1;
}

void CDiagnosticPopup::AddRow(const std::string& text, const std::string& parent, int /*image*/,
                              bool expand) {
  {
    std::lock_guard lock(m_);
    // With an unknown parent caption p is -1, so RemoveBelow does nothing and the row goes to the
    // top level.
    const int p = parent.empty() ? -1 : TopLevel(parent);
    if (expand) RemoveBelow(p);
    AddUnder(parent.empty() ? -1 : p, text);
  }
  Changed();
}

void CDiagnosticPopup::AddStatusRow(const char* label, uint32_t status, uint32_t error) {
  char head[256];
  std::snprintf(head, sizeof head, "%s 0x%X, err 0x%X", label ? label : "", status, error);
  {
    std::lock_guard lock(m_);
    const int row = AddUnder(-1, head);
    if (status != 0)
      for (const auto& b : kDeviceStatusBits)
        if (status & b.bit) AddUnder(row, b.name);
    if (error != 0)
      for (const auto& b : kDeviceErrorBits)
        if (error & b.bit) AddUnder(row, b.name);
  }
  Changed();
}

void CDiagnosticPopup::AddIdentityRows(const char* texts, size_t size) {
  std::vector<std::string> fields;
  // Splits NUL-separated fields, at most six. A trailing unterminated field still counts, and
  // resize pads missing fields with empty strings.
  for (size_t i = 0; i < size && fields.size() < 6;) {
    size_t end = i;
    while (end < size && texts[end] != '\0') ++end;
    fields.emplace_back(texts + i, end - i);
    i = end + 1;
  }
  fields.resize(6);
  // rfind at position 0 is a prefix test: "Rev. 2.1" becomes "2.1".
  if (fields[2].rfind("Rev. ", 0) == 0) fields[2].erase(0, 5);
  for (int counter : {4, 5}) {
    // Drops everything before the first nonzero digit, so "000123" gives "123" and "0000" gives an
    // empty string.
    const size_t first = fields[counter].find_first_of("123456789");
    fields[counter] = first == std::string::npos ? std::string() : fields[counter].substr(first);
  }
  static constexpr const char* kFormats[6] = {"Manufacturer: %s.",
                                              "Model: %s.",
                                              "Version: %s.",
                                              "Serial Number: %s.",
                                              "Total Quantity of Documents Scanned: %s.",
                                              "Total Scanner Run Time: %s minutes."};
  {
    std::lock_guard lock(m_);
    const int scanner = TopLevel("Scanner");
    for (int i = 0; i < 6; ++i) AddUnder(scanner, Format(kFormats[i], fields[i]));
  }
  Changed();
}

void CDiagnosticPopup::AddIniRows(const std::string& iniFile, const std::string& section,
                                  const char* category) {
  // The section is read outside the lock. Only replacing the category's rows takes m_.
  std::vector<char> buf(kSectionBuffer);
  const uint32_t n =
      platform::GetPrivateProfileSectionA(section.c_str(), buf.data(), kSectionBuffer, iniFile.c_str());
  {
    std::lock_guard lock(m_);
    const int parent = TopLevel(category);
    // Clears the rows of an earlier call so the category shows only the latest file and section.
    RemoveBelow(parent);
    const int head = AddUnder(parent, iniFile + "  [" + section + "]");
    if (n == 0) {
      AddUnder(head, "(empty)");
    } else {
      // Entries are NUL-separated. The loop stops at n or at an empty entry, whichever comes
      // first.
      for (uint32_t i = 0; i < n && buf[i] != '\0';) {
        const std::string line(buf.data() + i);
        AddUnder(head, line);
        i += static_cast<uint32_t>(line.size()) + 1;
      }
      // A section whose returned length equals the cut length is marked truncated.
      if (n == kSectionCut) AddUnder(head, "...(truncated)...");
    }
  }
  Changed();
}

void CDiagnosticPopup::AddDescriptorIniRows(const std::string& iniFile, const std::string& section) {
  AddIniRows(iniFile, section, "Environment INI File");
}

void CDiagnosticPopup::SetIniFiles(const std::string& iniFile, const std::string& section) {
  AddIniRows(iniFile, section, "Configuration INI File");
}

void CDiagnosticPopup::AddFirmwareRow(const DiagnosticFirmwareRow& row) {
  std::string text = row.notFound ? "Not found or load error." : "";
  text += Format(" File: %s.", row.file);
  if (!row.version.empty()) text += Format(" Version: %s.", row.version);
  if (!row.path.empty() && row.path != row.file) text += Format(" Path: %s.", row.path);
  if (!row.scannerVersion.empty() && row.scannerVersion != "99.99.99.99")
    text += Format(" Scanner version: %s.", row.scannerVersion);
  text += row.alreadyLoaded ? " Already loaded." : " Download.";
  AddRow(text, "Firmware");
}

bool CDiagnosticPopup::WaitForClose() const {
  std::lock_guard lock(m_);
  return waitForClose_;
}

std::vector<std::pair<int, std::string>> CDiagnosticPopup::Rows() const {
  std::lock_guard lock(m_);
  std::vector<std::pair<int, std::string>> out;
  // Depth-first pre-order with children in insertion order. Every descendant of a removed row is
  // marked too, so whole subtrees drop out.
  std::function<void(int, int)> visit = [&](int parent, int depth) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].parent == parent && !rows_[i].removed) {
        out.emplace_back(depth, rows_[i].text);
        visit(static_cast<int>(i), depth + 1);
      }
  };
  visit(-1, 0);
  return out;
}

std::string CDiagnosticPopup::StatusText() const {
  std::lock_guard lock(m_);
  return status_;
}

bool CDiagnosticPopup::Shown() const {
  std::lock_guard lock(m_);
  return shown_;
}

// Clean, Eject and Clear work only while SetConnected(true) holds; unknown ids are never enabled.
bool CDiagnosticPopup::ButtonEnabled(int id) const {
  std::lock_guard lock(m_);
  switch (id) {
    case kDiagCopy:
    case kDiagClose:
      return true;
    case kDiagClean:
    case kDiagEject:
    case kDiagClear:
      return connected_;
    default:
      return false;
  }
}

void CDiagnosticPopup::Press(int id) {
  // Checks the same rule as ButtonEnabled, so a disabled button press does nothing.
  if (!ButtonEnabled(id)) return;
  switch (id) {
    case kDiagCopy: {
      std::string text;
      // Depth is dropped, so the clipboard holds the rows unindented, each ended by CRLF.
      for (const auto& [depth, row] : Rows()) text += row + "\r\n";
      platform::SetClipboardText(text);
      {
        std::lock_guard lock(m_);
        status_ = "Copied to clipboard.";
      }
      Changed();
      break;
    }
    case kDiagClose: {
      {
        std::lock_guard lock(m_);
        shown_ = false;
        waitForClose_ = false;
      }
      Changed();
      break;
    }
    // The device operations run outside the model's lock: they take the connection's mutex.
    case kDiagClean:
      if (ops_.maintenanceMode) ops_.maintenanceMode(1);
      break;
    case kDiagEject:
      if (ops_.ejectDocument) ops_.ejectDocument(0);
      break;
    case kDiagClear:
      // Both callbacks run in order, and a callback that is not set is skipped.
      if (ops_.clearPowerOnFlag) ops_.clearPowerOnFlag();
      if (ops_.clearErrors) ops_.clearErrors();
      break;
    default:
      break;
  }
}

// Walks a default-built dialog through three status texts, 500 ms apart, then lists an INI section
// and hides it. Always returns 1. Hidden at destruction, the dialog does not wait for a close.
int RunDiagnosticSelfTest() {
  CDiagnosticPopup popup;
  popup.Show(true);
  for (const char* text : {"Loading firmware", "Loading FPGA", "Loading configuration"}) {
    popup.SetStatusText(text);
    platform::Sleep(500);
  }
  popup.SetIniFiles("C:\\testqv500_debug\\Qv6cfg.ini", "QV600/QV605/QV620 CONFIG");
  popup.Show(false);
  return 1;
}

}  // namespace qv6
