// DocumentSides: the two sides of a document as the later series and the QV62x hold them, each side's
// scan-line loader (which keeps the assembled image), its crop search and the resolution its image has; and
// the crop step both templates end a document's images with.
#pragma once

#include <array>

#include "qv6/image/image_cropping.h"
#include "qv6/image/scan_lines.h"

namespace qv6 {

struct DocumentSides {
  std::array<CLoadScanLines, 2> loaders;
  std::array<CImageCropping, 2> croppers;
  std::array<int, 2> resolution{200, 200};

  CLoadScanLines& loader(int side) { return loaders[Index(side)]; }
  // The packed DIB of a side, or null.
  void* Image(int side) { return loader(side).GetDibPtr(); }
  // Cuts a side's image to the document found in it.
  void Crop(int side);
  // Cuts both sides to the longer of the two documents found, so both keep one height.
  void CropBoth();

  // The last step of a document's images with cropping on: the fetched sides are cropped (together when
  // both were), `final` is set, and only then is each handed over, front first, so that a getter called
  // from the hand-over finds the images final. Nothing happens when no side was fetched.
  template <class HandOver>
  void CropAndHandOver(bool front, bool rear, bool& final, HandOver handOver) {
    if (front && rear) {
      CropBoth();
    } else if (front || rear) {
      Crop(front ? 0 : 1);
    } else {
      return;
    }
    final = true;
    if (front) handOver(0);
    if (rear) handOver(1);
  }

  static size_t Index(int side) { return side != 0 ? 1 : 0; }
};

}  // namespace qv6
