// Tile clamping, cropping and growing: fit, the crops, the extends and the
// furigana edge correction, with the line each scan tests first and where it
// stops.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/qLTImageTile.h"
#include "pagefixture.h"

using qLT::qLTImage;
using qLT::qLTTile;
using qvttest::Box;
using qvttest::expectBox;
using qvttest::fillBox;
using qvttest::paperRaster;
using qvttest::pixelAt;

namespace {

// A 40 x 40 raster with the given boxes of ink.
std::unique_ptr<qLTImage> inked(std::initializer_list<Box> boxes, float v = 1.0f) {
    std::vector<qvttest::InkBox> ink;
    for (const Box& b : boxes)
        ink.push_back({b.x, b.y, b.w, b.h, v});
    return qvttest::inkedRaster(40, 40, ink);
}

// One row of an extend table: the ink, the tile, the step limit and the result
// of each of the two operations compared.
struct ExtendCase {
    std::initializer_list<Box> ink;
    Box tile;
    int n;
    Box first, second;
};

template <std::size_t N, class F1, class F2>
void checkExtends(const ExtendCase (&cases)[N], F1 first, F2 second) {
    for (const ExtendCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "row " << &c - cases << ": tile " << c.tile << ", limit " << c.n);
        auto img = inked(c.ink);
        qLTTile a(*img, c.tile.x, c.tile.y, c.tile.w, c.tile.h);
        qLTTile b = a;
        first(a, c.n);
        second(b, c.n);
        expectBox(a, c.first);
        expectBox(b, c.second);
    }
}

} // namespace

TEST(Tile, FitClampsIntoTheRaster) {
    auto img = paperRaster(100, 100);
    struct Case {
        Box in, out;
    } cases[] = {
        {{-5, -5, 10, 10}, {1, 1, 4, 4}},
        {{150, 10, 20, 20}, {99, 10, 0, 20}}, // wholly right
        {{10, 10, 200, 200}, {10, 10, 89, 89}},
        {{-30, 10, 5, 5}, {1, 10, 0, 5}}, // wholly left
        {{10, -30, 5, 5}, {10, 1, 5, 0}}, // wholly below
        {{0, 0, 1, 1}, {1, 1, 0, 0}},
        {{5, 5, -3, 10}, {5, 5, 0, 10}},
        {{1, 1, 98, 98}, {1, 1, 98, 98}}, // already inside: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.in);
        qLTTile t(*img, c.in.x, c.in.y, c.in.w, c.in.h);
        t.fit();
        expectBox(t, c.out);
    }
}

TEST(Tile, CropOntoInkedLines) {
    struct Case {
        std::initializer_list<Box> ink;
        Box tile, out;
    } cases[] = {
        {{}, {10, 10, 20, 20}, {30, 30, -1, -1}},              // no ink
        {{{15, 12, 1, 10}}, {10, 10, 20, 20}, {15, 12, 0, 9}}, // one inked column
        {{{12, 14, 6, 8}}, {10, 10, 20, 20}, {12, 14, 5, 7}},
        // Ink in column x0+w0, rows y0+1 .. y0+h0-1: no inked column, though
        // its ink counts in the row sums.
        {{{30, 11, 1, 18}}, {10, 10, 20, 20}, {30, 11, -1, 17}},
        // fit first clamps the tile: column 0 never lies in it.
        {{{0, 0, 1, 40}, {20, 20, 3, 3}}, {-4, -4, 34, 34}, {20, 20, 2, 2}},
        // A blank column between two inked ones is kept.
        {{{12, 12, 1, 5}, {16, 12, 1, 5}}, {10, 10, 20, 20}, {12, 12, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << &c - cases << ": tile " << c.tile);
        auto img = inked(c.ink);
        qLTTile t(*img, c.tile.x, c.tile.y, c.tile.w, c.tile.h);
        t.crop(0.5);
        expectBox(t, c.out);
    }
}

TEST(Tile, CropMeasuresAgainstItsThreshold) {
    // Column 15 holds 0.5 in two rows: its sum 1.0 equals the threshold.
    auto img = inked({{15, 12, 1, 2}}, 0.5f);
    qLTTile t(*img, 10, 10, 20, 20);
    t.crop(1.0);
    expectBox(t, {30, 30, -1, -1});
    t = qLTTile(*img, 10, 10, 20, 20);
    t.crop(0.999);
    expectBox(t, {15, 30, 0, -1}); // the column is inked, each row sums only 0.5
    t = qLTTile(*img, 10, 10, 20, 20);
    t.crop(0.4);
    expectBox(t, {15, 12, 0, 1});
}

TEST(Tile, CropHalvesMeasureOverTheFittedTile) {
    // Column 12 is inked over many rows; row 28 holds faint ink in columns
    // 20 .. 25 that no column sum counts but the row sum over the whole tile does.
    auto img = paperRaster(40, 40);
    fillBox(*img, 12, 12, 1, 14, 1.0f);
    fillBox(*img, 20, 28, 6, 1, 0.2f);
    img->calc();
    qLTTile both(*img, 10, 10, 20, 20);
    both.crop(0.5);
    expectBox(both, {12, 12, 0, 16});

    qLTTile h(*img, 10, 10, 20, 20), v(*img, 10, 10, 20, 20);
    h.crop_horizontal(0.5);
    v.crop_vertical(0.5);
    expectBox(h, {12, 10, 0, 20});
    expectBox(v, {10, 12, 20, 16});

    // One after the other, the rows are summed over the narrowed columns.
    qLTTile seq(*img, 10, 10, 20, 20);
    seq.crop_horizontal(0.5);
    seq.crop_vertical(0.5);
    expectBox(seq, {12, 30, 0, -1});

    qLTTile none(*img, 32, 32, 5, 5);
    none.crop_horizontal(0.5);
    expectBox(none, {37, 32, -1, 5});
    none = qLTTile(*img, 32, 32, 5, 5);
    none.crop_vertical(0.5);
    expectBox(none, {32, 37, 5, -1});
}

TEST(Tile, CropsByMaxima) {
    struct Case {
        std::initializer_list<Box> ink;
        Box tile, h2, v2;
    } cases[] = {
        {{}, {10, 10, 8, 8}, {18, 10, -8, 8}, {10, 18, 8, -1}},
        {{}, {10, 10, 0, 0}, {10, 10, 0, 0}, {10, 10, 0, -1}},
        // Ink in column x0+w0 alone: both edges on it (crop finds nothing there).
        {{{18, 11, 1, 6}}, {10, 10, 8, 8}, {18, 10, 0, 8}, {10, 18, 8, -1}},
        // Ink in column x0 alone.
        {{{10, 11, 1, 6}}, {10, 10, 8, 8}, {10, 10, 0, 8}, {10, 11, 8, 5}},
        {{{12, 13, 3, 2}}, {10, 10, 8, 8}, {12, 10, 2, 8}, {10, 13, 8, 1}},
        // Row y0+h0 is not tested by crop_vertical_2.
        {{{12, 18, 3, 1}}, {10, 10, 8, 8}, {18, 10, -8, 8}, {10, 18, 8, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << &c - cases << ": tile " << c.tile);
        auto img = inked(c.ink);
        qLTTile h2(*img, c.tile.x, c.tile.y, c.tile.w, c.tile.h);
        qLTTile v2 = h2;
        h2.crop_horizontal2(0.5f);
        v2.crop_vertical_2(0.5f);
        expectBox(h2, c.h2);
        expectBox(v2, c.v2);
    }
    // A maximum equal to the threshold is not inked.
    auto img = inked({{12, 12, 2, 2}}, 0.25f);
    qLTTile t(*img, 10, 10, 8, 8);
    t.crop_horizontal2(0.25f);
    expectBox(t, {18, 10, -8, 8});
    t = qLTTile(*img, 10, 10, 8, 8);
    t.crop_vertical_2(0.2499f);
    expectBox(t, {10, 12, 8, 1});
}

TEST(Tile, ExtendVertically) {
    // extend_vertical and extend_vertical_2 agree on full ink.
    const ExtendCase cases[] = {
        // Own bottom row blank: no growth down though row y0-1 is inked.
        {{{10, 9, 5, 1}}, {10, 10, 5, 5}, 10, {10, 10, 5, 5}, {10, 10, 5, 5}},
        // Own bottom row inked, row below blank: grows by that blank row.
        {{{10, 10, 5, 1}}, {10, 10, 5, 5}, 10, {10, 9, 5, 6}, {10, 9, 5, 6}},
        // Up: the row just above is tested first; ending on the first blank row.
        {{{10, 15, 5, 3}}, {10, 10, 5, 5}, 10, {10, 10, 5, 8}, {10, 10, 5, 8}},
        {{{10, 14, 5, 1}}, {10, 10, 5, 5}, 10, {10, 10, 5, 5}, {10, 10, 5, 5}},
        // At most n rows per side, counted again for the second side.
        {{{10, 0, 5, 40}}, {10, 10, 5, 5}, 3, {10, 7, 5, 11}, {10, 7, 5, 11}},
        {{{10, 0, 5, 40}}, {10, 10, 5, 5}, 0, {10, 10, 5, 5}, {10, 10, 5, 5}},
        // Bounds: row 0 and row H-1 never tested.
        {{{10, 0, 5, 39}}, {10, 10, 5, 5}, 100, {10, 0, 5, 39}, {10, 0, 5, 39}},
        // Rows are summed over the fitted columns only.
        {{{20, 0, 5, 40}}, {10, 10, 5, 5}, 100, {10, 10, 5, 5}, {10, 10, 5, 5}},
    };
    checkExtends(
        cases, [](qLTTile& t, int n) { t.extend_vertical(0.5, n); },
        [](qLTTile& t, int n) { t.extend_vertical_2(0.5f, n); });
    // Sums and maxima differ on faint rows: columns 11 .. 14 of 0.2 sum to 0.8.
    auto img = inked({{10, 15, 5, 2}}, 0.2f);
    qLTTile a(*img, 10, 10, 5, 5), b(*img, 10, 10, 5, 5);
    a.extend_vertical(0.5, 10);
    b.extend_vertical_2(0.5f, 10);
    expectBox(a, {10, 10, 5, 7});
    expectBox(b, {10, 10, 5, 5});
}

TEST(Tile, ExtendHorizontally) {
    // Results of extend_horizontal, then extend_horizontal_2.
    const ExtendCase cases[] = {
        // Own last column inked, the next blank: extend_horizontal adds that
        // blank column, extend_horizontal_2 adds nothing.
        {{{14, 10, 1, 5}}, {10, 10, 5, 5}, 10, {10, 10, 6, 5}, {10, 10, 5, 5}},
        // Ink just right of the tile: only extend_horizontal_2 tests it.
        {{{15, 10, 2, 5}}, {10, 10, 5, 5}, 10, {10, 10, 5, 5}, {10, 10, 7, 5}},
        // Both test the own left column first.
        {{{10, 10, 1, 5}}, {10, 10, 5, 5}, 10, {9, 10, 6, 5}, {9, 10, 6, 5}},
        {{{8, 10, 2, 5}}, {10, 10, 5, 5}, 10, {10, 10, 5, 5}, {10, 10, 5, 5}},
        // Step limits per side.
        {{{0, 10, 40, 5}}, {10, 10, 5, 5}, 2, {8, 10, 9, 5}, {8, 10, 9, 5}},
        {{{0, 10, 40, 5}}, {10, 10, 5, 5}, 0, {10, 10, 5, 5}, {10, 10, 5, 5}},
        // Bounds: column 0 never tested; extend_horizontal stops with its last
        // column at W-1 untested, extend_horizontal_2 tests W-1 and adds it.
        {{{0, 10, 40, 5}}, {10, 10, 5, 5}, 100, {0, 10, 40, 5}, {0, 10, 40, 5}},
        {{{10, 10, 29, 5}}, {10, 10, 5, 5}, 100, {9, 10, 31, 5}, {9, 10, 30, 5}},
    };
    checkExtends(
        cases, [](qLTTile& t, int n) { t.extend_horizontal(0.5f, 0.5f, n); },
        [](qLTTile& t, int n) { t.extend_horizontal_2(0.5f, 0.5f, n); });
}

TEST(Tile, ExtendHorizontalThresholds) {
    // Separate thresholds per side.
    auto img = inked({{5, 10, 20, 5}}, 0.3f);
    qLTTile t(*img, 10, 10, 5, 5);
    t.extend_horizontal(0.2f, 0.4f, 100);
    expectBox(t, {4, 10, 11, 5});

    // extend_horizontal_2 compares double sums with the float threshold
    // widened: 0.1f plus 1e-9 in one column is above 0.1f in double, though
    // it rounds to 0.1f in single precision.
    auto img2 = paperRaster(40, 40);
    pixelAt(*img2, 15, 12, 0.1f);
    pixelAt(*img2, 15, 13, 1e-9f);
    img2->calc();
    qLTTile u(*img2, 10, 10, 5, 5);
    u.extend_horizontal_2(0.5f, 0.1f, 100);
    expectBox(u, {10, 10, 6, 5});
}

TEST(Tile, AdjustFuriganaLeft) {
    struct Case {
        float left, edge, right;
        Box out;
    } cases[] = {
        {0.2f, 0.5f, 0.2f, {11, 10, 4, 5}}, // equal neighbours: right
        {0.1f, 0.5f, 0.3f, {9, 10, 6, 5}},  // left neighbour the lightest: left
        {0.0f, 0.0f, 0.3f, {10, 10, 5, 5}}, // edge column blank: nothing
        {0.5f, 0.5f, 0.3f, {11, 10, 4, 5}}, // e > a fails, e > c: right
        {0.2f, 0.5f, 0.6f, {9, 10, 6, 5}},  {0.6f, 0.5f, 0.6f, {10, 10, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "columns " << c.left << ", " << c.edge << ", " << c.right);
        auto img = paperRaster(40, 40);
        fillBox(*img, 9, 11, 1, 3, c.left);
        fillBox(*img, 10, 11, 1, 3, c.edge);
        fillBox(*img, 11, 11, 1, 3, c.right);
        fillBox(*img, 9, 15, 3, 1, 1.0f); // above the tile: not measured
        qLTTile t(*img, 10, 10, 5, 5);
        t.adjust_furigana_left();
        expectBox(t, c.out);
    }
    // Only fit at the raster's left edge or with no width.
    auto img = inked({{0, 0, 5, 5}});
    qLTTile t(*img, -3, 1, 8, 3);
    t.adjust_furigana_left();
    expectBox(t, {1, 1, 4, 3});
    t = qLTTile(*img, 3, 1, 0, 3);
    t.adjust_furigana_left();
    expectBox(t, {3, 1, 0, 3});
}
