// rasterart.cpp: small synthetic rasters for unit tests.
//
//   rasterFromArt   text rows to ink values, bottom row = last text row
#include "rasterart.h"

namespace qvttest {

std::unique_ptr<qLT::qLTImage> rasterFromArt(const std::vector<std::string>& rows) {
    const int h = static_cast<int>(rows.size());
    const int w = h == 0 ? 0 : static_cast<int>(rows[0].size());
    return makeRaster(w, h, [&](int x, int y) {
        switch (rows[static_cast<std::size_t>(h - 1 - y)][static_cast<std::size_t>(x)]) {
        case '#':
            return 1.0f;
        case '+':
            return 0.5f;
        case '-':
            return 0.25f;
        default:
            return 0.0f;
        }
    });
}

} // namespace qvttest
