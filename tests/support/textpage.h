// textpage.h: pages of vertical text lines drawn as boxes of ink, for the tests
// of the page layout.
//
//   TextLine   one text line: its columns, the top row of its first cell, the
//              cell height, the row period of its cells and their number
//   textPage   paper with the lines drawn, table built
#pragma once

#include <memory>
#include <vector>

#include "kit/qLTImage.h"

namespace qvttest {

struct TextLine {
    int x;          // first column of the cells
    int width;      // columns per cell
    int top;        // highest row of the first (top) cell
    int cellHeight; // rows per cell
    int period;     // rows from one cell's top to the next one's
    int cells;      // number of cells, top to bottom
    float ink = 1.0f;
};

// A w x h raster of paper with the cells of every line set to its ink; cells
// that would leave the raster are cut to it.
std::unique_ptr<qLT::qLTImage> textPage(int w, int h, const std::vector<TextLine>& lines);

} // namespace qvttest
