// The document events as the later series and the QV62x raise them: their log texts and the image event
// of a side.
#pragma once

#include "qv6/qv6dll.h"

namespace qv6 {

// The log line of an event from the status change on.
const char* DocumentEventText(int event);

// The event that hands a side's image over: 0 the front, any other side the rear.
inline int ImageEvent(int side) {
  return side == 0 ? QV6_EVENT_FRONT_IMAGE : QV6_EVENT_REAR_IMAGE;
}

}  // namespace qv6
