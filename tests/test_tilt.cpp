// Tilt estimate: line grouping, probe points, line fits and acceptance, the
// mean slope and the rewrite of the cells' x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/qLTImage.h"
#include "page/qLTTilt.h"
#include "pagefixture.h"

namespace {

using qLT::qLTChar;
using qLT::qLTImage;

constexpr int kW = 800;
constexpr int kH = 1024;

// Cells with the ink drawn for them; rows count upward from the page bottom.
struct Page {
    std::vector<qvttest::InkBox> ink;
    std::vector<qLTChar> chars;

    std::unique_ptr<qLTImage> raster() const { return qvttest::inkedRaster(kW, kH, ink); }
};

// A glyph cell whose ink is a bar from column x + inkLeft, inkWidth wide, over
// all rows of the cell but the two at each end.
void addGlyph(Page& p, int x, int y, int w, int h, int inkLeft, int inkWidth) {
    p.chars.emplace_back(x, y, w, h);
    p.ink.push_back({x + inkLeft, y + 2, inkWidth, h - 4});
}

// A text line of n 40 x 40 glyph cells at column x, stacked down from row 1000,
// whose ink moves q columns left per cell: probe points on a line of slope q / 40
// (ink 25 wide, so each point lies 12 columns right of the ink's left edge).
void addLine(Page& p, int x, int n, int q = 1) {
    const int left = q >= 0 ? 14 : 2;
    for (int j = 0; j < n; ++j)
        addGlyph(p, x, 1000 - 40 * (j + 1), 40, 40, left - q * j, 25);
}

// Columns of the text lines, right to left.
int lineX(int k) {
    return 700 - 60 * k;
}

// Four lines of slope 0.025, the line under test as the fifth, then the page's
// last line (never fitted).
Page withTestLine(void (*testLine)(Page&, int x)) {
    Page p;
    for (int k = 0; k < 4; ++k)
        addLine(p, lineX(k), 8);
    testLine(p, lineX(4));
    addLine(p, lineX(5), 8);
    return p;
}

double tiltOf(Page& p) {
    auto img = p.raster();
    return qLT::qLTTiltAdjust(*img, p.chars);
}

std::vector<int> xs(const std::vector<qLTChar>& chars) {
    std::vector<int> v;
    for (const qLTChar& c : chars)
        v.push_back(c.x);
    return v;
}

// The mean slope with the test line counted (slope 0.05) and without it.
const double kWithTestLine = ((((0.025 + 0.025) + 0.025) + 0.025) + 0.05) / 5;
const double kWithoutTestLine = 0.025;

} // namespace

TEST(Tilt, NeedsFiveLinesOfWhichFourAreFitted) {
    for (int lines : {3, 4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << lines << " lines");
        Page p;
        for (int k = 0; k < lines; ++k)
            addLine(p, lineX(k), 8);
        const std::vector<int> before = xs(p.chars);
        const double m = tiltOf(p);
        if (lines < 5) {
            EXPECT_EQ(m, 0.0) << lines;
            EXPECT_EQ(xs(p.chars), before) << lines;
        } else {
            EXPECT_DOUBLE_EQ(m, 0.025) << lines;
            EXPECT_NE(xs(p.chars), before) << lines;
        }
    }
}

TEST(Tilt, WhichLinesCount) {
    // The fifth line has slope 0.05, so the mean tells whether it was counted.
    const struct {
        const char* name;
        void (*testLine)(Page&, int x);
        double mean;
    } cases[] = {
        {"six cells: five points", [](Page& p, int x) { addLine(p, x, 6, 2); }, kWithTestLine},
        {"five cells: four points", [](Page& p, int x) { addLine(p, x, 5, 2); }, kWithoutTestLine},
        {"five cells and a line end: all five probed",
         [](Page& p, int x) {
             addLine(p, x, 5, 2);
             p.chars.emplace_back(0, 0, 40, 40, qLT::kindCrlf);
         },
         kWithTestLine},
        {"five cells and a blank: all five probed",
         [](Page& p, int x) {
             addLine(p, x, 5, 2);
             p.chars.emplace_back(x, 760, 40, 40, qLT::kindSpace);
         },
         kWithTestLine},
        {"a group of one cell", [](Page& p, int x) { addLine(p, x, 1, 2); }, kWithoutTestLine},
        {"a group of two cells", [](Page& p, int x) { addLine(p, x, 2, 2); }, kWithoutTestLine},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Page p = withTestLine(k.testLine);
        EXPECT_DOUBLE_EQ(tiltOf(p), k.mean) << k.name;
    }
}

TEST(Tilt, MarkedAndNonGlyphCellsGiveNoPointsButAreMoved) {
    // Seven cells, of which cells 1 and 3 are marked or not glyphs: four points.
    const struct {
        const char* name;
        void (*change)(qLTChar&);
        double mean;
    } cases[] = {
        {"plain", [](qLTChar&) {}, kWithTestLine},
        {"punctMark", [](qLTChar& c) { c.punctMark = 1; }, kWithoutTestLine},
        {"openBracket", [](qLTChar& c) { c.openBracket = 1; }, kWithoutTestLine},
        {"closeBracket", [](qLTChar& c) { c.closeBracket = 1; }, kWithoutTestLine},
        {"blank", [](qLTChar& c) { c.kind = qLT::kindSpace; }, kWithoutTestLine},
        {"picture", [](qLTChar& c) { c.kind = qLT::kindPicture; }, kWithoutTestLine},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Page p;
        for (int j = 0; j < 4; ++j)
            addLine(p, lineX(j), 8);
        const std::size_t first = p.chars.size();
        addLine(p, lineX(4), 7, 2);
        k.change(p.chars[first + 1]);
        k.change(p.chars[first + 3]);
        addLine(p, lineX(5), 8);
        const std::vector<int> before = xs(p.chars);
        EXPECT_DOUBLE_EQ(tiltOf(p), k.mean) << k.name;
        EXPECT_NE(p.chars[first + 1].x, before[first + 1]) << k.name;
        EXPECT_NE(p.chars[first + 3].x, before[first + 3]) << k.name;
    }
}

TEST(Tilt, ProbeNeedsInkAcrossTheMiddleHalf) {
    // Cells 1 and 3 of the fifth line (slope 0.05) get ink rows bottom .. top of
    // the 40-row cell (probe rows 10 .. 29) and a bar inkWidth wide, centred
    // where the plain bar is; they count only when the cropped probe keeps 19 rows
    // and at least 20 columns.
    const struct {
        int bottom, top, inkWidth;
        bool counted;
    } cases[] = {{2, 37, 25, true},   {2, 29, 25, true}, {2, 28, 25, false}, {10, 37, 25, true},
                 {11, 37, 25, false}, {2, 37, 21, true}, {2, 37, 20, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "ink rows " << k.bottom << " .. " << k.top << ", "
                                        << k.inkWidth << " wide");
        Page p;
        for (int j = 0; j < 4; ++j)
            addLine(p, lineX(j), 8);
        for (int j = 0; j < 7; ++j) {
            const int y = 1000 - 40 * (j + 1);
            if (j != 1 && j != 3) {
                addGlyph(p, lineX(4), y, 40, 40, 14 - 2 * j, 25);
                continue;
            }
            p.chars.emplace_back(lineX(4), y, 40, 40);
            p.ink.push_back({lineX(4) + 14 - 2 * j + (25 - k.inkWidth + 1) / 2, y + k.bottom,
                             k.inkWidth, k.top - k.bottom + 1});
        }
        addLine(p, lineX(5), 8);
        EXPECT_DOUBLE_EQ(tiltOf(p), k.counted ? kWithTestLine : kWithoutTestLine)
            << k.bottom << ".." << k.top << " width " << k.inkWidth;
    }
}

TEST(Tilt, ProbeCropsOntoColumnsWithMoreThanAFortiethOfInk) {
    // A faint column at the left edge of cells 1 and 3 of the fifth line: over the
    // probe's 20 rows it sums to 0.02 (left out) or 0.04 (the crop keeps it, and
    // the points move).
    for (float faint : {0.001f, 0.002f}) {
        SCOPED_TRACE(testing::Message() << "faint " << faint);
        Page p = withTestLine([](Page& q, int x) { addLine(q, x, 7, 2); });
        for (int j : {1, 3})
            p.ink.push_back({lineX(4), 1000 - 40 * (j + 1), 1, 40, faint});
        const double m = tiltOf(p);
        if (faint < 0.0015f)
            EXPECT_DOUBLE_EQ(m, kWithTestLine);
        else
            EXPECT_GT(std::fabs(m - kWithTestLine), 1e-4);
    }
}

TEST(Tilt, TouchingLinesFormOneGroup) {
    // Five lines; the third opens a new line only when its right edge lies left
    // of the second line's x (640) by at least one column.
    for (int right : {639, 640, 650}) {
        SCOPED_TRACE(testing::Message() << "right edge " << right);
        Page p;
        addLine(p, lineX(0), 8);
        addLine(p, lineX(1), 8);
        addLine(p, right - 40, 8);
        addLine(p, 500, 8);
        addLine(p, 440, 8);
        EXPECT_EQ(tiltOf(p) != 0.0, right < 640) << right;
    }
}

TEST(Tilt, OffsetMustStayWithinTheNextLinesOpeningWidth) {
    // The fifth line (slope 0.05) ends its fit 8.225 columns right of its first
    // cell's centre at the top row; the next line opens with a cell of width w.
    for (int w : {8, 9}) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        Page p;
        for (int k = 0; k < 4; ++k)
            addLine(p, lineX(k), 8);
        addLine(p, lineX(4), 7, 2);
        addGlyph(p, lineX(5), 960, w, 40, 0, 0);
        addLine(p, lineX(5), 8);
        EXPECT_DOUBLE_EQ(tiltOf(p), w > 8 ? kWithTestLine : kWithoutTestLine) << w;
    }
}

TEST(Tilt, PointsAtOneHeightGiveNoFit) {
    // A group of six cells side by side on one row: its points share one Y.
    Page p;
    for (int k = 0; k < 4; ++k)
        addLine(p, lineX(k), 8);
    for (int j = 0; j < 6; ++j)
        addGlyph(p, 100 + 40 * j, 500, 40, 40, 6 + j, 25);
    addLine(p, 40, 8);
    EXPECT_DOUBLE_EQ(tiltOf(p), 0.025);
}

TEST(Tilt, SmallAndNegativeSlopesLeaveTheCells) {
    // Five cells 50 rows apart per line; one point half a column off gives a
    // slope of exactly 0.001, one a full column off 0.002; a line leaning the
    // other way gives a negative slope.
    const struct {
        int shift;   // ink columns added to the second cell of each line
        bool negate; // lines lean the other way
        double mean;
        bool moved;
    } cases[] = {{1, false, 0.001, false}, {2, false, 0.002, true}, {0, true, -0.025, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << "shift " << k.shift << (k.negate ? ", leaning the other way" : ""));
        Page p;
        for (int line = 0; line < 5; ++line) {
            if (k.negate) {
                addLine(p, lineX(line), 8, -1);
                continue;
            }
            for (int j = 0; j < 6; ++j) {
                // Ink 24 or 25 wide: the point 11.5 or 12 columns right of its edge;
                // 26 wide with the second cell shifted for the full column.
                const int extra = j == 1 ? k.shift : 0;
                addGlyph(p, lineX(line), 950 - 50 * j, 40, 40, 8 + extra / 2, 24 + extra % 2);
            }
        }
        const std::vector<int> before = xs(p.chars);
        EXPECT_EQ(tiltOf(p), k.mean) << k.mean;
        EXPECT_EQ(xs(p.chars) != before, k.moved) << k.mean;
    }
}

TEST(Tilt, RewriteRoundsHalfAwayFromZero) {
    // Five lines of six 40 x 42 cells 128 rows apart whose points move half a
    // column per cell: every fitted line has slope 1/256, and its fit meets the
    // top row H = 1024 o = 2.5 (or 1.5) columns right of its first cell's centre.
    // Then a cell x 100, width 40, y 512 moves to 100 + o - 2 = 100.5 (99.5) and
    // is stored as 101 (100), whatever its kind.
    for (double o : {2.5, 1.5})
        for (int kind : {qLT::kindSpace, qLT::kindCrlf, qLT::kindPicture}) {
            SCOPED_TRACE(testing::Message() << "offset " << o << ", kind " << kind);
            Page p;
            for (int line = 0; line < 5; ++line)
                for (int j = 0; j < 6; ++j)
                    addGlyph(p, lineX(line), 876 - 128 * j, 40, 42, (o > 2 ? 10 : 9) - j / 2,
                             25 - j % 2);
            p.chars.emplace_back(100, 512, 40, 40, kind);
            const double m = tiltOf(p);
            EXPECT_EQ(m, 0.00390625);
            EXPECT_EQ(p.chars.back().x, o > 2 ? 101 : 100) << o << " kind " << kind;
            // The first glyph (bottom row 876) moves by o - 148 / 256.
            EXPECT_EQ(p.chars[0].x, lineX(0) + (o > 2 ? 2 : 1)) << o;
        }
}

TEST(Tilt, RewriteKeepsXWithinSixteenBits) {
    Page p;
    for (int k = 0; k < 5; ++k)
        addLine(p, lineX(k), 8);
    p.chars.emplace_back(-32760, 0, 10, 10, qLT::kindSpace); // moves left past -32768
    p.chars.emplace_back(32765, kH, 10, 10, qLT::kindSpace); // moves right past 32767
    EXPECT_DOUBLE_EQ(tiltOf(p), 0.025);
    EXPECT_EQ(p.chars[p.chars.size() - 2].x, INT16_MIN);
    EXPECT_EQ(p.chars.back().x, INT16_MAX);
}
