// What the fault sweep finds the device library doing wrong today, one row per behaviour: the sweep
// reports a breach a row explains and passes it, and fails on any other. Delete a row when its mend
// arrives; the sweep prints the rows a run could have used and did not need ("[ unneeded ]").
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export_host.h"
#include "sim/simulator.h"

namespace sim::testing {

inline const char* NameOf(DriverFault f) {
  static const char* const kNames[] = {"fail",     "no answer", "zero bytes", "short",
                                       "oversize", "garbage",   "unplug"};
  return kNames[static_cast<int>(f)];
}

struct Exclusion {
  const char* models;               // short names, separated by spaces; "*" every model
  std::optional<DriverFault> kind;  // absent: every kind
  int firstCall = 0;                // the calls of the cycle it covers, from 1; 0: every call
  int lastCall = 0;
  const char* hosts;   // the programs (InEvent2 ... InEvent6, Late, Slow), separated by spaces; "*" every one
  const char* breach;  // what the sweep reports, or a part of it
  const char* reason;  // the behaviour, in a line
};

inline constexpr const char* kLaterModels =
    "QV620 QV602 KWL602 QV702 KWL603 QV630 QV840 QV625 QV640 QV9120 RM70 RM70KF KQV8";
// The programs whose enable runs inside a callback, which the library holds until the document ends.
inline constexpr const char* kHeldEnables = "InEvent2 InEvent3 InEvent4 InEvent5 InEvent6 Slow";

inline const std::vector<Exclusion>& Exclusions() {
  using F = DriverFault;
  static const std::vector<Exclusion> kRows = {
      // Not the library's: nothing in a raw-line or sample transfer lets a host check its contents.
      {"*", F::kGarbage, 0, 0, "*", "pixels differ",
       "garbled raw lines cannot be told from good ones (kept)"},
      {"*", F::kGarbage, 0, 0, "*", "not its own and no error",
       "garbled magnetic samples cannot be told from good ones: the line reads with rejects (kept)"},
      {kLaterModels, std::nullopt, 0, 0, "*", "a null code line and no error",
       "a failed sample read delivers the cheque with a null code line and a clean status"},
      {"*", std::nullopt, 0, 0, "*", "(in flight when the link went)",
       "a document in flight when the connection goes is dropped with no event, error or log line"},
      {"*", std::nullopt, 1, 1, "*", "waited for document 0",
       "the first enable's start feed fails, yet QV6EnableScan returns 1 (at once or after QV6ClearErrors) "
       "and nothing is fed or reported"},
      {"*", std::nullopt, 0, 0, kHeldEnables, "nothing happened",
       "a held enable that fails when carried out is dropped: nothing fed, no error, the program waits"},
      {"*", F::kGarbage, 0, 0, "*", " was fed, and no error",
       "line counts of a garbled status block give images of the wrong size without an error"},
      {"*", F::kUnplug, 0, 0, "*", " was fed, and no error",
       "a side cut short when the link goes is delivered without an error"},
      {"*", std::nullopt, 0, 0, "Late", "nothing happened",
       "an enable around a failed call (its start feed, or an idle poll that reconnects) returns 1, feeds "
       "nothing the program hears of, and reports no error"},
      {"QV600 QV605", F::kUnplug, 0, 0, "*", "could not be configured after connecting",
       "QV6InitDeviceFromFile fails on the first series' connection after an unplug with a document inside"},
  };
  return kRows;
}

// Whether a space-separated list of names (or "*") holds `name`.
inline bool ModelIn(const char* names, const std::string& name) {
  std::istringstream list(names);
  for (std::string item; list >> item;) {
    if (item == "*" || item == name) return true;
  }
  return false;
}

inline bool Covers(const Exclusion& e, const std::string& model, DriverFault kind, int call,
                   const std::string& host) {
  return ModelIn(e.models, model) && (!e.kind || *e.kind == kind) && ModelIn(e.hosts, host) &&
         (e.firstCall == 0 || (call >= e.firstCall && call <= e.lastCall));
}

// The row that explains `breach` of a document whose cycle (or the one before) met `kind` at `call`.
inline const Exclusion* Explains(const std::string& model, DriverFault kind, int call,
                                 const std::string& host, const std::string& breach) {
  for (const Exclusion& e : Exclusions()) {
    if (Covers(e, model, kind, call, host) && breach.find(e.breach) != std::string::npos) return &e;
  }
  return nullptr;
}

}  // namespace sim::testing
