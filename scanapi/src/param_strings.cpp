// The API calls that set and read the string parameters (the numeric ones are in params.cpp).
#include "zarn/params.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/trace.h"

namespace zarn {

int ZARNSetParamString(int id, const char* text) {
  return ApiFrame("ZARNSetParamString", [&] {
    TraceAt(1, "ZARNSetParamString(%d,%s)", id, text != nullptr ? text : "");
    return funcTableSetParamString(id, text != nullptr ? text : "");
  });
}

std::string TableParamString(int id) {
  const char* p = funcTableGetParamString(id);
  return p != nullptr ? p : "";
}

char* ZARNGetParamString(int id) {
  return ApiFrameWith<char*>("ZARNGetParamString", nullptr, nullptr, [&] {
    TraceAt(1, "ZARNGetParamString(%d)", id);
    return funcTableGetParamString(id);
  });
}

}  // namespace zarn
