// The end summary of a run against the simulated scanner.
#include "demo/run_summary.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "demo/lumivex.h"

namespace demo {
namespace {

std::string Without(std::string text, char drop) {
  std::erase(text, drop);
  return text;
}

}  // namespace

std::string Count(size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

RunSummary SummariseRun(const std::vector<std::string>& log,
                        const std::vector<std::optional<std::string>>& fed, size_t left, bool played,
                        bool exitOk, bool cutShort, const RunFiles& files) {
  RunSummary s;
  s.fed = fed.size();
  s.logged = log.size();
  s.left = left;
  char text[256];
  if (files.logWritable) {
    for (size_t i = 0; i < std::max(log.size(), fed.size()); ++i) {
      const bool logged = i < log.size();
      const size_t arrow = logged ? log[i].find(" => ") : std::string::npos;
      const std::string read = arrow == std::string::npos ? std::string() : log[i].substr(arrow + 4);
      const std::optional<std::string> expected = i < fed.size() ? fed[i] : std::nullopt;
      if (logged && expected && Without(read, ' ') == Without(*expected, ' ')) {
        ++s.matched;
        continue;
      }
      std::snprintf(text, sizeof text, "  document %zu: read \"%s\", fed \"%s\"", i + 1,
                    logged ? read.c_str() : "(nothing logged)",
                    i >= fed.size() ? "(not fed)"
                    : expected      ? expected->c_str()
                                    : "?");
      s.lines.emplace_back(text);
    }
  }
  // The noun agrees with the count next to it: "1 front and 1 rear image", "2 front and 1 rear images".
  const bool oneImage = files.rears == 1 && files.fronts <= 1;
  s.lines.push_back("lumivex: " + Count(s.fed, "cheque") + " fed, " + Count(s.logged, "document") +
                    " logged, " + std::to_string(files.fronts) + " front and " + std::to_string(files.rears) +
                    (oneImage ? " rear image" : " rear images") + " written, " +
                    Count(s.matched, "code line") + " equal to the simulator's");
  if (!files.logWritable) {
    s.lines.emplace_back(
        "lumivex: the code-line log \"lumivex.mcr\" could not be written, so no code line "
        "was compared");
  }
  // A user who sets the scan number back gives a later document the file names of an earlier one, whose
  // images it writes over: fewer images are left than documents were logged.
  std::map<std::string, size_t> lastWithName;
  for (size_t i = 0; i < log.size(); ++i) {
    const size_t arrow = log[i].find(" => ");
    if (arrow == std::string::npos) continue;
    const std::string name = log[i].substr(0, arrow);
    const auto [it, first] = lastWithName.try_emplace(name, i);
    if (first) continue;
    std::snprintf(text, sizeof text,
                  "lumivex: document %zu wrote over the images of document %zu (%s): it was scanned with the "
                  "same scan number",
                  i + 1, it->second + 1, name.c_str());
    s.lines.emplace_back(text);
    it->second = i;
  }
  if (played && left != 0) s.lines.push_back("lumivex: " + Count(left, "cheque") + " left in the feeder");
  // Each document is judged by the image type it was scanned with.
  const auto rearsWanted = static_cast<size_t>(
      std::count_if(files.scannedTypes.begin(), files.scannedTypes.end(), WritesRearImage));
  s.ok = exitOk && files.logWritable && s.logged == s.fed && files.fronts == s.fed &&
         files.rears == rearsWanted && s.matched == s.fed && (!played || left == 0);
  if (!s.ok) {
    s.lines.emplace_back("lumivex: MISMATCH");
  } else if (!cutShort) {
    s.lines.emplace_back("lumivex: OK");
  }
  return s;
}

}  // namespace demo
