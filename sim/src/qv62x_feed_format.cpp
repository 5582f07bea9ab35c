// The QV62x feed format.
#include "sim/qv62x_feed_format.h"

#include <cstring>

#include "sim/micr/sample_format.h"

namespace sim {
namespace {

using documents::ColourMode;

constexpr int kColourLinesPerInch = 300;  // 100 colour lines of three raw lines each

// Finds the sample series by name: "QV62x" for grey and "QV62x colour" for either colour mode. If
// no name matches, it falls back to the first table entry, so the table must not be empty.
const sim::micr::SeriesFormat& Samples(ColourMode mode) {
  const char* name = mode == ColourMode::kGrey ? "QV62x" : "QV62x colour";
  for (const sim::micr::SeriesFormat& f : sim::micr::SeriesFormats()) {
    if (std::strcmp(f.series, name) == 0) return f;
  }
  return sim::micr::SeriesFormats().front();
}

}  // namespace

// Both sides are scanned in grey whatever the mode. The rear scan starts o.distance lines after
// the front, so its lead is leadIn + distance. Only the rear can be top-down.
std::array<documents::SideScan, 2> Qv62xFeedFormat::Scans(const documents::Document& document,
                                                          ColourMode mode) const {
  const Qv62xLayout& o = layout_;
  const documents::SensorGeometry front{0, o.pixels, o.pixels, false, 0};
  const documents::SensorGeometry rear{0, o.pixels, o.pixels, o.rearTopDown, 0};
  std::array<documents::SideScan, 2> scans = {
      documents::ScanOf(document, documents::Side::kFront, front, ColourMode::kGrey, o.reversedTransport,
                        o.leadIn),
      documents::ScanOf(document, documents::Side::kRear, rear, ColourMode::kGrey, o.reversedTransport,
                        o.leadIn + o.distance)};
  // In colour, each side gets three lights, one per channel, each at 100, and the line density is
  // set to kColourLinesPerInch, so raw lines cycle red, green, blue.
  if (mode != ColourMode::kGrey) {
    for (documents::SideScan& s : scans) {
      s.linesPerInch = kColourLinesPerInch;
      s.lights = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
    }
  }
  return scans;
}

std::vector<uint8_t> Qv62xFeedFormat::RawLines(const documents::SideScan& scan,
                                               const documents::TransferRequest& request) const {
  return documents::RenderRawLines(scan, request);
}

int Qv62xFeedFormat::SampleRate(ColourMode mode) const {
  // The rate comes from the same series entry that SampleBytes renders with, so the two always
  // agree for a given mode.
  return Samples(mode).rate;
}

std::vector<uint8_t> Qv62xFeedFormat::SampleBytes(const documents::Document& document,
                                                  ColourMode mode) const {
  // reversedTransport is passed so the sample order follows the direction the sheet travels.
  return document.MagneticBytes(Samples(mode), layout_.reversedTransport);
}

documents::HostAssembly Qv62xFeedFormat::HostAssemblyOf(documents::Side side, ColourMode mode,
                                                        int dpi) const {
  // Colour lines are stored twice, as three-line groups are under the alternative timing.
  return documents::HostAssemblyOf(side, mode == ColourMode::kGrey ? mode : ColourMode::kColourAltTiming, dpi,
                                   layout_.reversedTransport);
}

// Takes the longer side's document lines, then in colour rounds up to a whole three-line group.
// For example, 301 gives (303)/3*3 = 303, and 300 stays 300.
int Qv62xFeedFormat::ImageLines(const std::array<documents::SideScan, 2>& scans, ColourMode mode) const {
  int n = std::max(scans[0].DocumentLines(), scans[1].DocumentLines());
  if (mode != ColourMode::kGrey) n = (n + 2) / 3 * 3;
  return n;
}

// The transfer spans lead-in, sensor spacing, image and trailing lines. For example, leadIn 10,
// distance 20, 300 image lines and trailing 5 give endLine 335.
documents::TransferRequest Qv62xFeedFormat::WholeTransfer(int imageLines) const {
  const Qv62xLayout& o = layout_;
  return {0, o.leadIn + o.distance + imageLines + o.trailing, 0, o.pixels, false};
}

documents::ExpectedImage Qv62xFeedFormat::HostImage(const documents::SideScan& scan,
                                                    const documents::TransferRequest& /*request*/,
                                                    documents::Side side, ColourMode mode, int dpi) const {
  // The host starts at the side's first document line and takes N lines (N / 3 colour lines).
  documents::SideScan s = scan;
  // Dropping the lead lines makes the assembly begin at the side's first document line, not at the
  // start of the transfer.
  s.leadLines = 0;
  int n = s.DocumentLines();
  // For example, 301 lines round up to 303, and adding 2 gives 305, which yields (305-2)/3 = 101
  // groups.
  if (mode != ColourMode::kGrey) n = (n + 2) / 3 * 3 + 2;  // the three-line groups' count is (lines - 2) / 3
  const documents::TransferRequest lines{0, n, 0, layout_.pixels, false};
  // Always assembled at 200 dpi. A 100 dpi request is derived by halving, and any other dpi value
  // is left at 200.
  documents::ExpectedImage image = documents::AssembleSide(s, lines, HostAssemblyOf(side, mode, 200));
  if (dpi == 100) image = HalveImage(image);
  return image;
}

// Averages each 2x2 block per channel, with integer division. For example, 10, 20, 30 and 41 sum
// to 101, giving 25. Channels are bitCount/8, so 24-bit gives 3. An odd last row or column is
// dropped.
documents::ExpectedImage HalveImage(const documents::ExpectedImage& in) {
  const int channels = in.bitCount / 8;
  documents::ExpectedImage out;
  out.bitCount = in.bitCount;
  out.dpi = in.dpi / 2;
  out.width = in.width / 2;
  out.height = in.height / 2;
  out.pixels.resize(static_cast<size_t>(out.RowBytes()) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) sum += in.Row(2 * y + dy)[(2 * x + dx) * channels + c];
        }
        out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.RowBytes()) +
                   static_cast<size_t>(x * channels + c)] = static_cast<uint8_t>(sum / 4);
      }
    }
  }
  return out;
}

}  // namespace sim
