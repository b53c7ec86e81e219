// pagefixture.h: the page fixtures the suites share: page images, rasters drawn
// by hand, page objects over them, and pages analysed as the worker does it.
//
//   makePageImage     a page image holding given pixels
//   decodeRendered    a rendered page encoded as a book's page file and decoded
//   makeRaster        a W x H raster with pixel (x, y) = f(x, y), table built
//   paperRaster       a W x H raster of paper, table built
//   rasterFromArt     a raster drawn as text rows, top row first
//   fillBox, pixelAt  set pixels (call calc() after the last one)
//   paint             sets a box clipped to the raster and rebuilds the table
//   InkBox, inkedRaster   paper with boxes of ink, table built
//   TextLine, textPage    paper with vertical text lines drawn as boxes of ink
//   Box, expectBox    a cell's or a tile's box compared field by field (a Box prints
//                     as "(x, y, w x h)")
//   PaperPage         a page object over a paper raster, with its pitch
//   pageOver          a new page object over a given raster, with its pitch
//   BandRows, bandRowsOf  the text band rows measured on a raster of the whole page
//   analysePage       a page image analysed as the worker's first analysis does it
//   workerPage        the page object the worker leaves for one page file
//
// Method: every hand-drawn raster starts as paper (ink 0.0) with its spare
// column and rows set to 1.0, so an operation that strays outside the raster
// shows it in its result, and with white margins (marginWhiteRatio 1.0). Ink is
// set pixel by pixel and the table rebuilt once at the end; rows count upward
// from the bottom row, as in the raster. A page object owns its raster, as the
// worker's pages do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kit/qLTImage.h"
#include "kit/qLTImageTile.h"
#include "page/qLTPage.h"
#include "pagegen.h"
#include "platform/qLTPlatformImage.h"

namespace qvttest {

// ---------------------------------------------------------------- page images

// A page image owning a copy of the pixels (top row first).
qLTPageImagePtr makePageImage(int width, int height, int channels,
                              const std::vector<uint8_t>& pixels);

// The rendered page encoded as a book's page file (encodePage's JPEG quality)
// and decoded by the decoder for that encoding; null when it does not decode.
qLTPageImagePtr decodeRendered(const pagegen::Page& page, pagegen::Encoding encoding);

// ---------------------------------------------------------------- rasters

// Pixel (x, y) = f(x, y); the spare column x = W and rows H, H+1 are 1.0.
template <class F> std::unique_ptr<qLT::qLTImage> makeRaster(int w, int h, F f) {
    auto img = std::make_unique<qLT::qLTImage>(w, h);
    for (int y = 0; y < h + 2; ++y)
        for (int x = 0; x <= w; ++x)
            img->pixels[static_cast<std::size_t>(y) * img->stride + x] =
                (x < w && y < h) ? f(x, y) : 1.0f;
    img->calc();
    img->marginWhiteRatio = 1.0;
    return img;
}

// Every pixel 0.0.
std::unique_ptr<qLT::qLTImage> paperRaster(int w, int h);

// Rows given top row first; '#' is ink 1.0, '+' is 0.5, '-' is exactly 0.25,
// anything else paper. All rows must have the same length.
std::unique_ptr<qLT::qLTImage> rasterFromArt(const std::vector<std::string>& rows);

// Sets columns x .. x+w-1 and rows y .. y+h-1 to v (the box must lie in the raster).
inline void fillBox(qLT::qLTImage& img, int x, int y, int w, int h, float v) {
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c)
            img.pixels[r * img.stride + c] = v;
}

inline void pixelAt(qLT::qLTImage& img, int x, int y, float v) {
    img.pixels[y * img.stride + x] = v;
}

// Sets columns x .. x+w-1 and rows y .. y+h-1 (clipped) to v, then rebuilds the table.
void paint(qLT::qLTImage& image, int x, int y, int w, int h, float v = 1.0f);

// A box of ink: columns x .. x+w-1, rows y .. y+h-1.
struct InkBox {
    int x, y, w, h;
    float ink = 1.0f;
};

// A w x h raster of paper with the boxes inked in order (a later box overwrites).
std::unique_ptr<qLT::qLTImage> inkedRaster(int w, int h, const std::vector<InkBox>& boxes);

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

// ---------------------------------------------------------------- boxes

struct Box {
    int x, y, w, h;
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}

// A cell (qLTChar) or tile (qLTTile) has the box.
template <class R> void expectBox(const R& r, const Box& b) {
    EXPECT_EQ(r.x, b.x);
    EXPECT_EQ(r.y, b.y);
    EXPECT_EQ(r.width, b.w);
    EXPECT_EQ(r.height, b.h);
}

// ---------------------------------------------------------------- page objects

// A page object over a w x h paper raster with the pitch set; the rest as a new
// page has it.
struct PaperPage {
    qLT::qLTPage page;
    PaperPage(int w, int h, double pitch);
    qLT::qLTImage& image() { return *page.image; }
    qLT::qLTTile tile(int x, int y, int w, int h) { return qLT::qLTTile(image(), x, y, w, h); }
};

// A new page object that owns the raster, with the pitch set.
std::unique_ptr<qLT::qLTPage> pageOver(std::unique_ptr<qLT::qLTImage> raster, double pitch);

// ---------------------------------------------------------------- analysed pages

struct BandRows {
    int hi; // crop_bottom_number of the row profile: setImage's first row argument
    int lo; // crop_top_number: its second
};

// The band rows of the page image: the row profile of a raster of the whole
// page over the middle columns W/16 .. 7W/8, cropped at both ends.
BandRows bandRowsOf(const qLTPageImage& image);

// A new page object analysed from the image: setImage gets a raster that keeps
// only the band rows (bandRowsOf) and those rows.
std::unique_ptr<qLT::qLTPage> analysePage(const qLTPageImage& image);

// The page object the worker leaves for the page file, with the book's typical
// size and middle row set as the sampling pass would set them (the middle row
// is 0 again afterwards).
std::unique_ptr<qLT::qLTPage> workerPage(const std::string& path, int typicalWidth,
                                         int typicalHeight, int middle = 0);

} // namespace qvttest
