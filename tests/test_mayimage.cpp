// Illustration-page test: the seven tests in order and their boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "page/qLTPage.h"
#include "pagefixture.h"

using qLT::kindCrlf;
using qLT::kindGlyph;
using qLT::kindSpace;
using qLT::qLTChar;
using qLT::qLTPage;
using qLT::qLTTile;

namespace {

// A page on a blank W x H raster with bright margins and pitch 20.
std::unique_ptr<qLTPage> blankPage(int w, int h) {
    return qvttest::pageOver(qvttest::paperRaster(w, h), 20.0);
}

void addCells(qLTPage& page, int n, int kind, int y, int height) {
    for (int i = 0; i < n; ++i)
        page.chars.push_back(qLTChar(100, y, 20, height, kind));
}

void addTiles(qLTPage& page, int n) {
    // 1 x 1 regions far apart: they add no real area.
    for (int i = 0; i < n; ++i)
        page.pictureTiles.push_back(qLTTile(*page.image, 10 + 20 * i, 10, 1, 1));
}

} // namespace

TEST(MayImage, CountingTestBoundaries) {
    struct Case {
        const char* what;
        double margin;
        double pitch;
        int glyphs;
        int tallBlanks;
        int furigana;
        int pictures;
        bool want;
    } cases[] = {
        {"clean text page", 1.0, 20, 30, 0, 0, 0, false},
        {"margin ratio 0.89", 0.89, 20, 30, 0, 0, 0, true},
        {"margin ratio 0.9 goes on", 0.9, 20, 30, 0, 0, 0, false},
        {"margin ratio not a number goes on", std::nan(""), 20, 30, 0, 0, 0, false},
        {"pitch 101 on W 1600", 1.0, 101, 30, 0, 0, 0, true},
        {"pitch 100 on W 1600", 1.0, 100, 30, 0, 0, 0, false},
        {"G 30, B 21", 1.0, 20, 30, 21, 0, 0, true},
        {"G 30, B 20", 1.0, 20, 30, 20, 0, 0, false},
        {"G 0, B 10", 1.0, 20, 0, 10, 0, 0, false},
        {"G 0, B 11", 1.0, 20, 0, 11, 0, 0, true},
        {"G 5, 21 furigana", 1.0, 20, 5, 0, 21, 0, true},
        {"G 5, 20 furigana", 1.0, 20, 5, 0, 20, 0, false},
        {"G 5, 16 picture regions", 1.0, 20, 5, 0, 0, 16, true},
        {"G 5, 15 picture regions", 1.0, 20, 5, 0, 0, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = blankPage(1600, 400);
        page->image->marginWhiteRatio = c.margin;
        page->charPitch = c.pitch;
        addCells(*page, c.glyphs, kindGlyph, 50, 20);
        // Tall blanks: height above (int)(0.75 p) = 15 for p = 20.
        addCells(*page, c.tallBlanks, kindSpace, 50, 16);
        page->furigana.assign(static_cast<std::size_t>(c.furigana), {10, 10, 5, 5, -1});
        addTiles(*page, c.pictures);
        EXPECT_EQ(page->mayImage(), c.want) << c.what;
    }
}

TEST(MayImage, TallBlankNeedsHeightAboveThreeQuartersPitchAndNonZeroY) {
    // p = 20: (int)(0.75 p) = 15. Blanks of height 15, or at y = 0, are not tall.
    for (int variant = 0; variant < 3; ++variant) {
        auto page = blankPage(1600, 400);
        const int y = variant == 1 ? 0 : 50;
        const int height = variant == 2 ? 15 : 16;
        SCOPED_TRACE(testing::Message() << "blanks of height " << height << " at y " << y);
        addCells(*page, 11, kindSpace, y, height);
        EXPECT_EQ(page->mayImage(), variant == 0) << variant;
    }
    // p = 21.5: 3.0 * 21.5 * 0.25 = 16.125, truncated to 16.
    auto page = blankPage(1600, 400);
    page->charPitch = 21.5;
    addCells(*page, 11, kindSpace, 50, 16);
    EXPECT_FALSE(page->mayImage());
}

TEST(MayImage, MergedPictureArea) {
    struct Region {
        int x, y, w, h;
    };
    struct Case {
        const char* what;
        std::vector<Region> regions;
        bool want; // 40 x 35 raster: true when the merged area passes 350
    } cases[] = {
        {"corner-touching regions merge into 20 x 20", {{0, 0, 10, 10}, {10, 10, 10, 10}}, true},
        {"regions one column apart stay two", {{0, 0, 10, 10}, {11, 11, 10, 10}}, false},
        {"union grows after the second was compared: third counts twice",
         {{0, 0, 10, 10}, {20, 0, 10, 10}, {10, 0, 10, 10}},
         true},
        {"same regions, chained in order: one union of 300",
         {{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = blankPage(40, 35);
        page->charPitch = 0.0;
        for (const Region& r : c.regions)
            page->pictureTiles.push_back(qLTTile(*page->image, r.x, r.y, r.w, r.h));
        EXPECT_EQ(page->mayImage(), c.want) << c.what;
    }
}

TEST(MayImage, LabelTestRunsOnlyAboveOneSixtyFourthOfThePage) {
    // W x H = 1,000,000. A = 250,000 is not above a quarter but above 15,625,
    // so the raster gets labelled; A = 15,625 exactly leaves it unlabelled.
    for (int side : {500, 125}) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        auto page = blankPage(1000, 1000);
        qvttest::fillBox(*page->image, 600, 600, 5, 5, 1.0f);
        page->image->calc();
        page->pictureTiles.push_back(qLTTile(*page->image, 0, 0, side, side));
        EXPECT_FALSE(page->mayImage()) << side;
        EXPECT_EQ(page->image->labels.size(), side == 500 ? 1u : 0u) << side;
    }
}

TEST(MayImage, WideComponentMasksColumnsUnderCells) {
    // Raster 1600 wide (W/16 = 100), a picture region of 2,000 pixels (above
    // W x H / 64 = 1,600, below a quarter) so the label test runs.
    struct Case {
        const char* what;
        int minX, maxX; // the component's columns
        int cellX, cellWidth, cellKind;
        bool want;
    } cases[] = {
        {"x = 300 is not marked, x + width = 320 is not", 100, 300, 300, 20, kindGlyph, false},
        {"x = 280 is marked", 100, 300, 280, 20, kindGlyph, true},
        {"right edge on column 299 is marked", 100, 300, 279, 20, kindGlyph, true},
        {"left edge on column 100 is marked", 100, 300, 100, 500, kindGlyph, true},
        {"right edge on column 99 is not", 100, 300, 79, 20, kindGlyph, false},
        {"a line-end cell counts too", 100, 300, 150, 20, kindCrlf, true},
        {"component exactly W/16 wide marks nothing", 100, 200, 150, 20, kindGlyph, false},
        {"edges outside the raster count as unmarked", 0, 1598, -5, 1700, kindGlyph, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = blankPage(1600, 64);
        qvttest::fillBox(*page->image, c.minX, 10, c.maxX - c.minX + 1, 3, 1.0f);
        page->image->calc();
        page->pictureTiles.push_back(qLTTile(*page->image, 1000, 30, 100, 20));
        page->chars.push_back(qLTChar(c.cellX, 40, c.cellWidth, 20, c.cellKind));
        EXPECT_EQ(page->mayImage(), c.want) << c.what;
        ASSERT_EQ(page->image->labels.size(), 1u) << c.what;
        EXPECT_EQ(page->image->labels[0].minX, c.minX);
        EXPECT_EQ(page->image->labels[0].maxX, c.maxX);
    }
}

TEST(MayImage, LargePictureAreaAndEmptyPage) {
    // Above a quarter of the page: true before any labelling.
    auto page = blankPage(100, 100);
    page->charPitch = 0.0;
    page->pictureTiles.push_back(qLTTile(*page->image, 0, 0, 50, 51));
    EXPECT_TRUE(page->mayImage());
    EXPECT_TRUE(page->image->labels.empty());

    // An empty page answers true only by its margins or its pitch.
    auto empty = blankPage(100, 100);
    empty->charPitch = 0.0;
    EXPECT_FALSE(empty->mayImage());
    empty->image->marginWhiteRatio = 0.5;
    EXPECT_TRUE(empty->mayImage());
}
