// In-place correction of a run of raw samples through per-pixel lookup tables: the innermost loop of the
// scan-line correction, kept in a file of its own so that fuzz builds can leave its compares untraced.
#pragma once

#include <cstdint>

namespace qv6::detail {

// p[k] = table[k * tableStep + p[k]] for k < n: the tables of consecutive pixels lie tableStep bytes apart
// (below one another when it is negative). The caller has checked that every table the run uses lies in
// its buffer.
void CorrectRun(uint8_t* p, int64_t n, const uint8_t* table, int64_t tableStep);

}  // namespace qv6::detail
