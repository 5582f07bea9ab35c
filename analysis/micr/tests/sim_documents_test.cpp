// The simulated scanner's documents read exactly by the template decoder in every scanner class's
// format, density and order, through the bytes on the wire.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/micr/decoder.h"
#include "analysis/micr/tests/fake_services.h"
#include "analysis/micr/tests/read_rate.h"
#include "sim/documents/document.h"
#include "sim/micr/sample_format.h"

namespace analysis::micr::testing {
namespace {

class SimulatedDocuments : public ::testing::TestWithParam<ScannerClassCase> {};

// Decodes five generated documents in this class's format and requires all of them to read
// exactly.
TEST_P(SimulatedDocuments, DecodeExactly) {
  const ScannerClassCase& c = GetParam();
  ::analysis::testing::FakeServices services;
  services.product = c.product;
  services.serial = c.serial;
  services.params[119] = c.frontColour;
  // The decoder is opened only after the fake services carry the class's product, serial and
  // parameter 119 and are in scope.
  ScopedServices scope(services);
  auto decoder = OpenMagneticDecoder();
  // Preset 2 puts the 16-bit samples on the wire big-endian; every other preset uses
  // little-endian.
  const sim::micr::SeriesFormat series{
      c.name, c.deviceRate, c.devicePreset,
      c.devicePreset == 2 ? sim::micr::WireOrder::kBigEndian16 : sim::micr::WireOrder::kLittleEndian16,
      c.samplesPerInch};
  int misreads = 0;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    sim::documents::Document d;
    d.codeLine = sim::documents::MakeCodeLine(seed, sim::documents::MicrFont::kE13b);
    d.seed = seed;
    // The samples go to wire bytes and back, so the decoder sees what the wire delivers, in the
    // class's reading order.
    std::vector<uint16_t> samples = sim::micr::FromWire(d.MagneticBytes(series, c.readingOrder), series.wire);
    char line[100], conf[100];
    // The length is given in bytes, two per sample: 3000 samples pass 6000.
    decoder->Decode(samples.data(), static_cast<int32_t>(samples.size() * 2), line, conf);
    // Misreads are counted and printed rather than failing at once, so one run shows every failing
    // seed.
    if (std::string(line) != d.codeLine) {
      ++misreads;
      std::printf("  %s seed %u: [%s] read as [%s]\n", c.name, seed, d.codeLine.c_str(), line);
    }
  }
  EXPECT_EQ(misreads, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryClass, SimulatedDocuments, ::testing::ValuesIn(ScannerClassCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace analysis::micr::testing
