// The SSSE3 widening row kernels against the plain rule: every width from one pixel to past several steps,
// random colour rows with runs of 0 and 255, source rows allocated to their exact length (so a read past the
// row shows under the address sanitizer) and output rows followed by guard bytes that must stay untouched.
#include "resample_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv6::resample {
namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int64_t kGuardBytes = 48;

using Row = std::vector<uint8_t>;

Row RandomRow(int64_t width, uint32_t& seed) {
  Row row(static_cast<size_t>(3 * width));
  for (auto& b : row) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 16;
    // One byte in eight saturated either way, so sums at the top and bottom of the range come up too.
    b = (r & 7) == 0 ? ((r & 8) ? 255 : 0) : static_cast<uint8_t>(r >> 4);
  }
  return row;
}

TEST(ResampleRows, Ssse3KernelsEqualTheRule) {
  const WideningRows* simd = Ssse3Rows24();
  if (!simd) GTEST_SKIP() << "no SSSE3 on this processor";
  const WideningRows& rule = PortableRows24();
  std::vector<int64_t> widths;
  for (int64_t w = 1; w <= 40; ++w) widths.push_back(w);
  widths.insert(widths.end(), {97, 100, 101, 1731});
  uint32_t seed = 2024;
  for (const int64_t w : widths) {
    const Row a1 = RandomRow(w, seed);
    const Row a2 = RandomRow(w, seed);
    struct Kernel {
      const char* name;
      int outPixels;  // output pixels per source pixel
      void (*run)(const WideningRows&, const Row&, const Row&, int64_t, uint8_t*);
    };
    const Kernel kernels[] = {
        {"doubleWidth", 2,
         [](const WideningRows& k, const Row& a, const Row&, int64_t n, uint8_t* out) {
           k.doubleWidth(a.data(), n, out);
         }},
        {"doubleWidthMean", 2,
         [](const WideningRows& k, const Row& a, const Row& b, int64_t n, uint8_t* out) {
           k.doubleWidthMean(a.data(), b.data(), n, out);
         }},
        {"tripleWidth", 3,
         [](const WideningRows& k, const Row& a, const Row&, int64_t n, uint8_t* out) {
           k.tripleWidth(a.data(), n, out);
         }},
    };
    for (const Kernel& k : kernels) {
      SCOPED_TRACE(testing::Message() << k.name << " width " << w);
      const size_t bytes = static_cast<size_t>(3 * k.outPixels * w);
      Row expected(bytes + kGuardBytes, kGuard);
      Row got(bytes + kGuardBytes, kGuard);
      k.run(rule, a1, a2, w, expected.data());
      k.run(*simd, a1, a2, w, got.data());
      ASSERT_EQ(got, expected);  // the guard bytes after the row included
    }
  }
}

}  // namespace
}  // namespace qv6::resample
