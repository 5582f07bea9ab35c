// The API parameters the image record operations read. They are read from the table: none of them has an
// internal form, and the table answers also before a scanner was started.
#pragma once

#include "zarn/params.h"

namespace zc::imaging {

inline int ApiParam(int id) {
  return zarn::funcTableGetParam(id);
}

}  // namespace zc::imaging
