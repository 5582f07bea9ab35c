// Set-up and release of the colour-reduction tables.
#include "codec/formats/color_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/core/img_error.h"
#include "codec/formats/color_cube.h"

namespace codec {
namespace {

// Order-4 Bayer matrix.
constexpr int kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// Clamps v to 0..255, then steps k up while level k's limit is still below v. The result is the
// first level whose limit reaches v, and it is never above levels - 1.
int levelOf(int v, int levels) {
  v = std::clamp(v, 0, 255);
  int k = 0;
  while (k < levels - 1 && funcCubeLimit(k, levels) < v) ++k;
  return k;
}

}  // namespace

// Frees all eight table pointers and sets each to null, so a second call, or a call after a failed
// set-up, frees nothing twice. std::free accepts the null entries.
int funcFreeColorMap(ImgColorMap* map) {
  if (map == nullptr) return 0;
  for (int c = 0; c < 3; ++c) {
    std::free(map->indexTables[c]);
    std::free(map->ditherTables[c]);
    map->indexTables[c] = nullptr;
    map->ditherTables[c] = nullptr;
  }
  std::free(map->errorRows);
  std::free(map->errorTable);
  map->errorRows = nullptr;
  map->errorTable = nullptr;
  return 0;
}

int funcInitColorMap(ImgColorMap* map) {
  if (map == nullptr) return imgFail(kImgErrNullPointer);
  uint16_t colors = map->colors;
  // A negative result from the cube builder ends set-up with -1 before any table is allocated.
  if (funcColorCube(map->components, &colors, map, map->palette) < 0) return -1;
  const int comps = map->components;
  const int n = map->levels[0];
  // block is the index weight of component c, and every component uses levels[0]. For example, 216
  // colours with n = 6 give weights 36, 6 and 1, so an index is r*36 + g*6 + b in levels.
  int block = map->colors / n;
  for (int c = 0; c < comps; ++c, block /= n) {
    auto* table = static_cast<uint16_t*>(std::malloc(kIndexTableSize * sizeof(uint16_t)));
    if (table == nullptr) {
      funcFreeColorMap(map);
      return imgFail(kImgErrNoMemory);
    }
    // Entry i is for value i - 255. levelOf clamps, so the 255 entries below value 0 repeat level
    // 0, and the entries above 255 repeat the level of 255.
    for (int i = 0; i < kIndexTableSize; ++i) table[i] = static_cast<uint16_t>(levelOf(i - 255, n) * block);
    map->indexTables[c] = table;
  }
  if (map->ditherMode == kDitherDiffusion) {
    const size_t width = static_cast<size_t>(std::max(map->lineWidth, 0));
    // calloc zeroes the error rows, so the first line carries no error. The two extra cells per
    // row are pads at either end.
    map->errorRows = static_cast<int16_t*>(std::calloc(3 * (width + 2), sizeof(int16_t)));
    map->errorTable = static_cast<int16_t*>(std::malloc(3 * 768 * sizeof(int16_t)));
    if (map->errorRows == nullptr || map->errorTable == nullptr) {
      funcFreeColorMap(map);
      return imgFail(kImgErrNoMemory);
    }
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 768; ++i) {
        const int v = i - 256;
        // Each entry is v minus the output value of v's level. The clamp in levelOf makes
        // out-of-range values such as -10 fall in level 0, so their whole distance from that level
        // is kept as error.
        map->errorTable[c * 768 + i] = static_cast<int16_t>(v - funcCubeValue(levelOf(v, n), n));
      }
    }
  } else if (map->ditherMode == kDitherOrdered) {
    for (int c = 0; c < comps; ++c) {
      auto* table = static_cast<int16_t*>(std::malloc(16 * sizeof(int16_t)));
      if (table == nullptr) {
        funcFreeColorMap(map);
        return imgFail(kImgErrNoMemory);
      }
      for (int i = 0; i < 16; ++i)
        table[i] = static_cast<int16_t>(255 + ((15 - 2 * kBayer[i]) * 255) / (34 * (n - 1)));
      map->ditherTables[c] = table;
    }
  }
  // The first mapped line uses row 0 of the ordered-dither matrix.
  map->rowIndex = 0;
  return 0;
}

int funcNoOp() {
  return 0;
}

}  // namespace codec
