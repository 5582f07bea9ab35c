/*
 * Crops scanned document sides to their found height, one side through its index or both through
 * one paired call.
 */
#include "qv6/models/document_sides.h"

namespace qv6 {

void DocumentSides::Crop(int side) {
  const size_t s = Index(side);
  CropToHeight(loaders[s], FindDocumentHeight(croppers[s], loaders[s], resolution[s]));
}

void DocumentSides::CropBoth() {
  CropBothSides(croppers[0], loaders[0], resolution[0], croppers[1], loaders[1], resolution[1]);
}

}  // namespace qv6
