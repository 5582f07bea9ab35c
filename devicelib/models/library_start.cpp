// The shared library's start-up: the series list goes into the model registry when the library is
// loaded, before any export can be called. This is the library's one load-time step; the registry it
// fills is built on first use, so nothing here depends on the order other objects are initialised in.
#include "qv6/series_list.h"

namespace {

[[gnu::constructor]] void StartLibrary() {
  qv6::InstallSeries();
}

}  // namespace
