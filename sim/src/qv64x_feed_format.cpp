// The QV64x feed format.
#include "sim/qv64x_feed_format.h"

#include <cstring>

#include "sim/micr/sample_format.h"

namespace sim {
namespace {

// Line density of the sensor, used for the scans and for host assembly. HostImage then reduces
// from it to the requested dpi.
constexpr int kQv64xSensorDpi = 300;
constexpr int kSampleRate = 70866;

// Looks up the "QV64x" series by name and falls back to the first table entry, so the table must
// not be empty.
const sim::micr::SeriesFormat& Qv64xSamples() {
  for (const sim::micr::SeriesFormat& f : sim::micr::SeriesFormats()) {
    if (std::strcmp(f.series, "QV64x") == 0) return f;
  }
  return sim::micr::SeriesFormats().front();
}

}  // namespace

// Front and rear share one geometry, and both timings use the same sample rate.
Qv63xFeederOptions Qv64xFeederOptions() {
  Qv63xFeederOptions o;
  o.front = {0, 1296, 1536, false, 0};
  o.rear = {0, 1296, 1536, false, 0};
  o.sampleRate = kSampleRate;
  o.sampleRateAltTiming = kSampleRate;
  return o;
}

Qv64xFeedFormat::Qv64xFeedFormat(ContactSensorLayout layout) : ContactSensorFormat(std::move(layout)) {}

std::array<documents::SideScan, 2> Qv64xFeedFormat::Scans(const documents::Document& document,
                                                          documents::ColourMode mode) const {
  std::array<documents::SideScan, 2> scans = ContactSensorFormat::Scans(document, mode);
  // The base format's scans are kept, except that both sides are forced to the sensor's line
  // density.
  for (documents::SideScan& s : scans) s.linesPerInch = kQv64xSensorDpi;
  return scans;
}

// The mode is ignored: grey and colour use the same series.
int Qv64xFeedFormat::SampleRate(documents::ColourMode /*mode*/) const {
  return Qv64xSamples().rate;
}

std::vector<uint8_t> Qv64xFeedFormat::SampleBytes(const documents::Document& document,
                                                  documents::ColourMode /*mode*/) const {
  // mirroredSides decides the direction in which samples are rendered.
  return document.MagneticBytes(Qv64xSamples(), layout().mirroredSides);
}

documents::HostAssembly Qv64xFeedFormat::HostAssemblyOf(documents::Side side, documents::ColourMode mode,
                                                        int /*dpi*/) const {
  // The requested dpi is ignored here. Assembly is always at sensor density, and each group is
  // repeated three times.
  documents::HostAssembly host = ContactSensorFormat::HostAssemblyOf(side, mode, kQv64xSensorDpi);
  host.groupRepeat = 3;
  return host;
}

documents::ExpectedImage Qv64xFeedFormat::HostImage(const documents::SideScan& scan,
                                                    const documents::TransferRequest& request,
                                                    documents::Side side, documents::ColourMode mode,
                                                    int dpi) const {
  // Assembles at 300 dpi, then reduces to the requested dpi.
  return documents::ReduceFrom300(documents::AssembleSide(scan, request, HostAssemblyOf(side, mode, dpi)),
                                  dpi);
}

}  // namespace sim
