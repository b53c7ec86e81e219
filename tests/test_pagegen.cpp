// The page generator (truth on the ink, layout rules, variants, files, books) and the overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

#include "converter/qLTDumpPagesRecord.h"
#include "pagegen.h"
#include "pagegen_internal.h"
#include "testsupport.h"

using pagegen::Box;
using pagegen::CellKind;
using pagegen::Encoding;
using pagegen::Page;
using pagegen::PageSpec;
using pagegen::Truth;
using pagegen::TruthCell;
using pagegen::TruthLine;

namespace {

// Grey level of pixel (x, y) in raster coordinates (y up); colour pages by red.
int grey(const Page& p, int x, int y) {
    // Rows are stored from the top down while y counts up, so on a page 1800 high y = 0 reads
    // stored row 1799. Nothing is clipped here: callers must keep x and y on the page.
    const std::size_t i = (std::size_t(p.height - 1 - y) * std::size_t(p.width) + std::size_t(x)) *
                          std::size_t(p.channels);
    return p.pixels[i];
}

// The far edges are exclusive: a box at x = 10 of width 5 holds columns 10 to 14.
bool inside(const Box& b, int x, int y) {
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

// The origin moves by d and the size grows by twice that, so the centre stays: a 36-wide body
// grown by 1 is 38 wide.
Box grow(Box b, int d) {
    return Box{b.x - d, b.y - d, b.width + 2 * d, b.height + 2 * d};
}

// Darkest level inside a box, clipped to the page.
int darkest(const Page& p, const Box& b) {
    // Starting from white means an empty box, or one wholly off the page, yields 255 and so fails
    // the "darker than" checks instead of passing them.
    int m = 255;
    for (int y = std::max(0, b.y); y < std::min(p.height, b.y + b.height); ++y)
        for (int x = std::max(0, b.x); x < std::min(p.width, b.x + b.width); ++x)
            m = std::min(m, grey(p, x, y));
    return m;
}

// Every box that may hold ink on a text page.
std::vector<Box> inkedBoxes(const Truth& t) {
    // Cells enter by their bodies, not by their line's column, so ink in a row of the column
    // without a cell counts as stray.
    std::vector<Box> boxes;
    for (const TruthLine& l : t.lines)
        for (const TruthCell& c : l.cells)
            boxes.push_back(c.body);
    for (const auto& f : t.furigana)
        boxes.push_back(f.box);
    for (const Box& b : t.pictures)
        boxes.push_back(b);
    boxes.push_back(t.pageNumber);
    boxes.push_back(t.runningHead);
    return boxes;
}

// Pixels darker than the level that lie in no box (grown by d pixels).
int strayInk(const Page& p, const std::vector<Box>& boxes, int level, int d) {
    // One flag per pixel, indexed with y up, unlike p.pixels. That works because the marking loop
    // above and the counting loop below use the same formula. Overlapping boxes merely set a flag
    // twice.
    std::vector<uint8_t> covered(std::size_t(p.width) * std::size_t(p.height), 0);
    for (const Box& b : boxes)
        for (int y = std::max(0, b.y - d); y < std::min(p.height, b.y + b.height + d); ++y)
            for (int x = std::max(0, b.x - d); x < std::min(p.width, b.x + b.width + d); ++x)
                covered[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] = 1;
    int stray = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            stray += grey(p, x, y) < level &&
                     !covered[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
    return stray;
}

int cellCount(const Truth& t) {
    int n = 0;
    for (const TruthLine& l : t.lines)
        n += int(l.cells.size());
    return n;
}

// Ink per column over rows y0 .. y1 - 1.
std::vector<double> columnInk(const Page& p, int y0, int y1) {
    // Levels are inverted so that white paper adds nothing and a black pixel adds 255. The rows y0
    // to y1 - 1 must lie on the page, since grey() does not clip.
    std::vector<double> v(std::size_t(p.width), 0.0);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p.width; ++x)
            v[std::size_t(x)] += 255 - grey(p, x, y);
    return v;
}

// The shift s (|s| <= 30) that best lays a[x] on b[x + s].
int bestShift(const std::vector<double>& a, const std::vector<double>& b) {
    int best = 0;
    // Scores are sums of products of non-negative ink values, so -1 lets the first shift in even
    // at score 0. The strict comparison keeps the smallest shift on a tie, so two blank profiles
    // give -30.
    double bestScore = -1.0;
    for (int s = -30; s <= 30; ++s) {
        // The loop start keeps x + s from going negative: for s = -30 it begins at x = 30. Columns
        // without a partner add nothing to the score.
        double score = 0.0;
        for (int x = std::max(0, -s); x < int(a.size()) && x + s < int(b.size()); ++x)
            score += a[std::size_t(x)] * b[std::size_t(x + s)];
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

// The seed doubles as the page number, so pages with different seeds also differ in the number
// printed on them.
PageSpec cleanSpec(uint64_t seed) {
    PageSpec s;
    s.seed = seed;
    s.runningHead = true;
    s.pageNumber = int(seed);
    return s;
}

} // namespace

// Checks truth and pixels against each other in both directions: the boxes that should hold ink
// are dark inside, and no pixel outside them is below 250. A cell recorded but not drawn fails the
// first half, a glyph drawn but not recorded the second.
TEST(PagegenTruth, CellsHoldInkAndNothingElseDoes) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Page p = pagegen::renderPage(cleanSpec(seed));
        // cleanSpec leaves the size and encoding alone, so the assertions below also pin the
        // defaults: a grey page of 1200 x 1800.
        ASSERT_EQ(p.width, 1200);
        ASSERT_EQ(p.height, 1800);
        ASSERT_EQ(p.channels, 1);
        const Truth& t = p.truth;
        ASSERT_GT(cellCount(t), 300) << "seed " << seed;
        for (const TruthLine& l : t.lines)
            for (const TruthCell& c : l.cells) {
                EXPECT_LT(darkest(p, c.body), 100) << "empty cell, seed " << seed;
                // The glyph's ink lies in its body (a pixel of slack for the font's overshoot).
                const Box body = grow(c.body, 1);
                // The far corner is x + width - 1 because boxes exclude their far edge. Two
                // opposite corners inside the grown body put the whole ink rectangle inside it.
                EXPECT_TRUE(inside(body, c.ink.x, c.ink.y) &&
                            inside(body, c.ink.x + c.ink.width - 1, c.ink.y + c.ink.height - 1))
                    << "ink outside its body, code " << c.code;
            }
        for (const auto& f : t.furigana)
            EXPECT_LT(darkest(p, f.box), 100);
        EXPECT_LT(darkest(p, t.pageNumber), 100);
        EXPECT_LT(darkest(p, t.runningHead), 100);
        // The space between lines and the margins hold no ink.
        EXPECT_EQ(strayInk(p, inkedBoxes(t), 250, 0), 0) << "seed " << seed;
    }
}

TEST(PagegenTruth, BlankBandsBetweenLinesAreClean) {
    const Page p = pagegen::renderPage(cleanSpec(4));
    const Truth& t = p.truth;
    // Columns between neighbouring lines, minus the furigana column right of each line.
    for (std::size_t k = 0; k + 1 < t.lines.size(); ++k) {
        // Lines run from right to left, so line k stands to the right of line k + 1.
        const Box& right = t.lines[k].column;
        const Box& left = t.lines[k + 1].column;
        // The check starts behind the left line's furigana column, which is half a pitch wide.
        // With pitch 36, line pitch 63 and a column one pitch wide, 63 - 36 - 18 = 9 columns
        // remain between two lines.
        const int x0 = left.x + left.width + t.pitch / 2;
        // textTop is itself the highest row of the text block, hence the inclusive bound.
        for (int y = t.textBottom; y <= t.textTop; ++y)
            for (int x = x0; x < right.x; ++x)
                ASSERT_EQ(grey(p, x, y), 255) << "line " << k << " at " << x << "," << y;
    }
}

TEST(PagegenTruth, SameSpecSamePixels) {
    PageSpec s = cleanSpec(7);
    // Noise, tilt and a picture are switched on so that these steps too must draw their randomness
    // from the seed alone.
    s.scanNoise = true;
    s.tilt = 0.01;
    s.picture = true;
    const Page a = pagegen::renderPage(s);
    const Page b = pagegen::renderPage(s);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(pagegen::truthJson(a.truth), pagegen::truthJson(b.truth));
    s.seed = 8;
    // Without this check a generator that ignored its seed would pass the equality above.
    EXPECT_NE(pagegen::renderPage(s).pixels, a.pixels);
}

TEST(PagegenLayout, LinesFollowTheRulesOfVerticalSetting) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PageSpec s = cleanSpec(seed);
        // Seeds 3, 6, 9 and 12 begin in the middle of a paragraph, so both kinds of page opening
        // are covered.
        s.startsParagraph = seed % 3 != 0;
        const Truth t = pagegen::renderPage(s).truth;
        ASSERT_FALSE(t.lines.empty());
        EXPECT_EQ(t.startsParagraph, s.startsParagraph);
        EXPECT_EQ(t.lines.front().startsParagraph, s.startsParagraph);
        int previousX = t.width;
        for (std::size_t k = 0; k < t.lines.size(); ++k) {
            const TruthLine& l = t.lines[k];
            EXPECT_LT(l.column.x, previousX) << "lines run right to left";
            // Updated before blank lines are skipped, because a line without cells still occupies
            // a position and must keep the right-to-left order.
            previousX = l.column.x;
            if (l.cells.empty())
                continue;
            const TruthCell& first = l.cells.front();
            EXPECT_NE(first.kind, CellKind::Punct) << "seed " << seed << " line " << k;
            EXPECT_NE(first.kind, CellKind::CloseBracket) << "seed " << seed << " line " << k;
            // A paragraph's first line is indented by one row, except that an opening bracket
            // stands at row 0. Lines that continue a paragraph start at row 0 as well.
            const int expectFirstRow =
                l.startsParagraph && first.kind != CellKind::OpenBracket ? 1 : 0;
            EXPECT_EQ(first.row, expectFirstRow) << "seed " << seed << " line " << k;
            for (std::size_t i = 1; i < l.cells.size(); ++i) {
                EXPECT_EQ(l.cells[i].row, l.cells[i - 1].row + 1) << "cells run top to bottom";
                // y grows upwards, so the next cell down lies one pitch lower. Adjoining bodies
                // therefore leave no gap and do not overlap when a body is one pitch high.
                EXPECT_EQ(l.cells[i].body.y, l.cells[i - 1].body.y - t.pitch);
            }
            const TruthCell& last = l.cells.back();
            if (last.hanging) {
                // Rows count from 0, so a column of 39 characters uses rows 0 to 38 and a hanging
                // mark sits at row 39, below the text block.
                EXPECT_EQ(last.row, t.charsPerLine);
                EXPECT_TRUE(last.kind == CellKind::Punct || last.kind == CellKind::CloseBracket);
                EXPECT_LT(last.body.y, t.textBottom);
            }
            // A line ending at the last regular row, or with a hanging mark beyond it, counts as
            // full and may break inside a paragraph. The last line of the page is exempt from the
            // check below.
            const bool full = last.row >= t.charsPerLine - 1;
            if (!full && k + 1 < t.lines.size()) {
                EXPECT_TRUE(l.endsParagraph) << "a short line ends its paragraph";
            }
            // The next line with cells starts a paragraph exactly when this one ends one.
            std::size_t next = k + 1;
            // Blank lines are passed over so that the flag is compared with the next line that has
            // text. If only blank lines follow, next reaches the end and nothing is compared.
            while (next < t.lines.size() && t.lines[next].cells.empty())
                ++next;
            if (next < t.lines.size()) {
                EXPECT_EQ(t.lines[next].startsParagraph, l.endsParagraph);
            }
        }
    }
}

TEST(PagegenLayout, TextFillsThePage) {
    int open = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        PageSpec s = cleanSpec(seed);
        // Seeds 4, 8 and 12 use two tiers, so the fill rule is tested on both layouts.
        s.twoTiers = seed % 4 == 0;
        const Truth t = pagegen::renderPage(s).truth;
        // The last line position holds text unless a blank line fell there.
        const TruthLine& last = t.lines.back();
        // Needs at least two lines. A blank last line is accepted only if the line before it ended
        // its paragraph; otherwise text should have flowed on into it.
        const TruthLine& before = t.lines[t.lines.size() - 2];
        EXPECT_TRUE(!last.cells.empty() || before.endsParagraph) << "seed " << seed;
        open += t.lastLineOpen;
    }
    // The bound is half of the twelve pages.
    EXPECT_GE(open, 6) << "most pages end inside a paragraph";
}

TEST(PagegenLayout, RatesOfMarksLookLikeProse) {
    // Totals run over ten pages, so the bounds below apply to the sum and a single unusual page
    // need not break them.
    int cells = 0, punct = 0, small = 0, brackets = 0, paragraphs = 0, furigana = 0, hanging = 0;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        const Truth t = pagegen::renderPage(cleanSpec(seed)).truth;
        furigana += int(t.furigana.size());
        for (const TruthLine& l : t.lines) {
            paragraphs += l.startsParagraph ? 1 : 0;
            for (const TruthCell& c : l.cells) {
                ++cells;
                punct += c.kind == CellKind::Punct;
                small += c.kind == CellKind::Small;
                brackets += c.kind == CellKind::OpenBracket || c.kind == CellKind::CloseBracket;
                hanging += c.hanging;
            }
        }
    }
    // A novel's page: a mark every 10 to 20 characters, a few small kana and
    // brackets, several paragraphs and several furigana per page.
    EXPECT_GT(punct * 25, cells);
    // Multiplying instead of dividing keeps the ratio exact in integers. Together with the line
    // above it asks for more than one mark in 25 cells and fewer than one in 8: for 6,000 cells,
    // more than 240 and fewer than 750.
    EXPECT_LT(punct * 8, cells);
    EXPECT_GT(small * 200, cells);
    EXPECT_GT(brackets, 10);
    // Thirty over ten pages is three a page on average, counted by the lines that start a
    // paragraph.
    EXPECT_GE(paragraphs, 30);
    EXPECT_GE(furigana, 20);
    EXPECT_GE(hanging, 1);
}

TEST(PagegenLayout, FuriganaSitRightOfTheirKanjiCentredOnThem) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Truth t = pagegen::renderPage(cleanSpec(seed)).truth;
        for (const auto& f : t.furigana) {
            // These bounds are asserted, not merely expected, because the line and cell numbers
            // are used as indexes right after and a bad one would read past the vector.
            ASSERT_LT(f.line, int(t.lines.size()));
            const TruthLine& l = t.lines[std::size_t(f.line)];
            ASSERT_LE(f.firstCell + f.cellCount, int(l.cells.size()));
            const Box& top = l.cells[std::size_t(f.firstCell)].body;
            // Cells run downwards while y grows upwards, so the last cell of the group has the
            // smallest y.
            const Box& bottom = l.cells[std::size_t(f.firstCell + f.cellCount - 1)].body;
            EXPECT_EQ(f.box.x, top.x + t.pitch);
            EXPECT_EQ(f.box.width, t.pitch / 2);
            // Length is counted in characters after conversion to UTF-32, not in bytes of the
            // text. With pitch 36 each character takes 18 rows, so three of them make a box 54
            // high.
            EXPECT_EQ(f.box.height, int(pagegen::detail::utf32(f.text).size()) * (t.pitch / 2));
            // Middle of the span from the foot of the last cell to the top of the first. For
            // bodies 36 high at y = 100 and y = 136 it is 0.5 * (100 + 136 + 36) = 136.
            const double baseCentre = 0.5 * (bottom.y + top.y + top.height);
            const double rubyCentre = f.box.y + 0.5 * f.box.height;
            // A reading that touches the top or the foot of the column is excused from centring,
            // since it has no room to extend further that way. The foot is the lowest row of a
            // full column: with textTop 1500 and 39 cells of 36 it is 1500 - 1404 + 1 = 97.
            const bool atEnd = f.box.y + f.box.height - 1 == t.textTop ||
                               f.box.y == t.textTop - t.charsPerLine * t.pitch + 1;
            if (!atEnd) {
                EXPECT_NEAR(rubyCentre, baseCentre, 1.0);
            }
            for (int i = 0; i < f.cellCount; ++i)
                EXPECT_EQ(l.cells[std::size_t(f.firstCell + i)].kind, CellKind::Glyph);
        }
    }
    PageSpec none = cleanSpec(1);
    none.furigana = false;
    EXPECT_TRUE(pagegen::renderPage(none).truth.furigana.empty());
}

TEST(PagegenLayout, SizesPitchAndCountsAsAsked) {
    struct Case {
        int width, height, pitch, linePitch, lines, chars;
        int wantPitch, wantLinePitch, wantLines, wantChars;
    };
    // A zero leaves the value to the generator. In the rows that do so the pitch is 3 percent of
    // the width (1200 gives 36, 900 gives 27) and the line pitch is 1.75 times the pitch with the
    // fraction dropped (47.25 becomes 47).
    const Case cases[] = {
        {1200, 1800, 0, 0, 0, 0, 36, 63, 16, 39},
        {900, 1350, 0, 0, 0, 0, 27, 47, 16, 39},
        {1200, 1800, 30, 54, 12, 30, 30, 54, 12, 30},
        {1200, 1800, 40, 0, 500, 500, 40, 70, 16, 40}, // too many: as many as fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", pitch " << c.pitch << ", line pitch "
                     << c.linePitch << ", " << c.lines << " lines of " << c.chars);
        PageSpec s;
        s.width = c.width;
        s.height = c.height;
        s.pitch = c.pitch;
        s.linePitch = c.linePitch;
        s.lineCount = c.lines;
        s.charsPerLine = c.chars;
        const Page p = pagegen::renderPage(s);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.truth.pitch, c.wantPitch);
        EXPECT_EQ(p.truth.linePitch, c.wantLinePitch);
        EXPECT_EQ(int(p.truth.lines.size()), c.wantLines);
        EXPECT_EQ(p.truth.charsPerLine, c.wantChars);
        // Both limits are rows of the block, hence the + 1: 39 characters at pitch 36 span 1,404
        // rows.
        EXPECT_EQ(p.truth.textTop - p.truth.textBottom + 1, c.wantChars * c.wantPitch);
        EXPECT_GE(p.truth.textBottom, 2 * c.wantPitch);
        // Leaves at least two pitches above the block, as the line before does below it. On 1800
        // rows with pitch 36 the highest text row may be 1727, with 72 rows above it.
        EXPECT_LT(p.truth.textTop, c.height - 2 * c.wantPitch);
    }
}

TEST(PagegenLayout, OddSpecsStillGiveAPage) {
    struct Case {
        int width, height, pitch, lines;
        bool twoTiers, picture;
        double tilt;
    };
    // The cases combine a page below the minimum size, a pitch larger than the page, tilts in both
    // directions, and a page far wider than high. What is asked is that a page comes back with
    // consistent sizes, not that its layout looks good.
    const Case cases[] = {
        {10, 10, 0, 0, false, false, 0.0},     {64, 64, 0, 0, true, true, 0.1},
        {300, 400, 500, 0, true, false, -0.2}, {1200, 1800, 36, 3, false, true, 0.0},
        {2000, 300, 0, 0, true, true, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", pitch " << c.pitch
                                        << ", " << c.lines << " lines, two tiers " << c.twoTiers
                                        << ", picture " << c.picture << ", tilt " << c.tilt);
        PageSpec s;
        s.width = c.width;
        s.height = c.height;
        s.pitch = c.pitch;
        s.lineCount = c.lines;
        s.twoTiers = c.twoTiers;
        s.picture = c.picture;
        s.tilt = c.tilt;
        s.scanNoise = true;
        s.runningHead = true;
        const Page p = pagegen::renderPage(s);
        // Sides shorter than 64 are raised to 64, so the 10 x 10 request gives a 64 x 64 page.
        EXPECT_EQ(p.width, std::max(64, c.width));
        EXPECT_EQ(p.height, std::max(64, c.height));
        // There is no channel factor, so this also requires a grey page.
        EXPECT_EQ(p.pixels.size(), std::size_t(p.width) * std::size_t(p.height));
        EXPECT_GE(p.truth.lines.size(), 1u);
    }
}

TEST(PagegenVariants, TwoTiersLeaveTheMiddleBandBlank) {
    PageSpec s = cleanSpec(5);
    s.twoTiers = true;
    const Page p = pagegen::renderPage(s);
    const Truth& t = p.truth;
    ASSERT_TRUE(t.twoTiers);
    ASSERT_GT(t.middleTop, t.middleBottom);
    // Both limits belong to the band, hence the + 1; with pitch 36 the band must be at least 72
    // rows high.
    EXPECT_GE(t.middleTop - t.middleBottom + 1, 2 * t.pitch);
    int lower = 0;
    // Tier 1 is the lower one. Blank lines are not counted, so the check after the loop needs real
    // text below the band.
    for (const TruthLine& l : t.lines)
        lower += l.tier == 1 && !l.cells.empty();
    EXPECT_GT(lower, 5);
    // Across the page, the band holds no ink but the marks hanging from the
    // upper tier, in its top body.
    for (int y = t.middleBottom; y <= t.middleTop - t.pitch; ++y)
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(grey(p, x, y), 255) << x << "," << y;
    EXPECT_EQ(strayInk(p, inkedBoxes(t), 250, 0), 0);
}

TEST(PagegenVariants, PictureStandsBetweenTwoLines) {
    PageSpec s = cleanSpec(6);
    s.picture = true;
    const Page p = pagegen::renderPage(s);
    const Truth& t = p.truth;
    ASSERT_EQ(t.pictures.size(), 1u);
    const Box& pic = t.pictures[0];
    int rightOf = 0, leftOf = 0;
    for (const TruthLine& l : t.lines) {
        // A column must lie wholly on one side of the picture. Equality is allowed because far
        // edges are exclusive, so a column may touch the picture without sharing a pixel.
        EXPECT_TRUE(l.column.x >= pic.x + pic.width || l.column.x + l.column.width <= pic.x);
        (l.column.x > pic.x ? rightOf : leftOf) += 1;
        for (const auto& f : t.furigana)
            EXPECT_TRUE(f.box.x >= pic.x + pic.width || f.box.x + f.box.width <= pic.x);
    }
    EXPECT_GE(rightOf, 1);
    EXPECT_GE(leftOf, 1);
    EXPECT_GE(pic.width, 2 * t.linePitch);
    // The picture is painted: most of it is not paper.
    int painted = 0;
    for (int y = pic.y; y < pic.y + pic.height; y += 4)
        for (int x = pic.x; x < pic.x + pic.width; x += 4)
            painted += grey(p, x, y) < 245;
    // Sampling every fourth row and column makes a sample stand for 16 pixels, and the factors 10
    // and 9 ask for more than 90 percent. A 400 x 400 picture has 10,000 samples, of which at
    // least 9,001 must be painted.
    EXPECT_GT(painted * 16 * 10, pic.width * pic.height * 9);
    EXPECT_EQ(strayInk(p, inkedBoxes(t), 250, 0), 0);
}

TEST(PagegenVariants, IllustrationPageCoversMostOfThePage) {
    PageSpec s = cleanSpec(9);
    s.illustration = true;
    const Page p = pagegen::renderPage(s);
    EXPECT_TRUE(p.truth.illustration);
    EXPECT_TRUE(p.truth.lines.empty());
    EXPECT_TRUE(p.truth.furigana.empty());
    int painted = 0, samples = 0;
    for (int y = 0; y < p.height; y += 5)
        for (int x = 0; x < p.width; x += 5, ++samples)
            painted += grey(p, x, y) < 240;
    // More than 70 percent of the samples must be painted: on a 1200 x 1800 page, over 60,480 of
    // 240 * 360 = 86,400.
    EXPECT_GT(painted * 10, samples * 7);
}

TEST(PagegenVariants, TiltTurnsInkAndTruthTogether) {
    for (double tilt : {0.03, -0.03}) {
        SCOPED_TRACE(testing::Message() << "tilt " << tilt);
        PageSpec s = cleanSpec(10);
        s.tilt = tilt;
        s.furigana = false;
        const Page p = pagegen::renderPage(s);
        s.tilt = 0.0;
        // Same seed and settings except the tilt, so differences in where the columns of ink lie
        // come from the turn.
        const Page upright = pagegen::renderPage(s);
        const Truth& t = p.truth;
        EXPECT_EQ(t.tilt, tilt);
        for (const TruthLine& l : t.lines)
            for (const TruthCell& c : l.cells)
                ASSERT_LT(darkest(p, c.body), 128) << "tilt " << tilt;
        // Against the same page unturned: the columns of ink in a band at the top
        // of the text block and in one at its foot are shifted by the slope times
        // their distance from the centre, to the right above it when tilt > 0.
        const int band = 4 * t.pitch;
        for (int y0 : {t.textTop - band, t.textBottom + 2 * t.pitch}) {
            SCOPED_TRACE(testing::Message() << "band at " << y0);
            const int shift =
                bestShift(columnInk(upright, y0, y0 + band), columnInk(p, y0, y0 + band));
            // A band centred 600 rows above the page's centre moves 0.03 * 600 = 18 columns to the
            // right at tilt 0.03. Even at the page's edge, 900 rows out, the shift is 27, within
            // the 30 that bestShift searches.
            const double expected = tilt * (y0 + 0.5 * band - 0.5 * p.height);
            // Rows inside a band shift by different amounts: 144 rows at slope 0.03 spread over
            // about 4.3 columns, roughly 2 on either side of the mean. The tolerance covers that
            // blur.
            EXPECT_NEAR(shift, expected, 2.0) << "tilt " << tilt << " band at " << y0;
        }
        // Upright boxes are the untilted layout.
        const TruthCell& c = t.lines[0].cells[0];
        double x = 0, y = 0;
        // Turns the centre of the upright box and compares it with the centre of body. Half a
        // pixel is allowed because body has whole-number coordinates.
        pagegen::turnPoint(t, c.upright.x + 0.5 * c.upright.width,
                           c.upright.y + 0.5 * c.upright.height, x, y);
        EXPECT_NEAR(c.body.x + 0.5 * c.body.width, x, 0.5);
        EXPECT_NEAR(c.body.y + 0.5 * c.body.height, y, 0.5);
        // This cell lies above the page's centre, so a positive tilt moves it right and makes
        // body.x the larger; a negative one does the opposite.
        EXPECT_EQ(c.upright.x > c.body.x, tilt < 0) << "the top right cell moves with the tilt";
    }
}

TEST(PagegenVariants, ScanNoiseGreysThePaper) {
    PageSpec s = cleanSpec(11);
    s.scanNoise = true;
    const Page p = pagegen::renderPage(s);
    EXPECT_GE(p.truth.paperGrey, 235);
    EXPECT_LE(p.truth.paperGrey, 250);
    // The margin is paper: its mean is the paper grey, and it varies.
    double sum = 0.0, sq = 0.0;
    int n = 0;
    // The strip is 30 rows high, starting 10 rows below the top edge, and must stay clear of the
    // running head, whose ink would pull the mean down.
    for (int y = p.height - 40; y < p.height - 10; ++y)
        for (int x = 10; x < p.width - 10; ++x, ++n) {
            sum += grey(p, x, y);
            sq += double(grey(p, x, y)) * grey(p, x, y);
        }
    const double mean = sum / n;
    // Root of the mean square minus the squared mean. Flat paper would give 0, which the lower
    // bound below rejects.
    const double deviation = std::sqrt(sq / n - mean * mean);
    EXPECT_NEAR(mean, p.truth.paperGrey, 3.0);
    EXPECT_GT(deviation, 0.8);
    EXPECT_LT(deviation, 4.0);
    for (const TruthLine& l : p.truth.lines)
        for (const TruthCell& c : l.cells)
            ASSERT_LT(darkest(p, c.body), 140);
}

TEST(PagegenVariants, ColourPagesHaveTintedPaper) {
    PageSpec s = cleanSpec(12);
    s.encoding = Encoding::ColourJpeg;
    const Page p = pagegen::renderPage(s);
    ASSERT_EQ(p.channels, 3);
    // The first stored pixel is the top left corner of the page, which is paper; its bytes are
    // read as red, green and blue.
    const uint8_t* corner = &p.pixels[0];
    EXPECT_GT(corner[0], corner[2] + 10) << "warm paper: more red than blue";
    s.encoding = Encoding::GreyJpeg;
    // The encoding must not disturb the layout: the same seed gives the same number of lines in
    // grey and in colour.
    EXPECT_EQ(pagegen::renderPage(s).truth.lines.size(), p.truth.lines.size());
}

TEST(PagegenFont, EveryCharacterOfTheProseHasAGlyph) {
    pagegen::detail::GlyphSource font;
    ASSERT_TRUE(font.open(pagegen::defaultFontPath()));
    pagegen::detail::Rng rng(99);
    std::u32string all;
    // A long stretch of prose is composed because a character that does not turn up in it goes
    // untested. The seed is fixed, so repeated runs check the same text.
    for (const auto& para : pagegen::detail::composeProse(rng, 200000, true)) {
        all += para.text;
        for (const auto& r : para.ruby)
            all += r.text;
    }
    // Added by hand because the composed prose need not contain the digits or these characters.
    all += U"0123456789遠い町の記憶";
    for (char32_t c : all)
        ASSERT_TRUE(font.has(c)) << "U+" << std::hex << unsigned(c);
    PageSpec bad;
    bad.fontPath = "/nonexistent/font.ttf";
    // A font that cannot be opened is reported as a page of width 0.
    EXPECT_EQ(pagegen::renderPage(bad).width, 0);
}

namespace {

// A PNG decoded to the given simplified-API format; empty on failure.
std::vector<uint8_t> decodePng(const std::string& file, png_uint_32 format, int& w, int& h) {
    std::vector<uint8_t> out;
    png_image img{};
    // libpng's simplified reader requires the version to be set, and the rest of the struct
    // zeroed, before reading begins.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
        return out;
    // The format must be chosen before the size is computed, since PNG_IMAGE_SIZE depends on its
    // channel count: an RGB buffer is three times as large as a grey one.
    img.format = format;
    out.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 asks for tightly packed rows, stored top row first. After a failure the
    // size is still filled in, so callers recognise the failure by the empty vector.
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
        out.clear();
    w = int(img.width);
    h = int(img.height);
    return out;
}

// Decodes a JPEG or PNG page file to grey; empty on failure.
std::vector<uint8_t> decodeGrey(const std::string& file, int& w, int& h) {
    std::vector<uint8_t> out;
    // Bytes 1 to 3 of a PNG signature spell PNG; other data is tried as JPEG. The size test comes
    // first because compare() throws when its start lies beyond the end, as it would for an empty
    // file.
    if (file.size() > 8 && file.compare(1, 3, "PNG") == 0)
        return decodePng(file, PNG_FORMAT_GRAY, w, h);
    tjhandle t = tjInitDecompress();
    int sub = 0, space = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    // TurboJPEG returns 0 on success. The header is read first because the buffer needs the page's
    // size before decoding.
    if (tjDecompressHeader3(t, data, file.size(), &w, &h, &sub, &space) == 0) {
        out.resize(std::size_t(w) * std::size_t(h));
        if (tjDecompress2(t, data, file.size(), out.data(), w, 0, h, TJPF_GRAY, 0) != 0)
            out.clear();
    }
    // Reached on success and on failure alike, so the handle is released either way.
    tjDestroy(t);
    return out;
}

} // namespace

TEST(PagegenFiles, EncodingsKeepThePage) {
    const Encoding encodings[] = {Encoding::GreyJpeg, Encoding::ColourJpeg, Encoding::GreyPng,
                                  Encoding::ColourPng};
    for (Encoding e : encodings) {
        SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(e));
        PageSpec s = cleanSpec(13);
        s.width = 600;
        s.height = 900;
        s.encoding = e;
        const Page p = pagegen::renderPage(s);
        const std::string file = pagegen::encodePage(p, e, 92);
        int w = 0, h = 0;
        const std::vector<uint8_t> g = decodeGrey(file, w, h);
        ASSERT_EQ(w, 600);
        ASSERT_EQ(h, 900);
        // Asserted before the pixel reads below, because a failed decode returns an empty vector.
        ASSERT_EQ(g.size(), std::size_t(600 * 900));
        // Cell bodies stay dark and a margin stays light after the round trip.
        const TruthCell& c = p.truth.lines[0].cells[0];
        int dark = 255;
        for (int y = c.body.y; y < c.body.y + c.body.height; ++y)
            for (int x = c.body.x; x < c.body.x + c.body.width; ++x)
                dark = std::min<int>(dark,
                                     g[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)]);
        // Decoded rows run from the top while the truth counts y upwards, hence h - 1 - y in the
        // loop above.
        EXPECT_LT(dark, 100);
        // Five pixels in from the top left corner, in the margin. The limit is below pure white to
        // leave room for tinted paper and JPEG loss.
        EXPECT_GT(g[std::size_t(5) * std::size_t(w) + 5], 230);
    }
}

TEST(PagegenFiles, JsonHoldsTheTruth) {
    PageSpec s = cleanSpec(14);
    s.tilt = 0.02;
    const Truth t = pagegen::renderPage(s).truth;
    const std::string json = pagegen::truthJson(t);
    for (const char* key :
         {"\"width\": 1200", "\"pitch\": 36", "\"tilt\": 0.02", "\"lines\"", "\"cells\"",
          "\"upright\"", "\"furigana\"", "\"textTop\"", "\"twoTiers\": false"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(json.find(key), std::string::npos) << key;
    }
    const TruthCell& c = t.lines[0].cells[0];
    // The expected text fixes the layout of a box too: four numbers joined by commas without
    // spaces, in the order x, y, width, height.
    const std::string first = "\"body\": [" + std::to_string(c.body.x) + "," +
                              std::to_string(c.body.y) + "," + std::to_string(c.body.width) + "," +
                              std::to_string(c.body.height) + "]";
    EXPECT_NE(json.find(first), std::string::npos);
    // minDepth catches what the final depth cannot: "}{" ends at 0 but dips to -1. Brackets inside
    // strings are counted as well, so they would have to balance too.
    int depth = 0, minDepth = 0;
    for (char ch : json) {
        depth += (ch == '{' || ch == '[') - (ch == '}' || ch == ']');
        minDepth = std::min(minDepth, depth);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(minDepth, 0);
}

TEST(PagegenFiles, BooksAsArchiveAndDirectory) {
    qvttest::TempDir dir;
    std::vector<pagegen::BookPage> pages(3);
    for (int i = 0; i < 3; ++i) {
        pages[std::size_t(i)].spec = cleanSpec(uint64_t(20 + i));
        pages[std::size_t(i)].spec.width = 600;
        pages[std::size_t(i)].spec.height = 900;
    }
    pages[1].spec.encoding = Encoding::GreyPng;
    pages[2].name = "sub/last.jpg";

    const auto truths = pagegen::writeBook(dir.file("book.zip"), pages, true);
    ASSERT_EQ(truths.size(), 3u);
    EXPECT_EQ(truths[1].width, 600);
    const auto entries = qvttest::readZip(dir.file("book.zip"));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    // Unnamed pages are numbered from 1 with three digits and take their extension from the
    // encoding. A given name is kept, with .json in place of its extension for the truth, which
    // directly follows its page.
    EXPECT_EQ(names, (std::vector<std::string>{"p001.jpg", "p001.json", "p002.png", "p002.json",
                                               "sub/last.jpg", "sub/last.json"}));
    // Pages and truths alternate, so entry 3 is the truth of the second page.
    EXPECT_EQ(entries[3].data, pagegen::truthJson(truths[1]));

    pages[2].name.clear();
    // Without its name the third page falls back to p003.jpg. The parent directory a does not
    // exist yet and has to be created, and the last argument suppresses the JSON files.
    ASSERT_EQ(pagegen::writeBook(dir.file("a/book"), pages, false, false).size(), 3u);
    EXPECT_FALSE(qvttest::readFile(dir.file("a/book/p001.jpg")).empty());
    EXPECT_FALSE(qvttest::readFile(dir.file("a/book/p003.jpg")).empty());
    EXPECT_TRUE(qvttest::readFile(dir.file("a/book/p001.json")).empty());

    // Unlike the directory case, an archive's missing parent is not created; failure shows as an
    // empty list of truths.
    EXPECT_TRUE(pagegen::writeBook(dir.file("missing/dir/book.zip"), pages, true).empty());
}

TEST(PagegenFiles, SampleBookIsVaried) {
    const auto book = pagegen::sampleBook();
    ASSERT_GE(book.size(), 10u);
    int tilted = 0, pictures = 0, illustrations = 0, continued = 0, png = 0, colour = 0;
    for (const auto& p : book) {
        EXPECT_EQ(p.spec.width, 1200);
        EXPECT_EQ(p.spec.height, 1800);
        tilted += p.spec.tilt != 0.0;
        pictures += p.spec.picture;
        illustrations += p.spec.illustration;
        continued += !p.spec.startsParagraph;
        png += p.spec.encoding == Encoding::GreyPng;
        colour += p.spec.encoding == Encoding::ColourJpeg;
    }
    EXPECT_GE(tilted, 2);
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(illustrations, 1);
    EXPECT_GE(continued, 5);
    EXPECT_EQ(png, 1);
    EXPECT_EQ(colour, 1);
}

TEST(PagegenFiles, CommandLineWritesPagesAndBooks) {
    qvttest::TempDir dir;
    const std::string tool = std::string(QVT_TOOLS_DIR) + "/pagegen";
    auto r = qvttest::runProgram(tool, {"page", "--seed", "3", "--width", "600", "--height", "900",
                                        "--two-tiers", dir.file("one.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    int w = 0, h = 0;
    // 540,000 grey pixels. A missing or damaged file decodes to nothing, so the size check covers
    // writing and decoding together.
    EXPECT_EQ(decodeGrey(qvttest::readFile(dir.file("one.png")), w, h).size(), 600u * 900u);
    EXPECT_NE(qvttest::readFile(dir.file("one.json")).find("\"twoTiers\": true"),
              std::string::npos);

    r = qvttest::runProgram(tool, {"book", "--pages", "2", "--width", "600", "--height", "900",
                                   "--dir", dir.file("book")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(qvttest::readFile(dir.file("book/p002.jpg")).empty());

    r = qvttest::runProgram(tool, {"page", "--frobnicate", dir.file("x.jpg")});
    // An unknown option must end with status 2 and the usage text on the error stream.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
}

namespace {

// An RGB PNG decoded; empty on failure.
std::vector<uint8_t> decodeRgb(const std::string& file, int& w, int& h) {
    return decodePng(file, PNG_FORMAT_RGB, w, h);
}

struct Rgb {
    int r, g, b;
};

// Whether a pixel within one of raster point (x, y) has the colour.
bool colourNear(const std::vector<uint8_t>& rgb, int w, int h, int x, int y, Rgb c) {
    // Searches the nine pixels around the point for an exact colour match, which tolerates
    // outlines rounded one pixel off. A false result means that none of the nine has the colour.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int col = x + dx, row = h - 1 - (y + dy);
            // Neighbours beyond the edge are skipped, so a point on the border can be asked about:
            // at (0, 0) four pixels remain.
            if (col < 0 || row < 0 || col >= w || row >= h)
                continue;
            const uint8_t* p = &rgb[(std::size_t(row) * std::size_t(w) + std::size_t(col)) * 3];
            if (p[0] == c.r && p[1] == c.g && p[2] == c.b)
                return true;
        }
    return false;
}

} // namespace

TEST(Overlay, DrawsTheRecordsOverThePages) {
    qvttest::TempDir dir;
    const std::string book = dir.file("book");
    std::vector<pagegen::BookPage> pages(3);
    for (auto& p : pages) {
        p.spec.width = 600;
        p.spec.height = 900;
        // PNG is lossless, and the pages are written under the names p001.png to p003.png that the
        // records below refer to.
        p.spec.encoding = Encoding::GreyPng;
    }
    ASSERT_EQ(pagegen::writeBook(book, pages, false, false).size(), 3u);

    // A data file written by hand: a page with one cell of each kind, a tilted
    // page with one cell, and a page without cells.
    std::vector<char> file(20, 0);
    file[0] = 1;
    file[1] = 1;
    file[2] = char(0x80);
    file[18] = 3;
    {
        qLT::qLTPage page;
        page.image = std::make_unique<qLT::qLTImage>(600, 900);
        page.textTop = 800;
        page.textBottom = 100;
        page.charPitch = 40.0;
        // Covers columns 100 to 139 and rows 500 to 539; the colour checks further down rely on
        // these edges.
        qLT::qLTChar glyph(100, 500, 40, 40);
        glyph.punctMark = 1;
        page.chars.push_back(glyph);
        page.chars.push_back(qLT::qLTChar(100, 460, 40, 40, qLT::kindSpace));
        page.chars.push_back(qLT::qLTChar(100, 420, 40, 30, qLT::kindCrlf));
        page.chars.push_back(qLT::qLTChar(200, 300, 100, 150, qLT::kindPicture));
        // Starts at column 141, clear of the glyph's last column 139, so its outline can be told
        // from the glyph's.
        page.furigana.push_back({141, 500, 20, 40, -1});
        qLT::appendPageRecord(file, page, 0.0, "p001.png");
    }
    {
        qLT::qLTPage page;
        page.image = std::make_unique<qLT::qLTImage>(600, 900);
        page.textTop = 800;
        page.textBottom = 100;
        page.charPitch = 40.0;
        page.chars.push_back(qLT::qLTChar(300, 700, 40, 40));
        qLT::appendPageRecord(file, page, 0.05, "p002.png");
    }
    {
        qLT::qLTPage page;
        qLT::appendPageRecord(file, page, 0.0, "p003.png");
    }
    // Scrambling comes after the last record because it works on the buffer as it stands; a record
    // appended later would remain plain.
    qLT::scrambleBuffer(file, qLT::xorKey());
    qvttest::writeFile(book + "/d.qvd", std::string(file.begin(), file.end()));

    const std::string tool = std::string(QVT_TOOLS_DIR) + "/overlay";
    const auto r = qvttest::runProgram(tool, {book, dir.file("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The space, the line end and the picture count as cells beside the glyph, which makes four;
    // furigana are counted separately.
    EXPECT_NE(r.out.find("p001.png: 4 cells, 1 furigana"), std::string::npos) << r.out;

    int w = 0, h = 0;
    auto img = decodeRgb(qvttest::readFile(dir.file("out/p001.png")), w, h);
    ASSERT_EQ(w, 600);
    ASSERT_EQ(h, 900);
    const Rgb blue{0, 90, 255}, green{0, 170, 0}, red{230, 0, 0}, magenta{200, 0, 200},
        orange{255, 140, 0}, cyan{0, 180, 200};
    EXPECT_TRUE(colourNear(img, w, h, 100, 500, blue));
    EXPECT_TRUE(colourNear(img, w, h, 120, 539, blue));
    // The point lies well inside the glyph's box, so its nine pixels are clear of the outline; a
    // filled box would fail here.
    EXPECT_FALSE(colourNear(img, w, h, 115, 515, blue)) << "outlines only";
    EXPECT_TRUE(colourNear(img, w, h, 135, 535, red)) << "the punctuation mark";
    EXPECT_TRUE(colourNear(img, w, h, 120, 460, green));
    // The line end's box spans columns 100 to 139 and rows 420 to 449, so this is its middle,
    // where the strokes of the cross meet.
    EXPECT_TRUE(colourNear(img, w, h, 120, 435, red)) << "the line end's cross";
    EXPECT_TRUE(colourNear(img, w, h, 200, 400, magenta));
    EXPECT_TRUE(colourNear(img, w, h, 150, 500, orange));
    // Row 800 is textTop, and row 100 in the next check is textBottom. Points near the left and
    // right edges show that these lines extend far beyond the cells.
    EXPECT_TRUE(colourNear(img, w, h, 10, 800, cyan));
    EXPECT_TRUE(colourNear(img, w, h, 590, 100, cyan));

    // The tilted page's box is carried back by the inverse of qvt's turn.
    img = decodeRgb(qvttest::readFile(dir.file("out/p002.png")), w, h);
    // For a tilt of 0.05 the sine is 0.05 / 1.0025, about 0.0499, and the cosine about 0.9988.
    const double s = 0.05 / (0.05 * 0.05 + 1.0), c = std::sqrt(1.0 - s * s);
    // Offset of the pixel's centre from the page's centre (300, 450), here 0.5 and 250.5. The turn
    // carries the box's corner (300, 700) to pixel (288, 700).
    const double u = 300.5 - 300.0, v = 700.5 - 450.0;
    const int x = int(std::floor(300.0 + c * u - s * v));
    const int y = int(std::floor(450.0 + s * u + c * v));
    EXPECT_TRUE(colourNear(img, w, h, x, y, blue)) << x << "," << y;
    // The turned corner lies near (325, 741), so blue at this spot would mean that the box was
    // drawn without the turn.
    EXPECT_FALSE(colourNear(img, w, h, 339, 739, blue)) << "the unturned corner";

    img = decodeRgb(qvttest::readFile(dir.file("out/p003.png")), w, h);
    EXPECT_TRUE(colourNear(img, w, h, 0, 0, red)) << "a page without cells is framed";

    // A book directory that does not exist gives status 1.
    EXPECT_EQ(qvttest::runProgram(tool, {dir.file("nothing"), dir.file("out2")}).status, 1);
}
