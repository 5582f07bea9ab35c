// Helpers of the bilevel codec tests: encoding an image to memory, decoding a whole page
// through the strip decoder, PBM files, and a minimal TIFF writer and directory reader for
// exchanging strips with the libtiff command-line tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/bilevel/image_view.h"
#include "sim/cheque/cheque_image.h"

namespace codec::testing {

using sim::cheque::BilevelImage;

struct EncodeOptions {
  int mode = 1;
  int fillOrder = 0;
  int k = 4;
  int minLineBits = 0;
};

// Codes every row with the encoder writing to memory ("MEMORYDIRECT").
std::vector<uint8_t> encodeToMemory(const BilevelImage& img, const EncodeOptions& opt = {});

struct DecodeResult {
  BilevelImage image;
  int errorCode = 0;
  int errorLine = 0;
  int strips = 0;
};

// Decodes a whole page as the page loaders do (window of the size rounded up to 8, 1:1),
// placing every strip where funcViewGetState says, into a buffer of exactly the window.
DecodeResult decodePage(const std::vector<uint8_t>& data, int width, int height, int decoderMode,
                        int fillOrder = 0);
// The same over an already filled view (the window and source set by the caller).
DecodeResult decodeView(ImageView& view);

// PBM (P4) files of an image; readPbm throws std::runtime_error on anything but a valid PBM.
void writePbm(const std::filesystem::path& path, const BilevelImage& img);
BilevelImage readPbm(const std::filesystem::path& path);

// One-strip TIFF with the given compression (1 raw rows, 2 modified Huffman, 3, 4, 32773)
// around `data`, WhiteIsZero, FillOrder 1.
void writeTiff(const std::filesystem::path& path, int width, int height, int compression,
               const std::vector<uint8_t>& data);

struct TiffStrips {
  int width = 0;
  int height = 0;
  int compression = 1;
  uint32_t t4Options = 0;
  int fillOrder = 1;
  int photometric = 0;
  int rowsPerStrip = 0;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> counts;
};
// Reads the first directory of a classic TIFF (either byte order).
TiffStrips readTiffStrips(const std::vector<uint8_t>& file);

// A page given as one change list a line, in which a run may have zero width (two changes at one position),
// as some coders write them: a line that starts with a horizontal code of two zero runs, a zero run in the
// middle of a horizontal code.
struct ChangeListPage {
  int width = 0;
  std::vector<std::vector<uint32_t>> lines;

  BilevelImage image() const;
  // T.6 as such a coder writes it: each line coded against the one before with its zero-width runs (the
  // reading of libtiff and the coders that rely on it), a zero-width run in horizontal mode, or with
  // `verticalOnA0` by a vertical code on a0 where b1 lies 1 to 3 pixels right of it; EOFB at the end.
  std::vector<uint8_t> encodeT6(bool verticalOnA0 = false) const;
};
// A small page whose zero-width runs decide where the next line's pass and vertical codes land: at a line's
// start, between two black runs, between two white runs, under a run of V0 codes, right of a VL1 (where a
// VL2 on a0 may code it).
ChangeListPage zeroWidthRunPage();

// Text of the first differing pixel, for failure messages.
std::string firstDifference(const BilevelImage& expected, const BilevelImage& actual);

}  // namespace codec::testing
