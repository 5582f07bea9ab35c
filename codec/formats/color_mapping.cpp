// The three line mappers of colour reduction. Pixels are `components` bytes each; the index of a
// pixel is the sum of its components' index-table entries.
#include <algorithm>
#include <cstring>

#include "codec/formats/color_map.h"

namespace codec {

// Treats the input as rows * lineWidth packed pixels. A negative rows or width maps nothing. Each
// value indexes its table at value + 255, the unpadded 0..255 range.
void funcMapLineNearest(ImgColorMap* map, int rows, const uint8_t* in, uint8_t* out) {
  if (map == nullptr || map->indexTables[0] == nullptr) return;
  const int comps = map->components;
  const size_t pixels = static_cast<size_t>(std::max(rows, 0)) * std::max(map->lineWidth, 0);
  for (size_t i = 0; i < pixels; ++i, in += comps) {
    int index = 0;
    // The sum is the palette index, for example level_r*36 + level_g*6 + level_b for a 6-level
    // cube. It is stored as one byte.
    for (int c = 0; c < comps; ++c) index += map->indexTables[c][in[c] + 255];
    out[i] = static_cast<uint8_t>(index);
  }
}

// Without ordered-dither tables (the map was not set up in ordered mode), this falls back to
// nearest mapping.
void funcMapLineRGB(ImgColorMap* map, int rows, const uint8_t* in, uint8_t* out) {
  if (map == nullptr || map->ditherTables[0] == nullptr) {
    funcMapLineNearest(map, rows, in, out);
    return;
  }
  const int comps = map->components;
  const int width = std::max(map->lineWidth, 0);
  for (int r = 0; r < rows; ++r) {
    // Selects the 4-entry matrix row for this line. The column is x & 3, so the pattern repeats
    // every 4 pixels.
    const int row = (map->rowIndex & 3) * 4;
    for (int x = 0; x < width; ++x, in += comps) {
      int index = 0;
      // The dither entries carry the +255 offset into the padded table.
      for (int c = 0; c < comps; ++c)
        index += map->indexTables[c][in[c] + map->ditherTables[c][row + (x & 3)]];
      *out++ = static_cast<uint8_t>(index);
    }
    // rowIndex lives in the map, so the next call continues the 4-row pattern where this one
    // stopped.
    map->rowIndex = static_cast<uint16_t>((map->rowIndex + 1) & 3);
  }
}

// Falls back to nearest mapping when no error rows were allocated, that is, when the map was not
// set up for diffusion.
void funcMapLineDither(ImgColorMap* map, int rows, const uint8_t* in, uint8_t* out) {
  if (map == nullptr || map->errorRows == nullptr) {
    funcMapLineNearest(map, rows, in, out);
    return;
  }
  const int comps = map->components;
  const int width = std::max(map->lineWidth, 0);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* line = in + static_cast<size_t>(r) * width * comps;
    uint8_t* dst = out + static_cast<size_t>(r) * width;
    // Components add their table entries into dst one after another, so dst starts at zero.
    std::memset(dst, 0, static_cast<size_t>(width));
    // The direction depends on r, the row within this call. The first row of every call runs left
    // to right.
    const int dir = (r & 1) == 0 ? 1 : -1;
    for (int c = 0; c < comps; ++c) {
      // Each component has its own padded error row. The cell for column x is errors[x + 1] in
      // both directions.
      int16_t* errors = map->errorRows + static_cast<size_t>(c) * (width + 2);
      const uint16_t* table = map->indexTables[c];
      const int16_t* errorTable = map->errorTable + c * 768;
      // Floyd-Steinberg split 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead below; errors in 1/16.
      int carry = 0, pending = 0, below = 0;
      int p = dir > 0 ? 0 : width + 1;
      int x = dir > 0 ? 0 : width - 1;
      // errors[p + dir] is always the cell of column x, holding the previous line's error for it.
      // errors[p] is the cell one column behind, already read, so it can take the sum meant for
      // the next line.
      for (int i = 0; i < width; ++i, x += dir, p += dir) {
        // Adding 8 before the shift rounds the sum, in 1/16, to whole units. carry is 7/16 of the
        // previous pixel's error.
        int v = ((carry + errors[p + dir] + 8) >> 4) + line[static_cast<size_t>(x) * comps + c];
        // Piled-up errors must not leave the padded tables.
        v = std::clamp(v, -255, 510);
        dst[x] = static_cast<uint8_t>(dst[x] + table[v + 255]);
        // The clamp keeps v + 256 within 1..766, inside the 768-entry error table.
        const int q = errorTable[v + 256];
        // pending holds 1/16 from two pixels back plus 5/16 from the previous pixel. Adding this
        // pixel's 3/16 completes the cell of the column behind.
        errors[p] = static_cast<int16_t>(pending + 3 * q);
        pending = below + 5 * q;
        below = q;
        carry = 7 * q;
      }
      // After the loop, p is one step past the last pixel, so the last column's cell receives its
      // remaining 1/16 and 5/16 shares.
      errors[p] = static_cast<int16_t>(pending);
    }
  }
}

// Any mode other than ordered or diffusion, kDitherTablesOnly included, maps to the nearest level.
void mapLines(ImgColorMap* map, int rows, const uint8_t* in, uint8_t* out) {
  switch (map->ditherMode) {
    case kDitherOrdered:
      funcMapLineRGB(map, rows, in, out);
      break;
    case kDitherDiffusion:
      funcMapLineDither(map, rows, in, out);
      break;
    default:
      funcMapLineNearest(map, rows, in, out);
  }
}

}  // namespace codec
