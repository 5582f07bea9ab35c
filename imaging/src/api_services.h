// The API parameters the image record operations read, through the services the API installs. None of
// them has an internal form, and the API's table answers also before a scanner was started.
#pragma once

#include "imaging/services.h"

namespace imaging {

inline int ApiParam(int id) {
  return CurrentServices().funcTableGetParam(id);
}

}  // namespace imaging
