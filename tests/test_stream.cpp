// The reading-order stream: gaps before lines (picture cells or line ends),
// indent spaces and paragraph line ends, the cell pass (blank cells, the first
// kept cell and its halving, the second cell's boundary, the last small blot),
// the page end, and the growth of lines to the text area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/qLTPage.h"
#include "page/qLTPageSetImage.h"
#include "pagefixture.h"

using qLT::qLTChar;
using qLT::qLTPage;
using qLT::qLTTile;
using qvttest::paint;

namespace {

// A page with pitch 40; lines are added from the right.
struct StreamPage : qvttest::PaperPage {
    explicit StreamPage(int w = 1200, int h = 1200) : PaperPage(w, h, 40.0) {}
    // A cell with solid ink inside it, too tall to be a mark.
    qLTChar glyph(int x, int y, int w, int h) {
        paint(image(), x + 5, y + 3, w - 10, h - 6);
        return qLTChar(x, y, w, h);
    }
    void addLine(std::vector<qLTChar> cells, int lineTop) {
        page.lineCells.push_back(std::move(cells));
        page.lineTops.push_back(lineTop);
        page.lineBottoms.push_back(0);
    }
    void addPicture(int x, int y, int w, int h) {
        page.pictureTiles.push_back(qLTTile(image(), x, y, w, h));
    }
    std::vector<qLTChar> run(qLTRect area) {
        std::vector<qLTChar> out{qLTChar(1, 1, 1, 1)}; // emptied first
        page.getCharacters(out, area);
        return out;
    }
    // One letter per cell: G glyph, S space, C line end, P picture, E page end.
    std::string kinds(const std::vector<qLTChar>& out) {
        std::string s;
        for (const qLTChar& c : out) {
            const bool pageEnd = c.kind == qLT::kindCrlf && c.width == image().width;
            s += pageEnd ? 'E' : "GSCP"[c.kind];
        }
        return s;
    }
};

using qvttest::Box;
using qvttest::expectBox;

// Text area whose top row is 1000 and bottom row 200.
qLTRect area(float x, float right) {
    return qLTRect{x, 200, right - x, 800};
}

} // namespace

TEST(Stream, IndentSpaces) {
    // p = 40, area top 1000: one space from 3/4 pitch below the top, one more
    // per further whole pitch. A top of 930 lies exactly one pitch below 970
    // and gets two.
    struct Case {
        int lineTop;
        int spaces;
    } cases[] = {{971, 0}, {970, 1}, {931, 1}, {930, 2}, {920, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineTop);
        StreamPage sp;
        sp.addLine({sp.glyph(700, c.lineTop - 40, 40, 40), sp.glyph(700, c.lineTop - 80, 40, 40)},
                   c.lineTop);
        const std::vector<qLTChar> out = sp.run(area(300, 740));
        EXPECT_EQ(sp.kinds(out), std::string(static_cast<std::size_t>(c.spaces), 'S') + "GGCE");
        EXPECT_EQ(sp.page.startsParagraph, c.spaces > 0);
        if (c.spaces > 0)
            expectBox(out[0], {0, 0, 40, 40});
    }
}

TEST(Stream, GapBeforeALine) {
    // The cursor starts at 620 (half a pitch right of the area); the line's
    // right edge is 492: a gap of 128 columns.
    struct Case {
        const char* what;
        std::vector<Box> pictures;
        std::string kinds;
        Box picture;
        int spaceAbove, spaceBelow, leftOffset, spaceRight;
    } cases[] = {
        {"no picture: two line ends, 8 columns left", {}, "CCGGCE", {}, 0, 0, 0, 0},
        {"a picture tile above row 9999 only", {{500, 10000, 50, 100}}, "CCGGCE", {}, 0, 0, 0, 0},
        {"one picture", {{500, 300, 50, 100}}, "PGGCE", {500, 300, 50, 100}, 600, 100, 48, 70},
        {"the union of two pictures",
         {{500, 300, 50, 100}, {560, 250, 30, 50}},
         "PGGCE",
         {500, 250, 90, 150},
         600,
         50,
         48,
         30},
        {"a picture right of the area moves the cursor",
         {{700, 300, 30, 30}},
         "PGGCE",
         {700, 300, 30, 30},
         670,
         100,
         248,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPage sp;
        for (const Box& b : c.pictures)
            sp.addPicture(b.x, b.y, b.w, b.h);
        sp.addLine({sp.glyph(452, 900, 40, 40), sp.glyph(452, 860, 40, 40)}, 1000);
        const std::vector<qLTChar> out = sp.run(area(100, 600));
        EXPECT_EQ(sp.kinds(out), c.kinds);
        const bool picture = c.kinds[0] == 'P';
        EXPECT_EQ(sp.page.pictureCount, picture ? 1 : 0);
        if (!picture) {
            expectBox(out[0], {0, 0, 40, 40});
            continue;
        }
        expectBox(out[0], c.picture);
        EXPECT_EQ(out[0].spaceAbove, c.spaceAbove);
        EXPECT_EQ(out[0].spaceBelow, c.spaceBelow);
        EXPECT_EQ(out[0].leftOffset, c.leftOffset);
        EXPECT_EQ(out[0].spaceRight, c.spaceRight);
        EXPECT_EQ(out[0].flags(), 0xC3);
    }
}

TEST(Stream, PictureBetweenTwoLines) {
    StreamPage sp;
    sp.addPicture(550, 300, 60, 100);
    sp.addLine({sp.glyph(700, 960, 40, 40), sp.glyph(700, 210, 40, 40)}, 1000);
    sp.addLine({sp.glyph(452, 960, 40, 40), sp.glyph(452, 920, 40, 40)}, 1000);
    const std::vector<qLTChar> out = sp.run(area(452, 740));
    EXPECT_EQ(sp.kinds(out), "GGPGGCE");
    EXPECT_EQ(sp.page.pictureCount, 1);
    expectBox(out[2], {550, 300, 60, 100});
    EXPECT_EQ(out[2].spaceRight, 700 - 610);
    EXPECT_EQ(out[2].leftOffset, 550 - 452);
}

TEST(Stream, FirstCellHalvedAtTwoPitches) {
    // An unindented line whose first cell starts h rows below the area top: the
    // cell is stretched to the top and split when 72 < h < 88.
    struct Case {
        int h;
        std::vector<Box> head;
    } cases[] = {
        {72, {{452, 928, 40, 72}, {452, 888, 40, 40}}},
        {80, {{452, 960, 40, 40}, {452, 920, 40, 40}, {452, 880, 40, 40}}},
        {88, {{452, 912, 40, 88}, {452, 872, 40, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        StreamPage sp;
        const int y = 1000 - c.h;
        sp.addLine({sp.glyph(452, y, 40, 40), sp.glyph(452, y - 40, 40, 40)}, 1000);
        const std::vector<qLTChar> out = sp.run(area(100, 492));
        ASSERT_EQ(out.size(), c.head.size() + 2);
        for (std::size_t i = 0; i < c.head.size(); ++i) {
            SCOPED_TRACE(i);
            expectBox(out[i], c.head[i]);
            EXPECT_EQ(out[i].kind, qLT::kindGlyph);
        }
        EXPECT_EQ(sp.page.lineCells[0][0].height, c.h); // the line keeps the whole cell
    }
}

TEST(Stream, TailLineEnds) {
    // Area rows 100 .. 200. The right line runs to the foot; the left line is
    // one cell starting at row y (a single tail when y > 130).
    struct Case {
        const char* what;
        int rightCells;
        int y;
        std::string kinds;
        bool lastLineOpen;
    } cases[] = {
        {"no line end before: two tail line ends", 3, 131, "GGGGCC", false},
        {"after a line end: one more", 3, 140, "GGGGCC", false},
        {"three cells in all: nothing", 2, 131, "GGG", true},
        {"not a single tail: the page end", 3, 129, "GGGGE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPage sp;
        std::vector<qLTChar> right{sp.glyph(500, 160, 40, 40), sp.glyph(500, 130, 40, 30)};
        if (c.rightCells == 3)
            right.push_back(sp.glyph(500, 100, 40, 30));
        sp.addLine(right, 200);
        sp.addLine({sp.glyph(440, c.y, 40, 40)}, 200);
        const std::vector<qLTChar> out = sp.run(qLTRect{100, 100, 440, 100});
        EXPECT_EQ(sp.kinds(out), c.kinds);
        EXPECT_EQ(sp.page.lastLineOpen, c.lastLineOpen);
    }
}

TEST(Stream, PageEndRightOfTheLeftSixth) {
    for (int x : {200, 199}) {
        SCOPED_TRACE(x);
        StreamPage sp; // 1200 wide: W/6 = 200
        sp.addLine({sp.glyph(x, 900, 40, 40), sp.glyph(x, 860, 40, 40)}, 1000);
        const std::vector<qLTChar> out = sp.run(area(static_cast<float>(x), x + 40.0f));
        EXPECT_EQ(sp.kinds(out), x == 200 ? "GGCE" : "GGC");
        if (x == 200)
            expectBox(out.back(), {0, 0, 1200, 1200});
    }
}

TEST(Stream, LineEndsNarrowedToAPitch) {
    StreamPage sp(60, 1200); // a page-end line end 60 wide becomes 40 wide
    sp.addLine({sp.glyph(12, 900, 40, 40), sp.glyph(12, 860, 40, 40)}, 1000);
    const std::vector<qLTChar> out = sp.run(area(12, 52));
    ASSERT_EQ(out.size(), 4u);
    expectBox(out[2], {0, 0, 40, 40});
    expectBox(out[3], {0, 0, 40, 1200});
    EXPECT_EQ(out[3].kind, qLT::kindCrlf);
}

TEST(Stream, NoGlyphNoStream) {
    StreamPage sp;
    sp.addPicture(500, 300, 50, 100);
    sp.page.furigana.push_back(qLT::qLTFurigana{1, 2, 3, 4, -1});
    sp.addLine({qLTChar(452, 900, 40, 40), qLTChar(452, 860, 40, 40)}, 1000);
    const std::vector<qLTChar> out = sp.run(area(100, 600));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(sp.page.furigana.empty());
    EXPECT_EQ(sp.page.pictureCount, 1);
    EXPECT_EQ(sp.page.lineCells[0][1].kind, qLT::kindSpace);
}

TEST(Stream, BlankFirstCellIsDropped) {
    // Its ink height (-1: none) goes to the next cell, which keeps its top
    // below the indented line's top.
    StreamPage sp;
    sp.addLine({qLTChar(452, 929, 40, 10), sp.glyph(452, 880, 40, 48)}, 930);
    const std::vector<qLTChar> out = sp.run(area(100, 492));
    EXPECT_EQ(sp.kinds(out), "SSGCE");
    expectBox(out[2], {452, 880, 40, 47});
    EXPECT_EQ(sp.page.lineCells[0][1].height, 47);
    EXPECT_TRUE(sp.page.startsParagraph);
}

TEST(Stream, ParagraphLineEnds) {
    // The right line ends at the foot (row 210) or early (row 600); the left line
    // is indented, opens with a mark, or is plain.
    enum Left { indented, opening, plain };
    struct Case {
        const char* what;
        int rightEnd;
        Left left;
        std::string kinds;
    } cases[] = {
        {"open line, then an indented one", 210, indented, "GGCSGGCE"},
        {"closed line, then an indented one", 600, indented, "GGCSGGCE"},
        {"open line, then an opening mark", 210, opening, "GGCGGCE"},
        {"closed line, then an opening mark", 600, opening, "GGCGGCE"},
        {"open line, then a plain line", 210, plain, "GGGGCE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPage sp;
        sp.addLine({sp.glyph(560, 960, 40, 40), sp.glyph(560, c.rightEnd, 40, 40)}, 1000);
        const int top = c.left == indented ? 960 : 1000;
        qLTChar first = sp.glyph(500, top - 40, 40, 40);
        first.openBracket = c.left == opening ? 1 : 0;
        sp.addLine({first, sp.glyph(500, top - 80, 40, 40)}, top);
        const std::vector<qLTChar> out = sp.run(area(100, 600));
        EXPECT_EQ(sp.kinds(out), c.kinds);
        EXPECT_FALSE(sp.page.startsParagraph);
        EXPECT_FALSE(sp.page.lastLineOpen);
    }
}

TEST(Stream, StartsParagraph) {
    struct Case {
        const char* what;
        bool emptyFirst;
        int lineTop;
        Box first;
        Box mark; // painted when w > 0
        bool starts;
    } cases[] = {
        {"short first cell, top more than p/3 below", false, 980, {560, 967, 40, 13}, {}, true},
        {"short first cell, top within p/3", false, 990, {560, 977, 40, 13}, {}, false},
        {"opening mark found by the probe",
         false,
         1000,
         {560, 960, 40, 40},
         {590, 962, 8, 8},
         true},
        {"rightmost entry empty, next line indented", true, 960, {560, 920, 40, 40}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPage sp;
        if (c.emptyFirst)
            sp.addLine({}, 1000);
        qLTChar first = c.mark.w > 0 ? qLTChar(c.first.x, c.first.y, c.first.w, c.first.h)
                                     : sp.glyph(c.first.x, c.first.y, c.first.w, c.first.h);
        if (c.mark.w > 0)
            paint(sp.image(), c.mark.x, c.mark.y, c.mark.w, c.mark.h);
        sp.addLine({first, sp.glyph(560, c.first.y - 40, 40, 40)}, c.lineTop);
        sp.run(area(100, 600));
        EXPECT_EQ(sp.page.startsParagraph, c.starts);
    }
}

TEST(Stream, SecondCellBoundary) {
    // The first cell is stretched to rows 950 .. 999 (50 rows); with a second
    // cell of 30 rows they make 80, and the boundary moves to the first row
    // below 0.5 of 960, 961, 959, 962.
    struct Case {
        const char* what;
        int secondHeight;
        int darkFrom, darkRows;
        Box first, second;
    } cases[] = {
        {"moves to row 961", 30, 960, 1, {560, 961, 40, 39}, {560, 920, 40, 41}},
        {"second cell 0.9 pitches: stays", 36, 960, 1, {560, 950, 40, 50}, {560, 920, 40, 36}},
        {"no clear row: stays", 30, 959, 4, {560, 950, 40, 50}, {560, 920, 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPage sp;
        paint(sp.image(), 565, 965, 30, 31);
        paint(sp.image(), 560, c.darkFrom, 40, c.darkRows);
        paint(sp.image(), 565, 923, 30, 23);
        sp.addLine({qLTChar(560, 950, 40, 50), qLTChar(560, 920, 40, c.secondHeight)}, 1000);
        const std::vector<qLTChar> out = sp.run(area(100, 600));
        ASSERT_EQ(sp.kinds(out), "GGCE");
        expectBox(out[0], c.first);
        expectBox(out[1], c.second);
        EXPECT_EQ(sp.page.lineCells[0][0].height, 50);
        EXPECT_EQ(sp.page.lineCells[0][1].height, c.second.h);
    }
}

TEST(Stream, LastSmallBlot) {
    // The last cell holds 6 rows of ink: it grows to (int)(40 + 34 / 2) = 57
    // rows keeping its top (920), at most down to the area bottom.
    struct Case {
        const char* what;
        int secondHeight;
        bool punct;
        float areaBottom;
        Box second, last;
    } cases[] = {
        {"grows", 40, false, 200, {560, 920, 40, 40}, {560, 863, 40, 57}},
        {"with the cell above, 82 rows: boundary at row 903",
         25,
         false,
         200,
         {560, 903, 40, 42},
         {560, 863, 40, 40}},
        {"down to the area bottom", 40, false, 870, {560, 920, 40, 40}, {560, 870, 40, 50}},
        {"a punctuation cell does not grow", 40, true, 200, {560, 920, 40, 40}, {560, 880, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPage sp;
        paint(sp.image(), 570, 892, 10, 7);
        qLTChar last(560, 880, 40, 40);
        last.punctMark = c.punct ? 1 : 0;
        sp.addLine({sp.glyph(560, 960, 40, 40), sp.glyph(560, 920, 40, c.secondHeight), last},
                   1000);
        const std::vector<qLTChar> out =
            sp.run(qLTRect{100, c.areaBottom, 500, 1000 - c.areaBottom});
        ASSERT_GE(out.size(), 3u);
        expectBox(out[1], c.second);
        expectBox(out[2], c.last);
        const qLTChar& kept = sp.page.lineCells[0][2];
        EXPECT_EQ(kept.y, c.last.y);
        EXPECT_EQ(kept.height, c.last.h);
        EXPECT_EQ(sp.page.lineCells[0][1].height, c.secondHeight);
    }
}

TEST(LayoutCells, LinesGrowToTheTextArea) {
    // Three one-cell lines; the text area is rows 100 .. 500 (the right line).
    // A line grows when it falls short by less than a third of a pitch.
    struct Case {
        int y, h;
        int grownY, grownH;
    } cases[] = {
        {113, 380, 100, 400}, // 13 rows short at the foot, 7 at the top
        {114, 376, 114, 386}, // 14 short at the foot: only the top grows
        {100, 386, 100, 386}, // 14 short at the top: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        qvttest::PaperPage paper(600, 800, 40.0);
        qLTPage& page = paper.page;
        std::vector<qLTTile> lines{qLTTile(*page.image, 100, c.y, 40, c.h),
                                   qLTTile(*page.image, 300, 100, 40, 400)};
        for (const qLTTile& t : lines) {
            page.lineRects.push_back(qLTRect{static_cast<float>(t.x), static_cast<float>(t.y),
                                             static_cast<float>(t.width),
                                             static_cast<float>(t.height)});
            page.lineCuts.push_back({0, t.height});
            page.lineRightMark.push_back(0);
        }
        qLT::layoutCells(page, lines);
        ASSERT_EQ(page.lineRects.size(), 2u);
        EXPECT_EQ(page.lineRects[0].y, static_cast<float>(c.grownY));
        EXPECT_EQ(page.lineRects[0].height, static_cast<float>(c.grownH));
        EXPECT_EQ(lines[0].y, c.grownY);
        EXPECT_EQ(lines[0].height, c.grownH);
        EXPECT_EQ(page.lineRects[1].y, 100.0f);
        EXPECT_EQ(page.lineRects[1].height, 400.0f);
        EXPECT_EQ(page.lineCells.size(), 2u); // cut and collected again
        EXPECT_TRUE(page.chars.empty());      // a blank page has no glyph
    }
}
