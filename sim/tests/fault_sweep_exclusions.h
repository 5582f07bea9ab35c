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

inline const std::vector<Exclusion>& Exclusions() {
  using F = DriverFault;
  static const std::vector<Exclusion> kRows = {
      // Not the library's: nothing in a raw-line or sample transfer lets a host check its contents.
      {"*", F::kGarbage, 0, 0, "*", "pixels differ",
       "garbled raw lines cannot be told from good ones (kept)"},
      {"*", F::kGarbage, 0, 0, "*", " was fed, and no error",
       "garbled raw lines cannot be told from good ones, and the crop that finds the document by its content "
       "cuts the side to another size (kept)"},
      {"*", F::kGarbage, 0, 0, "*", "not its own and no error",
       "garbled magnetic samples cannot be told from good ones: the line reads with rejects (kept)"},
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
