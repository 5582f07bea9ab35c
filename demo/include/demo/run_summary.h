// The end summary of a run against the simulated scanner: the code-line log written during the run set
// against the documents the scanner fed, and the image files the run left on disk. Only fed documents are
// judged; a run that played the user must also have fed the whole stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// What the run wrote into the images folder (files new or rewritten since the start), the image type each
// document was scanned with (the panel's choice at that document, which decides whether it has a rear
// image), and whether the code-line log could be written at all (the program skips an unwritable log
// without a word).
struct RunFiles {
  size_t fronts = 0;
  size_t rears = 0;
  std::vector<int> scannedTypes;  // one a scanned document, in scan order
  bool logWritable = true;
};

// A count with its noun: "1 cheque", "2 cheques".
std::string Count(size_t n, const char* noun);

struct RunSummary {
  size_t fed = 0;      // documents the scanner fed
  size_t logged = 0;   // lines of the code-line log
  size_t matched = 0;  // logged code lines equal to the fed document's (blanks aside)
  size_t left = 0;     // documents still in the feeder
  bool ok = false;
  std::vector<std::string> lines;  // the summary's text, one line each, the verdict (if any) last
};

// `log` holds the log's lines ("<front file> => <code line>"), `fed` the code line of each fed document in
// feed order (nullopt when no longer known). `played` says the program played the user, so the feeder
// must be empty; `exitOk` that the program itself ended well; `cutShort` that the run was ended before its
// end (a stop, a lost display): its documents are judged, but it earns no "OK", only a "MISMATCH", and
// the caller says how it ended.
RunSummary SummariseRun(const std::vector<std::string>& log,
                        const std::vector<std::optional<std::string>>& fed, size_t left, bool played,
                        bool exitOk, bool cutShort, const RunFiles& files);

}  // namespace demo
