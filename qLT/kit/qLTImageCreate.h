// qLTImageCreate.h: rasters from page images, and the page rotation.
//
//   qLTGreyCounts                         grey counts of a page image, made once
//   qLTCountGreys                         makes them
//   qLTImageCreateWithNSImageClearRange   raster keeping rows bottom .. top
//   qLTImageCreateWithNSImage             raster keeping every row
//   qLTImagePixelsWithNSImageClearRange   its pixels only, the table left for calc
//   qLTImageRowProfile                    its row profile, without the raster
//   qLTTiltImage                          the page turned about its centre (grey)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/qLTImage.h"
#include "platform/qLTPlatformImage.h"

// The grey counts of a page image's central columns (W/50 .. W - W/50 - 1)
// in cumulative tables every 32 rows. A raster made of the same image later
// takes the histogram of its rows from two tables and a few rows counted
// afresh, instead of a pass over all its rows: a page image gets several
// rasters that differ only in their rows. Held by the caller beside the image.
struct qLTGreyCounts {
    const uint8_t* pixels = nullptr; // the pixels of the image they count
    int width = 0;
    int height = 0;
    std::vector<int> below; // table j: 256 counts of rows H/50 .. H/50 + 32 j - 1 (at most
                            // H - H/50 - 1)
};

// Counts the image's central columns over rows H/50 .. H - H/50 - 1 (one pass)
// into counts, replacing what they held.
void qLTCountGreys(const qLTPageImage* image, qLTGreyCounts& counts);

// A new raster of the page whose rows bottom .. top (both inclusive) are
// converted and all other rows are 0.0; always made, and the returned pointer
// is its one owner.
// counts (may be null): qLTCountGreys of this image, used in place of a pass
// over the rows; the raster is the same bit for bit.
//   1. Counts of other pixels or another size are not used. The caller makes
//      them anew when the image is freed or replaced: a new image at the same
//      address would pass that check.
std::unique_ptr<qLT::qLTImage>
qLTImageCreateWithNSImageClearRange(const qLTPageImage* image, int top, int bottom,
                                    const qLTGreyCounts* counts = nullptr);
// The same with every row converted.
std::unique_ptr<qLT::qLTImage> qLTImageCreateWithNSImage(const qLTPageImage* image);

// The raster of qLTImageCreateWithNSImageClearRange (the same pixels, levels
// and margin ratio, bit for bit) without its table: for a caller that changes
// pixels and then calls calc, which builds the table from the pixels alone.
// Saves the table's pass, which calc would overwrite.
//   1. Table rows 1 .. height hold no defined values until calc.
std::unique_ptr<qLT::qLTImage>
qLTImagePixelsWithNSImageClearRange(const qLTPageImage* image, int top, int bottom,
                                    const qLTGreyCounts* counts = nullptr);

// The row profile over columns x + 1 .. x + w that qLT::scan_vertical takes of
// qLTImageCreateWithNSImage(image), bit for bit, without making the raster
// (one pass over the rendering, no table). Needs -1 <= x <= x + w <= width - 1.
// counts (may be null): as for qLTImageCreateWithNSImageClearRange.
void qLTImageRowProfile(const qLTPageImage* image, int x, int w, std::vector<double>& profile,
                        const qLTGreyCounts* counts = nullptr);

// A new grey page image of the same size holding the page turned by the angle
// whose sine is t / (t*t + 1), corners filled with grey; null when the canvas
// cannot be made. The returned pointer is the new image's one owner.
qLTPageImagePtr qLTTiltImage(const qLTPageImage* image, double t, int grey);
