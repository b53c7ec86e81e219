// Line cutting: cut lists and low-end marks of the lines, the four-to-three
// re-cut, lines whose cut rows are inked becoming pictures, and the picture
// regions of the left margin and between lines.
#include <gtest/gtest.h>

#include <vector>

#include "page/qLTPage.h"
#include "page/qLTPageSetImage.h"
#include "pagefixture.h"

using qLT::qLTPage;
using qLT::qLTTile;
using qvttest::paint;

namespace {

// A 400 x 600 page with pitch 40 and the text band 60 .. 540.
struct TestPage : qvttest::PaperPage {
    TestPage() : PaperPage(400, 600, 40.0) {
        page.textBottom = 60;
        page.textTop = 540;
    }
};

using qvttest::expectBox;

// A line of solid glyph ink in columns x+5 .. x+34, rows y .. y+h-1, with the
// given tile-relative rows left blank.
void paintGlyphLine(qLT::qLTImage& im, int x, int y, int h, const std::vector<int>& blankRows) {
    paint(im, x + 5, y, 30, h);
    for (int r : blankRows)
        paint(im, x + 5, y + r, 30, 1, 0.0f);
}

// A right-side mark in the low cell of the line at (x, y): ink in the right half,
// rows y+2 .. y+9, a blank row at y+13 above it.
void paintRightMark(qLT::qLTImage& im, int x, int y) {
    paint(im, x + 22, y + 2, 11, 8);
}

// A flat mark: a bar along the bottom of the low cell with a taller end on its
// left, so that the bar's right three quarters are much flatter than the whole.
void paintFlatMark(qLT::qLTImage& im, int x, int y) {
    paint(im, x + 5, y + 3, 26, 3);
    paint(im, x + 5, y + 3, 4, 10);
}

} // namespace

TEST(ChopLines, LowEndMarkSetsTheStartRow) {
    struct Case {
        const char* what;
        void (*mark)(qLT::qLTImage&, int, int);
        double firstCut;
        int rightMark;
        int firstCutRow; // the blank row the walk finds nearest its start
    } cases[] = {
        {"no mark: one pitch", nullptr, 40.0, 0, 40},
        {"right-side mark: the row above its gap row", paintRightMark, 14.0, 1, 14},
        {"flat mark: its height plus 2", paintFlatMark, 11.0, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPage tp;
        if (c.mark)
            c.mark(tp.image(), 100, 100);
        else
            paintGlyphLine(tp.image(), 100, 100, 40, {});
        std::vector<qLTTile> lines{tp.tile(100, 100, 40, 200)};
        tp.page.chopLines(lines);
        ASSERT_EQ(tp.page.lineCuts.size(), 1u);
        ASSERT_EQ(tp.page.lineFirstCut.size(), 1u);
        ASSERT_EQ(tp.page.lineRightMark.size(), 1u);
        EXPECT_EQ(tp.page.lineFirstCut[0], c.firstCut);
        EXPECT_EQ(tp.page.lineRightMark[0], c.rightMark);
        const std::vector<int>& q = tp.page.lineCuts[0];
        ASSERT_GE(q.size(), 3u);
        EXPECT_EQ(q.front(), 0);
        EXPECT_EQ(q[1], c.firstCutRow);
        EXPECT_EQ(q.back(), 200);
        expectBox(lines[0], {100, 100, 40, 200});
    }
}

TEST(ChopLines, FourCellsOfAboutThreePitchesBecomeThree) {
    // Blank rows steer the walk (which starts at row 40): every later step of
    // 40 rows lands on the nearest blank row.
    struct Case {
        const char* what;
        std::vector<int> blankRows;
        std::vector<int> cuts;
    } cases[] = {
        {"span of 3 pitches", {40, 70, 100, 130, 160}, {0, 40, 80, 120, 160, 200}},
        {"span of 113 rows: thirds truncated", {40, 68, 97, 125, 153}, {0, 40, 77, 115, 153, 200}},
        {"span of exactly 2.8 pitches stays",
         {40, 68, 96, 124, 152},
         {0, 40, 68, 96, 124, 152, 200}},
        {"span of exactly 3.125 pitches stays",
         {40, 71, 102, 133, 165},
         {0, 40, 71, 102, 133, 165, 200}},
        {"span of 4 pitches stays", {40, 80, 120, 160}, {0, 40, 80, 120, 160, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPage tp;
        paintGlyphLine(tp.image(), 100, 100, 200, c.blankRows);
        std::vector<qLTTile> lines{tp.tile(100, 100, 40, 200)};
        tp.page.chopLines(lines);
        ASSERT_EQ(tp.page.lineCuts.size(), 1u);
        EXPECT_EQ(tp.page.lineFirstCut[0], 40.0);
        EXPECT_EQ(tp.page.lineCuts[0], c.cuts);
    }
}

TEST(ChopLines, TileNotStrictlyInsideGetsOneCell) {
    TestPage tp;
    // The tile reaches the raster's top row: no cuts besides 0 and its height.
    std::vector<qLTTile> lines{tp.tile(100, 100, 40, 500), tp.tile(200, 100, 40, 200)};
    tp.page.chopLines(lines);
    ASSERT_EQ(tp.page.lineCuts.size(), 2u);
    EXPECT_EQ(tp.page.lineCuts[0], (std::vector<int>{0, 500}));
    EXPECT_EQ(tp.page.lineCuts[1], (std::vector<int>{0, 40, 80, 120, 160, 200}));
}

TEST(LineCuts, GrowthIsAtMostAnEighthPitchEachWay) {
    TestPage tp;
    paint(tp.image(), 305, 80, 30, 250);
    std::vector<qLTTile> lines{tp.tile(300, 100, 40, 200)};
    qLT::layoutLineCuts(tp.page, lines);
    ASSERT_EQ(lines.size(), 1u);
    expectBox(lines[0], {300, 95, 40, 210});
    ASSERT_EQ(tp.page.lineRects.size(), 1u);
    EXPECT_EQ(tp.page.lineRects[0].y, 95.0f);
    EXPECT_EQ(tp.page.lineRects[0].height, 210.0f);
}

TEST(LineCuts, InkedCutRowsMakeAPicture) {
    // Rows 100 .. 299 shaded at 0.45 over the given columns; the line tile is
    // columns 200 .. 239. Each case's cut list is {0, 40, ..., 200, 201}.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> columns; // first column, count
        bool picture;
    } cases[] = {
        {"dark across the line", {{200, 40}}, true},
        {"first dark pixel in the second quarter", {{215, 25}}, false},
        {"first dark pixel at a quarter", {{210, 30}}, true},
        {"first dark pixel at the half", {{220, 20}}, true},
        {"dark only in the margins beside the line", {{195, 5}, {240, 5}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPage tp;
        for (const auto& col : c.columns)
            paint(tp.image(), col.first, 100, col.second, 200, 0.45f);
        std::vector<qLTTile> lines{tp.tile(200, 100, 40, 200)};
        qLT::layoutLineCuts(tp.page, lines);
        if (c.picture) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(tp.page.lineRects.empty());
            EXPECT_TRUE(tp.page.lineCuts.empty());
            ASSERT_EQ(tp.page.pictureTiles.size(), 1u);
            // The line tile as grown: one row down onto the shade.
            expectBox(tp.page.pictureTiles[0], {200, 99, 40, 201});
        } else {
            ASSERT_EQ(lines.size(), 1u);
            ASSERT_EQ(tp.page.lineRects.size(), 1u);
            EXPECT_EQ(tp.page.lineCuts[0].size(), 7u);
            EXPECT_TRUE(tp.page.pictureTiles.empty());
        }
    }
}

TEST(LineCuts, ShortAndPeriodicLinesStayText) {
    // Rows of period 40: 20 rows at 0.45, then 20 at 0.35 (where the walk cuts).
    struct Case {
        const char* what;
        int height;
        bool picture;
    } cases[] = {
        {"a line taller than 4 pitches with the pitch as its period", 240, false},
        {"the same ink only 4 pitches tall", 159, true},
        {"one interior cut", 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPage tp;
        for (int r = 0; r < c.height; ++r)
            paint(tp.image(), 200, 100 + r, 40, 1, r % 40 < 20 ? 0.45f : 0.35f);
        std::vector<qLTTile> lines{tp.tile(200, 100, 40, c.height)};
        qLT::layoutLineCuts(tp.page, lines);
        EXPECT_EQ(lines.empty(), c.picture);
        EXPECT_EQ(tp.page.pictureTiles.size(), c.picture ? 1u : 0u);
    }
}

TEST(LineCuts, DroppedLineTakesItsMarksAlong) {
    TestPage tp;
    paint(tp.image(), 100, 100, 40, 200, 0.45f); // a picture
    paintRightMark(tp.image(), 200, 100);
    std::vector<qLTTile> lines{tp.tile(100, 100, 40, 200), tp.tile(200, 100, 40, 200),
                               tp.tile(300, 100, 40, 200)};
    qLT::layoutLineCuts(tp.page, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x, 200);
    EXPECT_EQ(lines[1].x, 300);
    EXPECT_EQ(tp.page.lineRightMark, (std::vector<int>{1, 0}));
    EXPECT_EQ(tp.page.lineFirstCut, (std::vector<double>{14.0, 40.0}));
    ASSERT_EQ(tp.page.lineCuts.size(), 2u);
    EXPECT_EQ(tp.page.lineCuts[0][1], 14);
    ASSERT_EQ(tp.page.lineRects.size(), 2u);
    EXPECT_EQ(tp.page.lineRects[0].x, 200.0f);
    EXPECT_EQ(tp.page.lineRects[1].x, 300.0f);
    // The picture line first, then the margin tile, which finds its ink left of
    // the leftmost remaining line.
    ASSERT_EQ(tp.page.pictureTiles.size(), 2u);
    expectBox(tp.page.pictureTiles[0], {100, 99, 40, 201});
    expectBox(tp.page.pictureTiles[1], {100, 100, 39, 199});
}

TEST(LineCuts, MarginTileEndsOnePitchBelowTheBandTop) {
    // The margin tile covers columns 25 .. 194 and rows 100 .. 499 on this page;
    // its ink must exceed a third of a pitch both ways.
    struct Case {
        const char* what;
        int x, y, w, h;
        bool found;
    } cases[] = {
        {"a large blot", 50, 300, 100, 100, true},
        {"15 x 15: crops to 14 x 14", 100, 300, 15, 15, true},
        {"14 x 14: crops to 13 x 13", 100, 300, 14, 14, false},
        {"above the tile's top", 100, 505, 60, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPage tp;
        paint(tp.image(), c.x, c.y, c.w, c.h);
        std::vector<qLTTile> lines{tp.tile(200, 100, 40, 200)};
        qLT::layoutLineCuts(tp.page, lines);
        ASSERT_EQ(lines.size(), 1u);
        if (!c.found) {
            EXPECT_TRUE(tp.page.pictureTiles.empty());
            continue;
        }
        ASSERT_EQ(tp.page.pictureTiles.size(), 1u);
        expectBox(tp.page.pictureTiles[0], {c.x, c.y, c.w - 1, c.h - 1});
    }
}

TEST(LineCuts, RegionBetweenLines) {
    struct Case {
        const char* what;
        int blotX, blotW;
        float ink;
        int leftLine;
        bool found;
        int width;
    } cases[] = {
        {"a shaded blot", 200, 50, 0.3f, 100, true, 59},
        {"ink not above 0.25", 200, 50, 0.25f, 100, false, 0},
        {"blot 11 columns: 10 wide after the crop", 200, 11, 0.3f, 100, false, 0},
        {"blot 12 columns", 200, 12, 0.3f, 100, true, 21},
        {"lines 2.5 pitches apart: no columns", 200, 50, 0.3f, 200, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPage tp;
        paint(tp.image(), c.blotX, 300, c.blotW, 100, c.ink);
        std::vector<qLTTile> lines{tp.tile(c.leftLine, 100, 40, 200), tp.tile(300, 100, 40, 200)};
        qLT::layoutLineCuts(tp.page, lines);
        ASSERT_EQ(lines.size(), 2u);
        if (!c.found) {
            EXPECT_TRUE(tp.page.pictureTiles.empty());
            continue;
        }
        ASSERT_EQ(tp.page.pictureTiles.size(), 1u);
        expectBox(tp.page.pictureTiles[0], {195, 295, c.width, 109});
    }
}
