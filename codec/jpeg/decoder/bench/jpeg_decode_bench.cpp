// Decode speed of 300 dpi cheque-sized pictures (8.75" x 3.75", 2625 x 1125), gray and colour 4:2:0 at
// quality 75, baseline and progressive, paired with libjpeg-turbo in the same process (fast integer
// transform, no fancy up-sampling: the same arithmetic class as ours). Both give RGB rows a band (one MCU
// row of output) at a time. Streams are made by libjpeg-turbo in memory. Run once normally and once with
// JSIMD_FORCENONE=1 to compare with its scalar paths as well.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "bench/paired_timing.h"
#include "codec/core/img_dispatch.h"
#include "codec/jpeg/decoder/jpeg_decode.h"
#include "codec/jpeg/decoder/jpeg_decomp_format.h"

namespace {

constexpr int kWidth = 2625;
constexpr int kHeight = 1125;

// A cheque-like picture: light guilloche background, ruled lines, text blocks and a code-line band (its
// top-left width x height).
std::vector<uint8_t> MakeCheque(int width, int height, int channels) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * channels);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      int v = 225 + static_cast<int>((x * 7 + y * 3) % 23) - static_cast<int>((seed >> 16) & 7);
      if (y % 150 == 0 || (y > 900 && y < 980 && (x / 9) % 4 == 0)) v = 30;
      if ((y / 40) % 5 == 1 && (x / 25) % 7 < 5 && ((x + y) % 6) < 3) v = 40;
      for (int c = 0; c < channels; ++c) {
        int cv = v - c * 12 + ((x / 200 + c) % 3) * 6;
        px[(static_cast<size_t>(y) * width + x) * channels + c] =
            static_cast<uint8_t>(cv < 0 ? 0 : (cv > 255 ? 255 : cv));
      }
    }
  }
  return px;
}

std::vector<uint8_t> Encode(int width, int height, int channels, bool progressive) {
  std::vector<uint8_t> px = MakeCheque(width, height, channels);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = channels;
  c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  c.dct_method = JDCT_IFAST;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = px.data() + static_cast<size_t>(c.next_scanline) * width * channels;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

const std::vector<uint8_t>& Stream(int channels, bool progressive, int width = kWidth, int height = kHeight) {
  static std::map<std::tuple<int, int, int, bool>, std::vector<uint8_t>> cache;
  std::vector<uint8_t>& s = cache[{width, height, channels, progressive}];
  if (s.empty()) s = Encode(width, height, channels, progressive);
  return s;
}

// The codec's own entry as the capture program calls it: the header read, then funcDecomp's bands to a
// display function, gray or RGB out.
void OursThroughDecomp(benchmark::State& state, int channels, bool progressive, uint16_t scale) {
  const std::vector<uint8_t>& jpeg = Stream(channels, progressive);
  const codec::ImgDecompFormat rows[] = {codec::jpegDecompFormat()};
  std::vector<uint8_t> palette(768);
  uint64_t checksum = 0;
  for (auto _ : state) {
    codec::ImgDecompDesc d;
    codec::funcInitDecompDesc(&d);
    d.memAddress = jpeg.data();
    d.memSize = static_cast<int32_t>(jpeg.size());
    d.palette = palette.data();
    d.outputColorMode = channels == 3 ? 3 : 1;
    if (codec::initDecompWith(&d, rows) < 0) {
      state.SkipWithError("header refused");
      break;
    }
    d.scaleX = d.scaleY = scale;
    d.userValue = reinterpret_cast<uintptr_t>(&checksum);
    d.display = [](int, int, int, int, const uint8_t* band, uintptr_t user) {
      *reinterpret_cast<uint64_t*>(user) += band[0];
      return 0;
    };
    if (codec::decompWith(&d, rows) < 0) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight * 1e-6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// Ours: the rows delivered, counted band by band (one band per MCU row of the scaled picture), and the
// first and last sample of each band's first row summed (`channels` bytes a pixel).
int OursDecode(const std::vector<uint8_t>& jpeg, uint16_t scale, int channels, uint64_t* checksum) {
  codec::jpeg::decoder::OutputRequest req;
  req.kind = codec::jpeg::decoder::kKindRgb;
  req.xscale = req.yscale = scale;
  int rows = 0;
  codec::jpeg::decoder::DisplaySink sink = [&](int, int r0, int c1, int r1, const uint8_t* band) {
    rows += r1 - r0;
    *checksum += band[0] + band[channels * c1 - 1];
    return 0;
  };
  codec::jpeg::decoder::MemorySource src(jpeg.data(), jpeg.size());
  codec::jpeg::decoder::DecodeJpeg(src, req, nullptr, sink);
  return rows;
}

// The peer, fed as ours is: each call asks for a whole band (the output rows of one MCU row), into rows of
// a band buffer, in the samples ours hands on (one a pixel for a gray stream, RGB for colour). The rows
// delivered. Like ours, it sets up its decoder afresh in every call; the band buffer is the caller's by
// its interface and is kept between calls, as a caller would, where ours allocates its band memory in
// every call since its interface hands out its own.
int PeerDecode(const std::vector<uint8_t>& jpeg, int denom, std::vector<uint8_t>& band, uint64_t* checksum) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_IFAST;
  d.do_fancy_upsampling = FALSE;
  d.out_color_space = d.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(denom);
  jpeg_start_decompress(&d);
  const int band_h = d.max_v_samp_factor * d.min_DCT_scaled_size;
  const size_t row_bytes = static_cast<size_t>(d.output_width) * static_cast<size_t>(d.out_color_components);
  band.resize(row_bytes * band_h);
  JSAMPROW rows[32];
  for (int i = 0; i < band_h; ++i) rows[i] = band.data() + row_bytes * i;
  int delivered = 0;
  while (d.output_scanline < d.output_height) {
    const JDIMENSION start = d.output_scanline;
    const int want = std::min<int>(band_h, static_cast<int>(d.output_height - start));
    int got = 0;
    // A call may give fewer rows than asked (the merged up-sampler gives two at a time); the band
    // is complete once all its rows are in.
    while (got < want)
      got += static_cast<int>(jpeg_read_scanlines(&d, rows + got, static_cast<JDIMENSION>(want - got)));
    delivered += got;
    *checksum += band[0] + band[row_bytes - 1];
  }
  const int height = static_cast<int>(d.output_height);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return delivered == height ? delivered : -1;
}

// Both decoders in every iteration (bench/paired_timing.h); "speed" is the median of peer / ours. Every
// call must deliver every row of the scaled picture, and the samples it sums must be those of its first,
// untimed call.
void PairedSized(benchmark::State& state, int channels, bool progressive, uint16_t scale, int denom,
                 int width, int full_height) {
  const std::vector<uint8_t>& jpeg = Stream(channels, progressive, width, full_height);
  const int height = (full_height + denom - 1) / denom;
  std::vector<uint8_t> band;
  uint64_t ours_first = 0, peer_first = 0;
  OursDecode(jpeg, scale, channels, &ours_first);
  PeerDecode(jpeg, denom, band, &peer_first);
  uint64_t ours_sum = 0, peer_sum = 0;
  int ours = 0, peer = 0;
  bench::RunPaired(
      state,
      [&] {
        ours_sum = 0;
        ours = OursDecode(jpeg, scale, channels, &ours_sum);
      },
      [&] { return ours == height && ours_sum == ours_first; },
      [&] {
        peer_sum = 0;
        peer = PeerDecode(jpeg, denom, band, &peer_sum);
      },
      [&] { return peer == height && peer_sum == peer_first; });
  benchmark::DoNotOptimize(ours_sum);
  benchmark::DoNotOptimize(peer_sum);
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(width) * full_height * 1e-6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(jpeg.size());
}

void Paired(benchmark::State& state, int channels, bool progressive, uint16_t scale, int denom) {
  PairedSized(state, channels, progressive, scale, denom, kWidth, kHeight);
}

}  // namespace

BENCHMARK_CAPTURE(Paired, gray_baseline_1x, 1, false, 2048, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(Paired, colour_baseline_1x, 3, false, 2048, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(Paired, colour_baseline_quarter, 3, false, 512, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(Paired, gray_baseline_quarter, 1, false, 512, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(OursThroughDecomp, gray_baseline_1x, 1, false, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursThroughDecomp, colour_baseline_1x, 3, false, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursThroughDecomp, colour_baseline_quarter, 3, false, 512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, gray_progressive_1x, 1, true, 2048, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(Paired, colour_progressive_1x, 3, true, 2048, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
// What a call costs besides its blocks: a 16x16 corner of the cheque (one or four MCUs) and one MCU row of
// it, where the set-up of tables, buffers and headers is most or a large part of the time.
BENCHMARK_CAPTURE(PairedSized, gray_16x16, 1, false, 2048, 1, 16, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PairedSized, colour_16x16, 3, false, 2048, 1, 16, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PairedSized, gray_one_row, 1, false, 2048, 1, kWidth, 8)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PairedSized, colour_one_row, 3, false, 2048, 1, kWidth, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PairedSized, colour_one_row_quarter, 3, false, 512, 4, kWidth, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PairedSized, gray_progressive_16x16, 1, true, 2048, 1, 16, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(PairedSized, colour_progressive_16x16, 3, true, 2048, 1, 16, 16)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
