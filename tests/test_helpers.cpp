// The small helpers the kit, the page analysis and the converter share: the
// strictly-inside test, the row and column maxima (unchecked and clipped),
// boxes that meet, rectangles of boxes, and ASCII case folding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "kit/qLTImageTile.h"
#include "page/qLTPageRows.h"
#include "pagefixture.h"
#include "platform/qLTPlatformText.h"

using qLT::qLTTile;
using qvttest::paperRaster;
using qvttest::pixelAt;

namespace {

TEST(StrictlyInside, EveryEdgeIsStrict) {
    auto img = paperRaster(20, 10);
    struct Case {
        const char* name;
        int x, y, w, h;
        bool inside;
    };
    const Case cases[] = {
        {"at the origin", 0, 0, 5, 5, true},
        {"right edge on column W-1", 10, 2, 9, 3, true},
        {"right edge on column W", 10, 2, 10, 3, false},
        {"top edge on row H-1", 2, 4, 3, 5, true},
        {"top edge on row H", 2, 4, 3, 6, false},
        {"left of column 0", -1, 2, 3, 3, false},
        {"below row 0", 2, -1, 3, 3, false},
        {"empty tile on the last pixel", 19, 9, 0, 0, true},
        {"empty tile past the last column", 20, 5, 0, 0, false},
        {"negative width", 5, 5, -3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qLT::isStrictlyInside(qLTTile(*img, c.x, c.y, c.w, c.h)), c.inside);
    }
}

// A 6 x 4 raster with a few pixels set; the pad column (x = 6) holds ink that
// no read inside the raster may see.
std::unique_ptr<qLT::qLTImage> maximaRaster() {
    auto img = paperRaster(6, 4);
    pixelAt(*img, 1, 1, 0.25f);
    pixelAt(*img, 4, 1, 0.75f);
    pixelAt(*img, 4, 2, 0.5f);
    pixelAt(*img, 0, 3, 1.0f);
    pixelAt(*img, 6, 1, 0.9f);
    return img;
}

// One maximum over a range: the row (or column), the range from .. to-1, the
// result.
struct MaximumCase {
    const char* name;
    int line, from, to;
    float want;
};

TEST(RowMaximum, LargestPixelOfTheRangeFromZero) {
    auto img = maximaRaster();
    const MaximumCase cases[] = {
        {"whole row", 1, 0, 6, 0.75f},
        {"range ends before the largest", 1, 0, 4, 0.25f},
        {"range starts at the largest", 1, 4, 5, 0.75f},
        {"blank part of an inked row", 1, 2, 4, 0.0f},
        {"empty range", 1, 3, 3, 0.0f},
        {"reversed range", 1, 5, 2, 0.0f},
        {"top row", 3, 0, 6, 1.0f},
    };
    for (const MaximumCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qLT::rowMaximum(*img, c.line, c.from, c.to), c.want);
    }
}

TEST(RowMaximum, ClippedRangeCountsOutsideAsBlank) {
    auto img = maximaRaster();
    const MaximumCase cases[] = {
        {"inside: as the unchecked maximum", 1, 0, 6, 0.75f},
        {"columns left of the raster", 1, -5, 2, 0.25f},
        {"columns right of the raster (the pad not read)", 1, 5, 12, 0.0f},
        {"columns on both sides", 3, -3, 9, 1.0f},
        {"row below the raster", -1, 0, 6, 0.0f},
        {"row above the raster", 4, 0, 6, 0.0f},
    };
    for (const MaximumCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qLT::clippedRowMaximum(*img, c.line, c.from, c.to), c.want);
    }
}

TEST(ColumnMaximum, LargestPixelOfTheRowRangeFromZero) {
    auto img = maximaRaster();
    const MaximumCase cases[] = {
        {"whole column", 4, 0, 4, 0.75f}, {"range above the largest", 4, 2, 4, 0.5f},
        {"one row", 4, 2, 3, 0.5f},       {"empty range", 4, 1, 1, 0.0f},
        {"blank column", 2, 0, 4, 0.0f},  {"top row only", 0, 3, 4, 1.0f},
    };
    for (const MaximumCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qLT::columnMaximum(*img, c.line, c.from, c.to), c.want);
    }
}

// Walks over the columns, made four columns a pass, give each column exactly
// its own columnMaximum: every start column and both directions, on rasters
// narrower and wider than a block, over whole, inner and empty row ranges.
// The pixels repeat values and hold -0.0 (which no maximum returns), and the
// spare column holds ink that a block may read but no column may see.
TEST(ColumnMaxima, EveryWalkGivesEachColumnItsMaximum) {
    const int widths[] = {1, 2, 3, 4, 5, 7, 16};
    const float values[] = {0.0f, -0.0f, 0.25f, 0.5f, 0.25f, 1.0f, 0.125f};
    for (const int w : widths) {
        const int h = 6;
        auto img = paperRaster(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                pixelAt(*img, x, y, values[(x * 5 + y * 3) % 7]);
            pixelAt(*img, w, y, 0.9f);
        }
        const std::pair<int, int> rows[] = {{0, h}, {1, h - 1}, {2, 3}, {3, 3}};
        for (const auto& range : rows)
            for (const int step : {1, -1})
                for (int start = 0; start < w; ++start) {
                    SCOPED_TRACE(testing::Message()
                                 << w << " wide, rows " << range.first << " .. " << range.second - 1
                                 << ", step " << step << " from column " << start);
                    qLT::ColumnMaxima walk(*img, range.first, range.second, step);
                    for (int c = start; c >= 0 && c < w; c += step) {
                        const float want = qLT::columnMaximum(*img, c, range.first, range.second);
                        const float got = walk(c);
                        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                            << "column " << c << ": " << got << ", expected " << want;
                    }
                }
    }
}

TEST(Meets, TouchingBoxesMeetInTheirOwnArithmetic) {
    auto img = paperRaster(40, 40);
    struct Case {
        const char* name;
        int ax, ay, aw, ah;
        int bx, by, bw, bh;
        bool meet;
    };
    const Case cases[] = {
        {"overlap", 0, 0, 10, 10, 5, 5, 10, 10, true},
        {"right edge touches left edge", 0, 0, 10, 10, 10, 0, 5, 5, true},
        {"one column apart", 0, 0, 10, 10, 11, 0, 5, 5, false},
        {"top edge touches bottom edge", 0, 0, 10, 10, 0, 10, 5, 5, true},
        {"one row apart", 0, 0, 10, 10, 0, 11, 5, 5, false},
        {"one inside the other", 0, 0, 20, 20, 5, 5, 2, 2, true},
        {"corners touch", 0, 0, 10, 10, 10, 10, 3, 3, true},
        {"apart in columns only", 0, 0, 4, 30, 8, 0, 4, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qLTTile a(*img, c.ax, c.ay, c.aw, c.ah);
        const qLTTile b(*img, c.bx, c.by, c.bw, c.bh);
        EXPECT_EQ(qLT::meets(a, b), c.meet);
        EXPECT_EQ(qLT::meets(b, a), c.meet);
        EXPECT_EQ(qLT::meets(qLT::rectOf(a), qLT::rectOf(b)), c.meet);
    }
    // Rectangles compare in float: a gap of a quarter pixel keeps them apart.
    EXPECT_FALSE(qLT::meets(qLTRect{0.0f, 0.0f, 1.0f, 1.0f}, qLTRect{1.25f, 0.0f, 1.0f, 1.0f}));
}

TEST(RectOf, CellsBoxesAndTilesBecomeFloatRectangles) {
    auto img = paperRaster(40, 40);
    const qLTRect fromTile = qLT::rectOf(qLTTile(*img, -3, 7, 12, -1));
    const qLTRect fromCell = qLT::rectOf(qLT::qLTChar(30000, 2, 5, 32767));
    const qLTRect fromBox = qLT::rectOf(qLT::qLTFurigana{4, -8, 6, 9, -1});
    const qLTRect want[] = {
        {-3.0f, 7.0f, 12.0f, -1.0f}, {30000.0f, 2.0f, 5.0f, 32767.0f}, {4.0f, -8.0f, 6.0f, 9.0f}};
    const qLTRect got[] = {fromTile, fromCell, fromBox};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].x, want[k].x);
        EXPECT_EQ(got[k].y, want[k].y);
        EXPECT_EQ(got[k].width, want[k].width);
        EXPECT_EQ(got[k].height, want[k].height);
    }
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
    struct Case {
        std::string a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {".JPG", ".jpg", true},
        {".JpEg", ".jPeG", true},
        {"-V", "-v", true},
        {".jpg", ".jpeg", false},
        {".jpeg", ".jpg", false},
        {"", "", true},
        {"@", "`", false},               // the bytes just before A and a
        {"[", "{", false},               // the bytes just after Z and z
        {"\xC3\x89", "\xC3\xA9", false}, // É and é in UTF-8
        {std::string("a\0b", 3), "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(qLTSameIgnoringCase(c.a, c.b), c.same);
        EXPECT_EQ(qLTSameIgnoringCase(c.b, c.a), c.same);
    }
}

TEST(AsciiCase, SuffixIgnoringCase) {
    struct Case {
        const char* s;
        const char* suffix;
        bool ends;
    };
    const Case cases[] = {
        {"page01.JPG", "jpg", true}, {"page01jpeg", "JPEG", true},   {"png", "png", true},
        {"ng", "png", false},        {"page.jpg.txt", "jpg", false}, {"page.jpg", "", true},
        {"PAGE.PnG", ".png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.s) + " / " + c.suffix);
        EXPECT_EQ(qLTEndsWithIgnoringCase(c.s, c.suffix), c.ends);
    }
}

} // namespace
