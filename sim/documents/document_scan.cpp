// Side models of a document for the later-series scanners.
#include "sim/documents/document_scan.h"

namespace sim::documents {

// Builds a side's raw-line model and the host's matching assembly, both reversing columns by the
// same side-and-mirror test so that device lines and host reassembly agree; only the
// alternate-timing colour mode steps at 300 lines per inch.
int LinesPerInch(ColourMode mode) {
  return mode == ColourMode::kColourAltTiming ? 300 : 200;
}

SideScan ScanOf(const Document& document, Side side, const SensorGeometry& sensor, ColourMode mode,
                bool mirroredSides, int leadLines) {
  SideScan scan;
  scan.image = side == Side::kFront ? &document.front : &document.rear;
  scan.sensor = sensor;
  // The rear reverses unless mirrored; the front reverses only when mirrored.
  scan.columnsReversed = (side == Side::kRear) != mirroredSides;
  scan.linesPerInch = LinesPerInch(mode);
  scan.leadLines = leadLines;
  scan.lights = LinesLitBy(HostLights(mode));
  return scan;
}

HostAssembly HostAssemblyOf(Side side, ColourMode mode, int dpi, bool mirroredSides) {
  HostAssembly host;
  host.mode = mode;
  host.dpi = dpi;
  host.reverseColumns = (side == Side::kRear) != mirroredSides;
  return host;
}

}  // namespace sim::documents
