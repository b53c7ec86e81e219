// Tile cutting and the lowest-cell check: findGap, chop, chop2, the tile's
// period and getCharacterAt on small rendered marks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kit/qLTImageTile.h"
#include "kit/qLTRecog.h"
#include "pagefixture.h"

using qLT::qLTImage;
using qLT::qLTTile;
using qvttest::fillBox;
using qvttest::inkedRaster;
using qvttest::paperRaster;

namespace {

// A W x H raster whose rows y0 .. y0+rows-1 hold v(r) (r counted from y0) over
// the columns x0 .. x0+w-1.
std::unique_ptr<qLTImage> rowsRaster(int W, int H, int x0, int y0, int w, int rows,
                                     const std::function<float(int)>& v) {
    auto img = paperRaster(W, H);
    for (int r = 0; r < rows; ++r)
        fillBox(*img, x0, y0 + r, w, 1, v(r));
    img->calc();
    return img;
}

// Tile (2, 2, 6, rows) whose pixel rows hold the given maxima.
std::unique_ptr<qLTImage> maximaRaster(const std::vector<float>& rows) {
    return rowsRaster(20, 60, 2, 2, 6, static_cast<int>(rows.size()),
                      [&](int r) { return rows[static_cast<std::size_t>(r)]; });
}

// Tile (2, 2, 8, 41) whose row means are 1.0 on the inked rows, v elsewhere:
// the ink fills the sum range, columns 3 .. 10.
std::unique_ptr<qLTImage> meansRaster(const std::function<float(int)>& v) {
    return rowsRaster(20, 60, 3, 2, 8, 41, v);
}

using qvttest::Box;
using qvttest::InkBox;

// A small blob in the lower right of the 32 x 32 cell at (20, y), a blank row
// above it (cell row 10), and glyph ink higher up in the cell.
std::vector<InkBox> rightMark(int y) {
    return {{40, y + 2, 8, 8}, {24, y + 20, 21, 12}};
}

} // namespace

TEST(Recog, FindGapTriesRowsOutwardFromTheStart) {
    struct Case {
        std::vector<float> rows; // row maxima of tile rows 0 ..
        int c, rad, row;
        float m;
    } cases[] = {
        {{0.9f, 0.9f, 0.3f, 0.8f, 0.3f, 0.9f}, 3, 2, 2, 0.3f},     // c-1 beats c+1
        {{0.9f, 0.9f, 0.3f, 0.3f, 0.3f, 0.9f}, 3, 2, 3, 0.3f},     // c itself first
        {{0.0f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, 2, 5, 2, 0.9f},     // row 0 is never tried
        {{0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.0f}, 2, 5, 5, 0.0f},     // row height-1 is
        {{0.9f, 0.9f, 0.9f, 0.9f, 0.2f, 0.1f}, 2, 1, 2, 0.9f},     // only c-rad .. c+rad
        {{0.9f, 0.9f, 0.6f, 0.9f, 0.9f, 0.9f}, 9, 3, 9, 99999.0f}, // no row in range
        {{0.5f}, 1, 3, 1, 99999.0f},                               // height 1
        {{0.9f, 0.9f, 0.0f, 0.9f}, 2, -1, 2, 99999.0f},            // negative radius
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxima " << testing::PrintToString(c.rows) << ", c "
                                        << c.c << ", radius " << c.rad);
        auto img = maximaRaster(c.rows);
        const qLTTile t(*img, 2, 2, 6, static_cast<int>(c.rows.size()));
        int row = -7;
        float m = -7.0f;
        t.findGap(c.c, c.rad, row, m);
        EXPECT_EQ(row, c.row) << c.c;
        EXPECT_EQ(m, c.m) << c.c;
    }
}

TEST(Recog, FindGapUsesRowMaxima) {
    // Tile row 2: one pixel of 0.7; tile row 3: six of 0.4 (more ink, lower maximum).
    auto img = paperRaster(20, 20);
    fillBox(*img, 2, 2, 6, 6, 0.9f);
    fillBox(*img, 2, 4, 6, 1, 0.0f);
    fillBox(*img, 4, 4, 1, 1, 0.7f);
    fillBox(*img, 2, 5, 6, 1, 0.4f);
    img->calc();
    const qLTTile t(*img, 2, 2, 6, 6);
    int row = 0;
    float m = 0.0f;
    t.findGap(2, 1, row, m);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(m, 0.4f);
}

TEST(Recog, OperationsNeedTheTileStrictlyInside) {
    auto img = paperRaster(20, 30);
    img->calc();
    const Box outside[] = {{-1, 2, 6, 10}, {2, -1, 6, 10}, {14, 2, 6, 10}, {2, 20, 6, 10}};
    for (const Box& b : outside) {
        SCOPED_TRACE(testing::Message()
                     << "tile " << b.x << ", " << b.y << ", " << b.w << " x " << b.h);
        const qLTTile t(*img, b.x, b.y, b.w, b.h);
        int row = -7;
        float m = -7.0f;
        t.findGap(5, 2, row, m);
        EXPECT_EQ(row, -7);
        EXPECT_EQ(m, -7.0f);
        std::vector<int> cuts{42};
        t.chop(cuts, 0.5, 0.0);
        EXPECT_EQ(cuts, std::vector<int>{42});
        EXPECT_EQ(t.chop2(cuts, 1, 4.0), 0.0f);
        EXPECT_EQ(cuts, std::vector<int>{42});
        EXPECT_EQ(t.calc_wavelength(), 0.0);
    }
    // Just inside: x + width = W - 1, y + height = H - 1.
    const qLTTile t(*img, 0, 0, 19, 29);
    std::vector<int> cuts{42};
    t.chop2(cuts, 1, 4.0);
    EXPECT_EQ(cuts, (std::vector<int>{1, 5, 9, 13, 17, 21, 25}));
}

TEST(Recog, ChopCutsAtBlankStretches) {
    auto inkedIn = [](std::vector<std::pair<int, int>> ranges, float other) {
        return [ranges, other](int r) {
            for (const auto& range : ranges)
                if (r >= range.first && r <= range.second)
                    return 1.0f;
            return other;
        };
    };
    struct Case {
        std::function<float(int)> rows;
        double s;
        std::vector<int> cuts;
    } cases[] = {
        // At row 10 the cut becomes 11 (row 11 is blank too), replaced by
        // (15 + 11) / 2 = 13 at row 15; at row 30 it becomes 31, then (34 + 31) / 2.
        {inkedIn({{0, 9}, {15, 29}, {34, 40}}, 0.0f), 0.0, {13, 32}},
        // After a midpoint the scan skips to (int)(row + 0.5 s) + 1: blank row 15
        // lies in the skip after row 12.
        {inkedIn({{0, 9}, {12, 14}, {16, 20}, {23, 40}}, 0.0f), 8.0, {11, 22}},
        // A stretch reaching the end keeps its second row; one starting at
        // height-2 keeps its first; one before the first ink gives no cut.
        {inkedIn({{0, 9}}, 0.0f), 0.0, {11}},
        {inkedIn({{0, 38}}, 0.0f), 0.0, {39}},
        {inkedIn({{5, 40}}, 0.0f), 0.0, {}},
        // A row mean equal to t is inked: rows 10 .. 12 at exactly 0.5 move
        // the blank stretch to rows 13 .. 14.
        {inkedIn({{0, 9}, {15, 40}}, 0.0f), 0.0, {13}},
        {[](int r) { return r <= 9 || r >= 15 ? 1.0f : (r <= 12 ? 0.5f : 0.0f); }, 0.0, {14}},
        // Start row beyond the height, or equal to it: no cuts.
        {inkedIn({{0, 9}, {15, 29}, {34, 40}}, 0.0f), 42.0, {}},
        {inkedIn({{0, 9}, {15, 29}, {34, 40}}, 0.0f), 41.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << &c - cases << ": start " << c.s);
        auto img = meansRaster(c.rows);
        const qLTTile t(*img, 2, 2, 8, 41);
        std::vector<int> cuts{99};
        t.chop(cuts, 0.5, c.s);
        EXPECT_EQ(cuts, c.cuts) << c.s;
    }
    auto img = meansRaster(inkedIn({{0, 9}, {15, 40}}, 0.0f));
    std::vector<int> cuts{99};
    qLTTile(*img, 2, 2, 0, 41).chop(cuts, 0.5, 0.0);
    EXPECT_TRUE(cuts.empty()); // width 0
}

TEST(Recog, Chop2WalksAtThePitch) {
    // Blank tile: every gap row has maximum 0, so the fraction is carried:
    // pos runs 10, 22.4, 34.8, 47.2, 59.6.
    auto blank = maximaRaster(std::vector<float>(50, 0.0f));
    std::vector<int> cuts{99};
    EXPECT_EQ(qLTTile(*blank, 2, 2, 6, 50).chop2(cuts, 10, 12.4), 0.0f);
    EXPECT_EQ(cuts, (std::vector<int>{10, 22, 35, 47}));

    // Gap rows 10 and 34, 35 blank, row 22 at v, every other row 0.9. Carrying
    // the fraction at row 22 makes pos 34.8 (cut 35); resetting it makes 34.4
    // (cut 34). 0.0125f is 0.0125000002, above the double 0.0125: it resets;
    // only the float just below carries.
    const float below = std::nextafter(0.0125f, 0.0f);
    struct Case {
        float v;
        std::vector<int> cuts;
    } cases[] = {
        {below, {10, 22, 35}},
        {0.0125f, {10, 22, 34}},
        {0.0126f, {10, 22, 34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row 22 at " << c.v);
        std::vector<float> rows(40, 0.9f);
        rows[10] = rows[34] = rows[35] = 0.0f;
        rows[22] = c.v;
        auto img = maximaRaster(rows);
        const float mean = qLTTile(*img, 2, 2, 6, 40).chop2(cuts, 10, 12.4);
        EXPECT_EQ(cuts, c.cuts) << c.v;
        EXPECT_EQ(mean, ((0.0f + c.v) + 0.0f) / 3.0f) << c.v;
    }
}

TEST(Recog, Chop2AdvancesHalfAPitchPlusHalfTheFraction) {
    // Row 22 at 0.5 is no gap: from pos 22.3 the walk moves by 6.15 + 0.15 to
    // 28.6 (c = 29; without the half fraction it would be 28.45, c = 28), cuts
    // at 29 and carries the fraction -0.4 to pos 40.9, cutting at 41 of the
    // blank rows 41 and 42.
    std::vector<float> rows(50, 0.9f);
    rows[10] = rows[29] = rows[41] = rows[42] = 0.0f;
    rows[22] = 0.5f;
    auto img = maximaRaster(rows);
    std::vector<int> cuts;
    EXPECT_EQ(qLTTile(*img, 2, 2, 6, 50).chop2(cuts, 10, 12.3), 0.0f);
    EXPECT_EQ(cuts, (std::vector<int>{10, 29, 41}));
}

TEST(Recog, TilePeriodOfRowSums) {
    // Ten inked rows, ten blank ones over the tile's sum range: period 20,
    // searched over 6 .. 24 with the tile width 16 as the hint.
    auto img =
        rowsRaster(30, 260, 3, 2, 16, 250, [](int r) { return (r / 10) % 2 == 0 ? 1.0f : 0.0f; });
    EXPECT_EQ(qLTTile(*img, 2, 2, 16, 250).calc_wavelength(), 20.0);
    // Width 4: the periods searched are 1 .. 6, and 4 folds most unevenly.
    EXPECT_EQ(qLTTile(*img, 2, 2, 4, 250).calc_wavelength(), 4.0);
    EXPECT_EQ(qLTTile(*img, 2, 2, 16, 258).calc_wavelength(), 0.0); // top row reached
    EXPECT_EQ(qLTTile(*img, 2, 2, 16, 0).calc_wavelength(), 0.0);
}

TEST(Recog, CharacterAtRightSideMark) {
    // The blob lies in cell rows 2 .. 9 at columns x + 20 .. x + 27; cell row
    // 10, the first row tried, is blank: the next cell starts at y + 11.
    auto img = inkedRaster(100, 100, rightMark(20));
    int next = -1;
    EXPECT_EQ(qLT::getCharacterAt(*img, 20, 20, 32, next), 4);
    EXPECT_EQ(next, 31);

    // At y = 0 a right-side mark is still found.
    auto low = inkedRaster(100, 100, rightMark(0));
    next = -1;
    EXPECT_EQ(qLT::getCharacterAt(*low, 20, 0, 32, next), 4);
    EXPECT_EQ(next, 11);

    // The cell must stay below the top row, and lie strictly inside.
    struct Size {
        int W, H, result;
    } sizes[] = {{100, 52, 0}, {100, 53, 4}, {52, 100, 0}, {53, 100, 4}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.W << " x " << s.H);
        auto r = inkedRaster(s.W, s.H, rightMark(20));
        next = -1;
        EXPECT_EQ(qLT::getCharacterAt(*r, 20, 20, 32, next), s.result) << s.W << "x" << s.H;
        EXPECT_EQ(next, s.result == 4 ? 31 : -1);
    }
    next = -1;
    EXPECT_EQ(qLT::getCharacterAt(*img, 20, -1, 32, next), 0);
    EXPECT_EQ(next, -1);
}

TEST(Recog, CharacterAtGapRowLimits) {
    // w = 24: rows 4 .. 12 are tried; the gap row must lie strictly between
    // w/8 = 3 and w/2 = 12, with a maximum below 0.125 (single precision).
    struct Case {
        int blobTop;  // last inked row of the blob, the gap row just above
        float gapInk; // ink of the gap row and the rows above it
        int result, next;
    } cases[] = {
        {31, 0.0f, 0, -1}, // gap row 12 = w/2
        {30, 0.0f, 4, 32}, // gap row 11
        {30, 0.125f, 0, -1},
        {30, std::nextafter(0.125f, 0.0f), 4, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blob top " << c.blobTop << ", gap ink " << c.gapInk);
        auto img = paperRaster(100, 100);
        fillBox(*img, 34, 22, 8, c.blobTop - 21, 1.0f);
        fillBox(*img, 34, c.blobTop + 1, 8, 43 - c.blobTop, c.gapInk);
        img->calc();
        int next = -1;
        EXPECT_EQ(qLT::getCharacterAt(*img, 20, 20, 24, next), c.result) << c.blobTop;
        EXPECT_EQ(next, c.next) << c.blobTop;
    }
}

TEST(Recog, CharacterAtFlatMarkAndFullGlyph) {
    // An L low in the cell: a bar of 20 x 3 with a 3 x 12 stroke up from its
    // left end. Its box is 19 x 11; without its left quarter it is 13 x 2.
    auto img = inkedRaster(100, 100, {{26, 22, 20, 3}, {26, 22, 3, 12}});
    int next = -1;
    EXPECT_EQ(qLT::getCharacterAt(*img, 20, 20, 32, next), 2);
    EXPECT_EQ(next, 33);

    // The same mark at y = 0 is never a flat mark.
    auto low = inkedRaster(100, 100, {{26, 2, 20, 3}, {26, 2, 3, 12}});
    next = -1;
    EXPECT_EQ(qLT::getCharacterAt(*low, 20, 0, 32, next), 0);
    EXPECT_EQ(next, -1);

    // A bar alone stays as flat once narrowed; a full glyph grows too high.
    auto bar = inkedRaster(100, 100, {{26, 22, 20, 5}});
    auto glyph = inkedRaster(100, 100,
                             {{22, 22, 28, 2},
                              {22, 48, 28, 2},
                              {22, 22, 2, 28},
                              {48, 22, 2, 28},
                              {35, 22, 2, 28},
                              {22, 35, 28, 2}});
    for (const qLTImage* i : {bar.get(), glyph.get()}) {
        SCOPED_TRACE(i == bar.get() ? "bar" : "glyph");
        next = -1;
        EXPECT_EQ(qLT::getCharacterAt(*i, 20, 20, 32, next), 0);
        EXPECT_EQ(next, -1);
    }
}
