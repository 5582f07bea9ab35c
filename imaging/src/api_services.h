// The API parameters the image record operations read, through the services the API installs. None of
// them has an internal form, and the API's table answers also before a scanner was started.
#pragma once

#include "imaging/services.h"

namespace zc::imaging {

inline constexpr int kParamMicrFont = 2;
inline constexpr int kParamMicrFormat = 107;
inline constexpr int kParamOcrMicrVerify = 116;
inline constexpr int kParamMicrGrayThreshold = 118;
inline constexpr int kParamPadBottom = 189;
inline constexpr int kParamPadTop = 190;

inline int ApiParam(int id) {
  return CurrentServices().funcTableGetParam(id);
}

}  // namespace zc::imaging
