// synthraster.h: small hand-painted rasters for the layout tests.
//
//   newRaster   a W x H raster of paper (every pixel 0, table built)
//   paint       sets the pixels of a box (clipped to the raster) and rebuilds the table
//   Box, expectBox   a cell's box compared field by field
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qvttest {

// A new raster of paper, for a page object or a test to own.
std::unique_ptr<qLT::qLTImage> newRaster(int width, int height);

// Sets columns x .. x+w-1 and rows y .. y+h-1 (clipped) to v, then rebuilds the table.
void paint(qLT::qLTImage& image, int x, int y, int w, int h, float v = 1.0f);

struct Box {
    int x, y, w, h;
};

inline void expectBox(const qLT::qLTChar& c, const Box& b) {
    EXPECT_EQ(c.x, b.x);
    EXPECT_EQ(c.y, b.y);
    EXPECT_EQ(c.width, b.w);
    EXPECT_EQ(c.height, b.h);
}

} // namespace qvttest
