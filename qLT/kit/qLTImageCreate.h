// qLTImageCreate.h: rasters from page images, and the page rotation.
//
//   qLTImageCreateWithNSImageClearRange   raster keeping rows bottom .. top
//   qLTImageCreateWithNSImage             raster keeping every row
//   qLTImageRowProfile                    its row profile, without the raster
//   qLTTiltImage                          the page turned about its centre (grey)
//   qLTDeleteImage                        (qLTPlatformImage.h)
#pragma once

#include <vector>

#include "kit/qLTImage.h"
#include "platform/qLTPlatformImage.h"

qLT::qLTImage* qLTImageCreateWithNSImageClearRange(const qLTPageImage* image, int top, int bottom);
qLT::qLTImage* qLTImageCreateWithNSImage(const qLTPageImage* image);

// The row profile over columns x + 1 .. x + w that qLT::scan_vertical takes of
// qLTImageCreateWithNSImage(image), bit for bit, without making the raster
// (one pass over the rendering, no table). Needs -1 <= x <= x + w <= width - 1.
void qLTImageRowProfile(const qLTPageImage* image, int x, int w, std::vector<double>& profile);

// A new grey page image of the same size holding the page turned by the angle
// whose sine is t / (t*t + 1), corners filled with grey; null when the canvas
// cannot be made. The caller owns the result.
qLTPageImage* qLTTiltImage(const qLTPageImage* image, double t, int grey);
