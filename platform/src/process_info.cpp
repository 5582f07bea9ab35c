/*
 * Reports facts about the running Linux process: its loaded modules, a host name in the shape of a
 * Windows computer name, and a long English date-time text. ListProcessModules puts the executable
 * first, read through /proc/self/exe. It then adds each shared object that dl_iterate_phdr reports
 * under an absolute path. The helpers in the unnamed namespace only serve that list.
 */
#include "platform/process_info.h"

#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace platform {
namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ProgramPath() {
  char exe[4096];
  // readlink adds no terminating NUL and cuts a longer path. A result of -1 or 0 gives an empty
  // path.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::vector<ProcessModule> ListProcessModules() {
  std::vector<ProcessModule> modules;
  const std::string program = ProgramPath();
  // The program's entry is the only one flagged true, and it is added even when its path came back
  // empty.
  modules.push_back({program, FileNameOf(program), true});
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The program itself has an empty name; the kernel's vDSO has no file behind it.
        if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/') return 0;
        auto* list = static_cast<std::vector<ProcessModule>*>(data);
        const std::string path = info->dlpi_name;
        list->push_back({path, FileNameOf(path), false});
        // Returning 0 lets dl_iterate_phdr go on to the next object.
        return 0;
      },
      &modules);
  return modules;
}

std::string GetComputerNameA() {
  char host[256] = {};
  // The name is upper-cased, ends at the first dot and is cut to 15 characters, so
  // "build-host.example" becomes "BUILD-HOST". Failure or an empty name gives "LOCALHOST".
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "LOCALHOST";
  std::string name;
  for (const char* c = host; *c != '\0' && *c != '.' && name.size() < 15; ++c)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return name;
}

std::string FormatLongDateTime(const std::tm& time) {
  static constexpr const char* kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
  // A weekday or month outside the tables falls back to index 0 rather than reading past them.
  const int day = time.tm_wday >= 0 && time.tm_wday < 7 ? time.tm_wday : 0;
  const int month = time.tm_mon >= 0 && time.tm_mon < 12 ? time.tm_mon : 0;
  char text[96];
  // tm_year counts from 1900. The hour has no zero padding, while minutes and seconds are padded
  // to two digits.
  std::snprintf(text, sizeof text, "%s, %s %d, %d, %d:%02d:%02d", kDays[day], kMonths[month], time.tm_mday,
                time.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

}  // namespace platform
