// qLTImageCreate.h: rasters from page images, and the page rotation.
//
//   qLTImageCreateWithNSImageClearRange   raster keeping rows bottom .. top
//   qLTImageCreateWithNSImage             raster keeping every row
//   qLTImageRowProfile                    its row profile, without the raster
//   qLTTiltImage                          the page turned about its centre (grey)
//   qLTDeleteImage                        (qLTPlatformImage.h)
#pragma once

#include <memory>
#include <vector>

#include "kit/qLTImage.h"
#include "platform/qLTPlatformImage.h"

// A new raster of the page whose rows bottom .. top (both inclusive) are
// converted and all other rows are 0.0; always made, and the returned pointer
// is its one owner. Needs 0 <= bottom and top <= height.
std::unique_ptr<qLT::qLTImage> qLTImageCreateWithNSImageClearRange(const qLTPageImage* image,
                                                                   int top, int bottom);
// The same with every row converted.
std::unique_ptr<qLT::qLTImage> qLTImageCreateWithNSImage(const qLTPageImage* image);

// The row profile over columns x + 1 .. x + w that qLT::scan_vertical takes of
// qLTImageCreateWithNSImage(image), bit for bit, without making the raster
// (one pass over the rendering, no table). Needs -1 <= x <= x + w <= width - 1.
void qLTImageRowProfile(const qLTPageImage* image, int x, int w, std::vector<double>& profile);

// A new grey page image of the same size holding the page turned by the angle
// whose sine is t / (t*t + 1), corners filled with grey; null when the canvas
// cannot be made. The returned pointer is the new image's one owner.
qLTPageImagePtr qLTTiltImage(const qLTPageImage* image, double t, int grey);
