// Bilevel coder output pinned by digests: the coded bytes of every coding on pages of each kind (sparse
// blocks, dithered, random, with bits past the width set), and what the decoders make of damaged streams
// (the page, the error and its line). The pages come from integer arithmetic alone, so the digests
// depend on the coder and nothing else; a change to them is a change of output.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/tests/bilevel_test_support.h"

namespace codec {
namespace {

using testing::BilevelImage;
using testing::decodePage;
using testing::encodeToMemory;

struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

enum class Kind { kSparse, kDithered, kRandom };

// Sparse: a few black blocks that repeat down the page (long V0 runs, passes and long runs). Dithered:
// a gradient with noise, about half black in runs of 1-3 pixels. Random: every bit independent. Bits
// past the width are set on every page, as a caller's padding may be.
BilevelImage makePage(Kind kind, int width, int height, uint32_t seed) {
  BilevelImage img(width, height);
  Lcg lcg{seed};
  for (int y = 0; y < height; ++y) {
    uint8_t* row = img.row(y);
    for (int x = 0; x < width; ++x) {
      bool black = false;
      switch (kind) {
        case Kind::kSparse:
          black = ((x / 37 + y / 23) % 7 == 0 && (x % 37) < 19 + (y % 5)) || (y % 61 == 3 && x % 3 != 0);
          break;
        case Kind::kDithered:
          black = static_cast<int>(lcg.next() % 256) < 64 + (128 * x / width) + (y % 17);
          break;
        case Kind::kRandom:
          black = (lcg.next() & 1) != 0;
          break;
      }
      if (black) img.set(x, y);
    }
    for (int x = width; x < img.stride * 8; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return img;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes, uint64_t h = 1469598103934665603ull) {
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct PageCase {
  Kind kind;
  int width;
  int height;
  uint32_t seed;
};
constexpr PageCase kPages[] = {
    {Kind::kSparse, 1728, 120, 1},  {Kind::kSparse, 2625, 90, 2}, {Kind::kDithered, 1001, 80, 3},
    {Kind::kDithered, 2625, 60, 4}, {Kind::kRandom, 333, 50, 5},  {Kind::kRandom, 64, 40, 6},
};

TEST(FaxDigest, EveryCodingGivesTheSameBytes) {
  const int modes[] = {0, 1, 2, 4, 5, 6};
  // Rows: pages as in kPages; columns: the modes above.
  const uint64_t expected[std::size(kPages)][std::size(modes)] = {
      {8354467355258978038ull, 5019220148665331959ull, 4131490145374761091ull, 7463339401693752672ull,
       16677066403229355574ull, 497164298861522332ull},
      {12366036462247565048ull, 14137581836646933984ull, 7156470742419300177ull, 13643327213906397314ull,
       10701637376628184072ull, 12700995177753529841ull},
      {9423161606540005768ull, 4456230406314343960ull, 6154356048213669521ull, 3037054159237919753ull,
       2227410260333589162ull, 6707611974537042171ull},
      {8126075562781119402ull, 95539761973146670ull, 10201264516211163126ull, 16571596323391954449ull,
       3679834977877387294ull, 9846441969687490580ull},
      {11540275495742885369ull, 1735469807171620403ull, 3501748221731132867ull, 16743050777933986512ull,
       10891965375083901320ull, 5851932304069897720ull},
      {9707816992485700532ull, 14345841199321475182ull, 8884320402588519205ull, 3519330113090729922ull,
       10380244126841910996ull, 7834341602551603568ull},
  };
  std::string table;
  bool same = true;
  for (size_t p = 0; p < std::size(kPages); ++p) {
    const PageCase& c = kPages[p];
    const BilevelImage img = makePage(c.kind, c.width, c.height, c.seed);
    table += "{";
    for (size_t m = 0; m < std::size(modes); ++m) {
      const uint64_t d = fnv1a(encodeToMemory(img, {modes[m]}));
      table += std::to_string(d) + "ull, ";
      same = same && d == expected[p][m];
    }
    table += "},\n";
  }
  EXPECT_TRUE(same) << table;
}

// Damaged streams: a few bits flipped in the coded data of each page, read by the two-dimensional
// decoders (T.6 with and without the extension, the byte-wise form, T.4 2D with K and with one 1D line).
TEST(FaxDigest, DamagedStreamsDecodeAsBefore) {
  const int pairs[][2] = {{1, 1}, {1, 11}, {6, 1}, {2, 2}, {4, 4}};
  const uint64_t expected[std::size(kPages)][std::size(pairs)] = {
      {8129235254530381014ull, 12982998516990088726ull, 8838736329188328941ull, 901771395642031122ull,
       1459383137768363952ull},
      {11879415702924521260ull, 2698149325167652975ull, 1432339030137609424ull, 1696372306775917096ull,
       14359837111827769255ull},
      {5822059488319368461ull, 11525329626440685236ull, 9261968068386169215ull, 13174266452303318386ull,
       17366033995349054847ull},
      {3773369518171593569ull, 1982085739491246933ull, 7478221682379265356ull, 10357982379580154381ull,
       1587667265323220741ull},
      {8783203932942535111ull, 10198622189970137188ull, 17168189927304154020ull, 15204459939634924757ull,
       14708089898117596272ull},
      {15230783937572847264ull, 5320246047271526593ull, 15375701534090003962ull, 12742198109546830614ull,
       15899989973971292933ull},
  };
  std::string table;
  bool same = true;
  for (size_t p = 0; p < std::size(kPages); ++p) {
    const PageCase& c = kPages[p];
    const BilevelImage img = makePage(c.kind, c.width, c.height, c.seed);
    table += "{";
    for (size_t k = 0; k < std::size(pairs); ++k) {
      std::vector<uint8_t> data = encodeToMemory(img, {pairs[k][0]});
      Lcg lcg{c.seed * 31 + static_cast<uint32_t>(k)};
      uint64_t d = 1469598103934665603ull;
      for (int round = 0; round < 4; ++round) {
        std::vector<uint8_t> damaged = data;
        for (int flip = 0; flip <= round; ++flip) {
          const size_t bit = lcg.next() % (damaged.size() * 8);
          damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        const auto r = decodePage(damaged, img.width, img.height, pairs[k][1]);
        d = fnv1a(r.image.rows, d);
        d = fnv1a({static_cast<uint8_t>(r.errorCode), static_cast<uint8_t>(r.errorLine),
                   static_cast<uint8_t>(r.errorLine >> 8)},
                  d);
      }
      table += std::to_string(d) + "ull, ";
      same = same && d == expected[p][k];
    }
    table += "},\n";
  }
  EXPECT_TRUE(same) << table;
}

}  // namespace
}  // namespace codec
