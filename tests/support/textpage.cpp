// textpage.cpp: pages of vertical text lines drawn as boxes of ink.
//
//   textPage   paper, then one box per cell, then the summed-area table
#include "textpage.h"

#include <algorithm>

#include "rasterart.h"

namespace qvttest {

std::unique_ptr<qLT::qLTImage> textPage(int w, int h, const std::vector<TextLine>& lines) {
    auto img = makeRaster(w, h, [](int, int) { return 0.0f; });
    for (const TextLine& l : lines) {
        for (int k = 0; k < l.cells; ++k) {
            const int top = l.top - k * l.period;
            const int bottom = std::max(top - l.cellHeight + 1, 0);
            const int x0 = std::max(l.x, 0);
            const int x1 = std::min(l.x + l.width, w);
            if (top < 0 || top >= h || x0 >= x1)
                continue;
            fillBox(*img, x0, bottom, x1 - x0, top - bottom + 1, l.ink);
        }
    }
    img->calc();
    return img;
}

} // namespace qvttest
