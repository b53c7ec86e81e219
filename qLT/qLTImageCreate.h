// qLTImageCreate.h: rasters from page images, and the page rotation.
//
//   qLTImageCreateWithNSImageClearRange   raster keeping rows bottom .. top
//   qLTImageCreateWithNSImage             raster keeping every row
//   qLTTiltImage                          the page turned about its centre (grey)
//   qLTDeleteImage                        (qLTPlatformImage.h)
#pragma once

#include "qLTImage.h"
#include "qLTPlatformImage.h"

qLT::qLTImage* qLTImageCreateWithNSImageClearRange(const qLTPageImage* image, int top, int bottom);
qLT::qLTImage* qLTImageCreateWithNSImage(const qLTPageImage* image);

// A new grey page image of the same size holding the page turned by the angle
// whose sine is t / (t*t + 1), corners filled with grey; null when the canvas
// cannot be made. The caller owns the result.
qLTPageImage* qLTTiltImage(const qLTPageImage* image, double t, int grey);
