// A run's account, printed with a failure: what the host did step by step (each call with its answer and
// the scanner's fed count around it, the connections coming and going, what did not go as the program said)
// and what came of each fed document, so that a breach can be understood without a replay.
#pragma once

#include <string>

#include "explorer/host_program.h"
#include "explorer/journal.h"

namespace sim::testing::explorer {

std::string Account(const HostProgram& program, const Journal& journal);

}  // namespace sim::testing::explorer
