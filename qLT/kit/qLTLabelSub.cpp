// qLTLabelSub.cpp: 8-connected ink components of a raster (qLTLabelSub.h).
//
//   (file-local) takeNeighbour
//
// Method: every pixel above kInkedPixel (0.25) is ink (map value 1). The map
// is scanned from the bottom row upward, each row left to right; each ink pixel
// still at 1 seeds a new component, numbered 2, 3, ... in scan order, which
// labelSub fills with an explicit stack of 16384 ints instead of recursion. A fill stops when
// its stack holds 16368 ints; the ink it leaves at 1 is met again by the scan
// and becomes further components. A fill only labels pixels the scan has not
// passed yet, so when the scan reaches a pixel its label is final and the box
// of that label is widened to it in the same pass.
#include "kit/qLTLabelSub.h"

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/qLTPlatformImage.h"

namespace {

// The fill stack's size in ints.
constexpr int kStackSize = 16384;

// Sets map value 1 to label and pushes (x, y) when the pixel lies in the map.
inline void takeNeighbour(int* map, int w, int h, int x, int y, int label, int* stack, int& n) {
    if (x < 0 || x >= w || y < 0 || y >= h)
        return;
    int& v = map[static_cast<std::ptrdiff_t>(y) * w + x];
    if (v != 1)
        return;
    v = label;
    stack[n] = x;
    stack[n + 1] = y;
    n += 2;
}

} // namespace

// labelSub
//   in:  map (w x h, value 1 = unlabelled ink), seed (x, y) holding 1, the
//        label, stack of size ints (size > 16)
//   out: the seed's component in map set to label
//   1. Neighbours are visited in the order lower row, own row, upper row, each
//      left to right; nothing wraps from one row's end to the next row.
//   2. The fill stops once size - 16 ints are pending: those pixels keep the
//      label, their unvisited ink neighbours stay at 1.
void labelSub(int* map, int w, int h, int x, int y, int label, int* stack, int size) {
    map[static_cast<std::ptrdiff_t>(y) * w + x] = label;
    int n = 0;
    do {
        takeNeighbour(map, w, h, x - 1, y - 1, label, stack, n);
        takeNeighbour(map, w, h, x, y - 1, label, stack, n);
        takeNeighbour(map, w, h, x + 1, y - 1, label, stack, n);
        takeNeighbour(map, w, h, x - 1, y, label, stack, n);
        takeNeighbour(map, w, h, x + 1, y, label, stack, n);
        takeNeighbour(map, w, h, x - 1, y + 1, label, stack, n);
        takeNeighbour(map, w, h, x, y + 1, label, stack, n);
        takeNeighbour(map, w, h, x + 1, y + 1, label, stack, n);
        if (n == 0)
            return;
        y = stack[n - 1];
        n -= 2;
        x = stack[n];
    } while (n < size - 16);
}

// qLTImageMakeLabels
//   in:  image, its pixels filled
//   out: one labelInfo per component appended to image->labels, in label order
//   1. Each raster is meant to be labelled once; a second call appends a second
//      set of the same boxes after the first.
//   2. Scratch: one int per pixel and the fill stack, freed before returning.
void qLTImageMakeLabels(qLT::qLTImage* image) {
    const int w = image->width;
    const int h = image->height;
    if (w <= 0 || h <= 0)
        return;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::unique_ptr<int[]> map(new int[count]);
    qLTAdviseLargePages(map.get(), count * sizeof(int));
    for (int y = 0; y < h; ++y) {
        const float* row = image->pixels.get() + static_cast<std::ptrdiff_t>(y) * image->stride;
        int* out = map.get() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x)
            out[x] = row[x] > qLT::kInkedPixel ? 1 : 0;
    }

    std::unique_ptr<int[]> stack(new int[kStackSize]);
    std::vector<qLT::labelInfo>& labels = image->labels;
    // Record of label v is labels[first + v - 2].
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(labels.size()) - 2;
    int label = 2;
    for (int y = 0; y < h; ++y) {
        int* row = map.get() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int v = row[x];
            if (v == 0)
                continue;
            if (v == 1) {
                labels.push_back({x, y, x, y});
                labelSub(map.get(), w, h, x, y, label, stack.get(), kStackSize);
                ++label;
                continue; // the new record already is this pixel's box
            }
            qLT::labelInfo& b = labels[first + v];
            if (x < b.minX)
                b.minX = x;
            if (x > b.maxX)
                b.maxX = x;
            if (y > b.maxY)
                b.maxY = y; // no pixel of a label lies below its seed's row
        }
    }
}
