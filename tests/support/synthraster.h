// synthraster.h: small hand-painted rasters for the layout tests.
//
//   newRaster   a W x H raster of paper (every pixel 0, table built)
//   paint       sets the pixels of a box (clipped to the raster) and rebuilds the table
#pragma once

#include "qLTImage.h"

namespace qvttest {

// A new raster of paper; the caller owns it (a page deletes the raster it holds).
qLT::qLTImage* newRaster(int width, int height);

// Sets columns x .. x+w-1 and rows y .. y+h-1 (clipped) to v, then rebuilds the table.
void paint(qLT::qLTImage& image, int x, int y, int w, int h, float v = 1.0f);

} // namespace qvttest
