// Every model the simulator offers, at each resolution its host scans at and in each image mode, through
// the device library's exports: each side the host delivers must show the cheque as the simulator drew it
// (its faces, reduced to the side's resolution), not the simulator's expected image, which follows the
// host's own steps. The side must be the cheque's size within the rounding of the host's line groups and
// cropping; upright and unmirrored, the rear as a reader sees it; the cheque's bottom edge on the track
// with no band of padding in the image; paper and ink of the cheque's tones; and coloured areas (the
// tinted paper, the rear's blue endorsement ink) of their own colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export_host.h"
#include "sim/documents/document_stack.h"
#include "sim/simulator.h"
#include "testkit/support/working_folder.h"

namespace {

enum class Mode { kGrey, kGrey16, kColour, kColour2 };

const char* NameOf(Mode m) {
  switch (m) {
    case Mode::kGrey:
      return "Grey";
    case Mode::kGrey16:
      return "Grey16";
    case Mode::kColour:
      return "Colour";
    case Mode::kColour2:
      return "Colour2";
  }
  return "?";
}

const char* KeysOf(Mode m) {
  switch (m) {
    case Mode::kGrey:
      return "";
    case Mode::kGrey16:
      return "FRONT_IMG GrayLevels=16\r\n";
    case Mode::kColour:
      return "FRONT_IMG Color=1\r\n";
    case Mode::kColour2:
      return "FRONT_IMG Color=2\r\n";
  }
  return "";
}

struct DrawnCase {
  std::string model;
  int dpi;    // the resolution the host is set to, and that of the sides it delivers
  Mode mode;  // the image mode the host is set to
  int faceDpi;
};

std::string CaseName(const ::testing::TestParamInfo<DrawnCase>& p) {
  return p.param.model + "_" + std::to_string(p.param.dpi) + "_" + NameOf(p.param.mode);
}

// Each model with the resolutions and image modes its host offers, and the resolution the simulator
// draws its cheques at (its sensors').
std::vector<DrawnCase> AllCases() {
  struct Model {
    const char* name;
    std::vector<int> dpis;
    std::vector<Mode> modes;
    int faceDpi;
  };
  const std::vector<Mode> grey{Mode::kGrey, Mode::kGrey16};
  const std::vector<Mode> colour1{Mode::kGrey, Mode::kGrey16, Mode::kColour};
  const std::vector<Mode> colour2{Mode::kGrey, Mode::kGrey16, Mode::kColour2};
  const std::vector<Mode> both{Mode::kGrey, Mode::kGrey16, Mode::kColour, Mode::kColour2};
  const std::vector<Model> models = {
      {"QV600", {100, 200}, grey, 200},
      {"QV605", {100, 200}, colour1, 200},
      {"QV620", {100, 200}, colour1, 200},
      {"QV602", {100, 200}, colour1, 200},
      {"KWL602", {100, 200}, colour1, 200},
      {"QV702", {100, 200}, colour1, 200},
      {"KWL603", {100, 200}, colour2, 200},
      {"QV630", {100, 200}, both, 200},
      {"QV840", {100, 200}, both, 200},
      {"QV625", {100, 200}, both, 200},
      {"QV640", {100, 200, 300}, colour2, 300},
      {"QV9120", {100, 200}, both, 200},
      {"RM70", {300}, colour1, 300},
      {"RM70KF", {300}, colour1, 300},
      {"KQV8", {100, 200, 300}, colour2, 300},
  };
  std::vector<DrawnCase> cases;
  for (const Model& m : models) {
    for (int dpi : m.dpis) {
      for (Mode mode : m.modes) cases.push_back({m.name, dpi, mode, m.faceDpi});
    }
  }
  return cases;
}

// A picture as a reader sees it, rows counted from the bottom (the order a DIB stores them in), three
// channels a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<double> v;

  double At(int x, int row, int c) const {
    return v[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3 +
             static_cast<size_t>(c)];
  }
  double& At(int x, int row, int c) {
    return v[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3 +
             static_cast<size_t>(c)];
  }
};

// A delivered side: 24-bit blue, green, red; 8-bit grey; 4-bit grey of 16 levels (palette step 17).
Picture FromHost(const sim::HostImage& h) {
  Picture p{h.width, h.height, std::vector<double>(static_cast<size_t>(h.width) * h.height * 3)};
  const size_t rowBytes = (static_cast<size_t>(h.width) * static_cast<size_t>(h.bitCount) + 7) / 8;
  for (int r = 0; r < h.height; ++r) {
    const uint8_t* row = h.pixels.data() + static_cast<size_t>(r) * rowBytes;
    for (int x = 0; x < h.width; ++x) {
      std::array<double, 3> rgb{};
      if (h.bitCount == 24) {
        rgb = {static_cast<double>(row[3 * x + 2]), static_cast<double>(row[3 * x + 1]),
               static_cast<double>(row[3 * x])};
      } else if (h.bitCount == 8) {
        rgb.fill(row[x]);
      } else {
        const int nibble = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
        rgb.fill(17.0 * nibble);
      }
      for (int c = 0; c < 3; ++c) p.At(x, r, c) = rgb[static_cast<size_t>(c)];
    }
  }
  return p;
}

// Which source pixels (and how much of each) one output pixel of a reduction by `scale` covers.
std::vector<std::vector<std::pair<int, double>>> Spans(int source, double scale, int out) {
  std::vector<std::vector<std::pair<int, double>>> spans(static_cast<size_t>(out));
  for (int o = 0; o < out; ++o) {
    const double lo = o * scale, hi = (o + 1) * scale;
    for (int s = static_cast<int>(lo); s < std::min<double>(hi, source); ++s) {
      const double w = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
      if (w > 1e-9) spans[static_cast<size_t>(o)].push_back({s, w / scale});
    }
  }
  return spans;
}

// A face as drawn (top row first), reduced to `dpi` by the mean over the area each output pixel covers,
// in grey (the mean of the channels, as all three LEDs read it) and at 16 levels when the side has them.
Picture FromFace(const sim::documents::SideImage& face, int dpi, bool grey, bool sixteen) {
  const double scale = static_cast<double>(face.dpi) / dpi;
  const int w = static_cast<int>(std::lround(face.width / scale));
  const int h = static_cast<int>(std::lround(face.height / scale));
  const auto xs = Spans(face.width, scale, w);
  const auto ys = Spans(face.height, scale, h);
  // Along first, then across.
  std::vector<double> along(static_cast<size_t>(w) * static_cast<size_t>(face.height) * 3, 0.0);
  for (int y = 0; y < face.height; ++y) {
    const uint8_t* row = face.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(face.width) * 3;
    for (int x = 0; x < w; ++x) {
      double* o =
          along.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
      for (const auto& [s, k] : xs[static_cast<size_t>(x)]) {
        for (int c = 0; c < 3; ++c) o[c] += k * row[3 * s + c];
      }
    }
  }
  Picture p{w, h, std::vector<double>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0.0)};
  for (int y = 0; y < h; ++y) {
    const int row = h - 1 - y;  // bottom first
    for (int x = 0; x < w; ++x) {
      std::array<double, 3> v{};
      for (const auto& [s, k] : ys[static_cast<size_t>(y)]) {
        const double* a =
            along.data() + (static_cast<size_t>(s) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        for (int c = 0; c < 3; ++c) v[static_cast<size_t>(c)] += k * a[c];
      }
      if (grey) v.fill((v[0] + v[1] + v[2]) / 3);
      if (sixteen) {
        for (double& e : v) e = 17.0 * (static_cast<int>(std::lround(e)) >> 4);
      }
      for (int c = 0; c < 3; ++c) p.At(x, row, c) = v[static_cast<size_t>(c)];
    }
  }
  return p;
}

// Sums over rectangles of a picture, per channel.
class Sums {
 public:
  explicit Sums(const Picture& p) : w_(p.width + 1), s_(static_cast<size_t>(w_) * (p.height + 1) * 3, 0.0) {
    for (int r = 0; r < p.height; ++r) {
      for (int x = 0; x < p.width; ++x) {
        for (int c = 0; c < 3; ++c)
          Ref(x + 1, r + 1, c) = p.At(x, r, c) + Ref(x, r + 1, c) + Ref(x + 1, r, c) - Ref(x, r, c);
      }
    }
  }
  // The mean of channel c over columns [x, x + n) and rows [r, r + m).
  double Mean(int x, int r, int n, int m, int c) const {
    return (Get(x + n, r + m, c) - Get(x, r + m, c) - Get(x + n, r, c) + Get(x, r, c)) / (n * m);
  }

 private:
  double& Ref(int x, int r, int c) { return s_[(static_cast<size_t>(r) * w_ + x) * 3 + c]; }
  double Get(int x, int r, int c) const { return s_[(static_cast<size_t>(r) * w_ + x) * 3 + c]; }
  int w_;
  std::vector<double> s_;
};

struct Placement {
  int dx = 0;
  int dy = 0;
  double error = 1e9;  // mean difference of block means, per channel
};

// The offset (the drawing's pixel (x, row) on the side's (x + dx, row + dy)) at which the two agree best,
// block by block. Blocks of 1/25 inch leave out how each host samples the sensor's pixels within them.
Placement BestPlacement(const Picture& side, const Picture& drawing, int dpi) {
  const Sums a(side), b(drawing);
  const int block = std::max(3, dpi / 25);
  Placement best;
  for (int dy = -10; dy <= 10; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      double sum = 0;
      long n = 0;
      for (int r = 0; r + block <= drawing.height; r += block) {
        if (r + dy < 0 || r + dy + block > side.height) continue;
        for (int x = 0; x + block <= drawing.width; x += block) {
          if (x + dx < 0 || x + dx + block > side.width) continue;
          for (int c = 0; c < 3; ++c)
            sum += std::abs(a.Mean(x + dx, r + dy, block, block, c) - b.Mean(x, r, block, block, c));
          n += 3;
        }
      }
      // Most of the drawing must be compared: an offset that pushes it out of the side does not count.
      const long blocks = static_cast<long>(drawing.width / block) * (drawing.height / block) * 3;
      if (n * 10 < blocks * 9) continue;
      const double e = sum / static_cast<double>(n);
      if (e < best.error) best = {dx, dy, e};
    }
  }
  return best;
}

// The mean colour of the side over the drawing's pixels that `pick` selects (placed at p), and of the
// drawing over them, and how many were picked.
template <class Pick>
std::pair<std::array<double, 3>, std::array<double, 3>> MeansOver(const Picture& side, const Picture& drawing,
                                                                  const Placement& p, Pick pick,
                                                                  long* count) {
  std::array<double, 3> got{}, want{};
  long n = 0;
  for (int r = 1; r + 1 < drawing.height; ++r) {
    if (r + p.dy < 0 || r + p.dy >= side.height) continue;
    for (int x = 1; x + 1 < drawing.width; ++x) {
      if (x + p.dx < 0 || x + p.dx >= side.width || !pick(x, r)) continue;
      for (int c = 0; c < 3; ++c) {
        got[static_cast<size_t>(c)] += side.At(x + p.dx, r + p.dy, c);
        want[static_cast<size_t>(c)] += drawing.At(x, r, c);
      }
      ++n;
    }
  }
  for (int c = 0; c < 3; ++c) {
    got[static_cast<size_t>(c)] /= std::max(n, 1L);
    want[static_cast<size_t>(c)] /= std::max(n, 1L);
  }
  *count = n;
  return {got, want};
}

// A pixel whose neighbourhood (rx columns and ry rows either side) holds one colour within `spread`
// levels a channel.
bool Flat(const Picture& d, int x, int r, int rx, int ry, double spread) {
  if (x < rx || r < ry || x + rx >= d.width || r + ry >= d.height) return false;
  for (int c = 0; c < 3; ++c) {
    double lo = 255, hi = 0;
    for (int j = -ry; j <= ry; ++j) {
      for (int i = -rx; i <= rx; ++i) {
        lo = std::min(lo, d.At(x + i, r + j, c));
        hi = std::max(hi, d.At(x + i, r + j, c));
      }
    }
    if (hi - lo > spread) return false;
  }
  return true;
}

std::string Rgb(const std::array<double, 3>& v) {
  std::ostringstream s;
  s << "(" << std::lround(v[0]) << ", " << std::lround(v[1]) << ", " << std::lround(v[2]) << ")";
  return s.str();
}

double RowMean(const Picture& p, int row) {
  double sum = 0;
  for (int x = 0; x < p.width; ++x) sum += p.At(x, row, 0) + p.At(x, row, 1) + p.At(x, row, 2);
  return sum / (3.0 * p.width);
}

// Rows of track the host's window may keep below the cheque's bottom edge (the KQv8's starts a pixel or
// two before its sensor's first lit pixel, where the track lies), and rows the cropping keeps above its
// top edge (up to three at 2 mm of document rows, from its coarse step of two rows).
constexpr int kTrackBelow = 2;
constexpr int kCropAbove = 4;

void ExpectSideAsDrawn(const sim::HostImage& got, const sim::documents::SideImage& face, const DrawnCase& c,
                       const char* side) {
  SCOPED_TRACE(side);
  const bool colour = c.mode == Mode::kColour || c.mode == Mode::kColour2;
  const bool sixteen = c.mode == Mode::kGrey16;
  ASSERT_EQ(got.bitCount, colour ? 24 : sixteen ? 4 : 8);
  const Picture s = FromHost(got);
  const Picture d = FromFace(face, c.dpi, !colour, sixteen);

  // Size: along the document its lines, within what the colour line groups leave out or add (a few lines
  // at the end); across it the cheque with its track rows.
  EXPECT_NEAR(s.width, d.width, c.dpi / 50 + 2) << "lines along the document";
  EXPECT_GE(s.height, d.height) << "rows across the document";
  EXPECT_LE(s.height, d.height + kTrackBelow + kCropAbove) << "rows across the document";

  // Upright, unmirrored, its bottom edge on the track and its left edge at the first line.
  const Placement p = BestPlacement(s, d, c.dpi);
  EXPECT_GE(p.dy, 0) << "the cheque's bottom rows are missing";
  EXPECT_LE(p.dy, kTrackBelow) << "rows below the cheque's bottom edge";
  // Lines the colour line groups leave out at the document's end show at the start of a side whose
  // columns run from its last line.
  const int missing = std::max(d.width - s.width, 0);
  EXPECT_GE(p.dx, -missing - 1) << "the cheque's left edge";
  EXPECT_LE(p.dx, 1) << "the cheque's left edge";
  EXPECT_LT(p.error, sixteen ? 8.0 : 5.0)
      << "the side does not show the drawing (placed at " << p.dx << ", " << p.dy << ")";

  // No band: below the cheque only the dark track; across it no row much darker than the drawing's. The
  // rows next to its edges may mix track and paper where the host resamples the sensor's rows.
  for (int r = 0; r + 1 < std::min(p.dy, s.height); ++r) EXPECT_LT(RowMean(s, r), 60) << "row " << r;
  for (int r = 1; r + 1 < d.height && r + p.dy < s.height; ++r) {
    if (r + p.dy >= 0 && RowMean(s, r + p.dy) < RowMean(d, r) / 2) {
      ADD_FAILURE() << "row " << r + p.dy << " is dark (" << RowMean(s, r + p.dy)
                    << ") where the cheque's row " << r << " is not (" << RowMean(d, r) << ")";
      break;
    }
  }

  // Tones: plain paper (neutral or tinted as drawn) and ink: the code line's on the front, the
  // endorsement's on the rear, whose blue keeps its hue in colour.
  struct Area {
    const char* what;
    double tolerance;
    std::function<bool(int, int)> pick;
  };
  const bool front = std::string(side) == "front";
  const double level = sixteen ? 9 : 4;
  // Neutral ink away from vertical edges: a colour line's planes come from neighbouring raw lines, which
  // gives edges a fringe of a column or two. The blue ink's strokes are thin and fringed, resampled
  // differently by each host: over all its pixels its mean keeps its hue and roughly its tone.
  const int rx = c.dpi >= 200 ? 2 : 1;
  std::vector<Area> areas = {{"paper", level, [&](int x, int r) {
                                return d.At(x, r, 0) > 180 && d.At(x, r, 1) > 180 && Flat(d, x, r, 1, 1, 2);
                              }}};
  if (front || !colour) {
    areas.push_back({"ink", level + 6, [&](int x, int r) {
                       return d.At(x, r, 0) < 100 && d.At(x, r, 2) < 100 && Flat(d, x, r, rx, 1, 60);
                     }});
  } else {
    areas.push_back({"blue ink", 50, [&](int x, int r) {
                       return d.At(x, r, 2) - std::max(d.At(x, r, 0), d.At(x, r, 1)) > 40;
                     }});
  }
  for (const Area& a : areas) {
    long n = 0;
    const auto [seen, drawn] = MeansOver(s, d, p, a.pick, &n);
    if (n == 0) {
      ADD_FAILURE() << "no " << a.what << " drawn on the " << side;
      continue;
    }
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(seen[static_cast<size_t>(ch)], drawn[static_cast<size_t>(ch)], a.tolerance)
          << a.what << " is " << Rgb(seen) << ", drawn " << Rgb(drawn) << " (" << n << " pixels)";
    }
    const double blue = drawn[2] - std::max(drawn[0], drawn[1]);
    if (blue > 40) {
      EXPECT_GT(seen[2] - std::max(seen[0], seen[1]), blue / 2)
          << a.what << " is " << Rgb(seen) << ", not blue as drawn " << Rgb(drawn);
    }
  }
}

class SidesAsDrawn : public ::testing::TestWithParam<DrawnCase> {
 protected:
  void SetUp() override { folder_.emplace("zc_sides_as_drawn_" + CaseName({GetParam(), 0})); }
  void TearDown() override { folder_.reset(); }

  std::optional<testkit::WorkingFolder> folder_;
};

TEST_P(SidesAsDrawn, EachSideShowsTheChequeAsDrawn) {
  const DrawnCase c = GetParam();
  constexpr uint32_t kSeed = 29;
  sim::ScannerSpec spec;
  spec.model = c.model;
  spec.hostResolution = c.dpi;
  spec.documents.count = 1;
  spec.documents.seed = kSeed;
  spec.documents.colour = true;  // tinted paper and blue endorsement ink, in every mode
  auto scanner = sim::SimulatedScanner::Attach(spec);
  ASSERT_NE(scanner, nullptr);
  sim::testing::HostOptions options;
  options.scanKeys = std::string("FRONT_IMG Resolution=") + std::to_string(c.dpi) + "\r\n" + KeysOf(c.mode);
  options.stallLimit = std::chrono::seconds(30);
  const sim::testing::HostRun run = sim::testing::RunHost(*scanner, options, 1);
  ASSERT_TRUE(run.finished) << (run.failures.empty() ? "" : run.failures.front());
  ASSERT_EQ(run.seen.size(), 1u);
  const sim::testing::DocumentSeen& seen = run.seen[0];
  ASSERT_FALSE(seen.errorSeen);

  // The cheque as the simulator draws it: the stack's first, made the way its hopper makes it.
  sim::documents::ChequeOptions cheques;
  cheques.colour = true;
  cheques.dpi = c.faceDpi;
  sim::documents::DocumentStack stack(kSeed, cheques);
  stack.AddCheque();
  const std::optional<sim::documents::Document> drawn = stack.Pop();
  ASSERT_TRUE(drawn.has_value());
  ASSERT_EQ(drawn->codeLine, seen.codeLine);

  ExpectSideAsDrawn(seen.front, drawn->front, c, "front");
  ExpectSideAsDrawn(seen.rear, drawn->rear, c, "rear");
}

INSTANTIATE_TEST_SUITE_P(EveryModeOfEveryModel, SidesAsDrawn, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
