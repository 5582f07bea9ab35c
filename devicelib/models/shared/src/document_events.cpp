/*
 * Maps a document event code to a newline-ended log label; every code not matched earlier, valid
 * or not, gets the MICR-samples label.
 */
#include "qv6/models/document_events.h"

namespace qv6 {

const char* DocumentEventText(int event) {
  switch (event) {
    case QV6_EVENT_STATUS:
      return "Status Chg\n";
    case QV6_EVENT_MICR:
      return "Micr Rdy\n";
    case QV6_EVENT_FRONT_IMAGE:
      return "FrontImg Rdy\n";
    case QV6_EVENT_REAR_IMAGE:
      return "RearImg Rdy\n";
    default:
      return "MicrSamples Rdy\n";
  }
}

}  // namespace qv6
