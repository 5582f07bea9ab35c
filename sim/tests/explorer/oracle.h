// The explorer's oracle: the README's "Delivery" contract, checked on a run's journal against the
// simulator's record of what it fed. Every fed document is delivered once, in order, with its own code line
// and images, or carries an error the host's event mode sees (with events at an event 2, without them in
// the status words), or is reported by the next connection; nothing is fed after a close returned, nor after
// a disable before the next enable; no enable answers 1 for a feed that never comes without a failure the
// host can see; no error shows with nothing failed. What no host can tell from a good reply (garbled raw
// lines and samples, fault_sweep_exclusions.h) is reported apart and passes.
#pragma once

#include <string>
#include <vector>

#include "explorer/host_program.h"
#include "explorer/journal.h"
#include "sim/simulator.h"

namespace sim::testing::explorer {

struct Verdict {
  std::vector<std::string> breaches;
  std::vector<std::string> known;  // explained by a row of the fault sweep's exclusions
};

Verdict Judge(const HostProgram& program, const Journal& journal, const SimulatedScanner& scanner);

}  // namespace sim::testing::explorer
