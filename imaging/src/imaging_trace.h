// Trace lines of the image record operations go to the API log when the trace level allows.
#pragma once

#include "zarnbase/trace.h"

namespace imaging {

using zarn::TraceAt;

}  // namespace imaging
