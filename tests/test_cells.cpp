// Cells of a line: the crowded page, the pair merge and the re-cuts of a cut
// list, the top, bottom and extra cells, the first cell's probe, the marks of a
// small ink box in a cell, and the text area around the lines' end cells.
#include <gtest/gtest.h>

#include <vector>

#include "page/qLTPage.h"
#include "pagefixture.h"

using qLT::qLTChar;
using qLT::qLTPage;
using qLT::qLTTile;
using qvttest::paint;

namespace {

// A 600 x 800 page with pitch 40; lines are added with their cut lists.
struct CellPage : qvttest::PaperPage {
    CellPage() : PaperPage(600, 800, 40.0) {}
    // The three lists run in parallel, one entry per line, so they have to grow together. Cuts are
    // rows counted up from y, from 0 to the line's height.
    void addLine(float x, float y, float w, float h, std::vector<int> cuts, int rightMark = 0) {
        page.lineRects.push_back(qLTRect{x, y, w, h});
        page.lineCuts.push_back(std::move(cuts));
        page.lineRightMark.push_back(rightMark);
    }
    // The cells of the only line.
    const std::vector<qLTChar>& cells() {
        // Each call collects again from the line lists. The size check also shows that lineCells
        // is rebuilt and not appended to, as some tests call this twice on one page.
        page.collectCharas();
        EXPECT_EQ(page.lineCells.size(), 1u);
        // Static because a reference is returned; it lets a failed size check be reported without
        // indexing an empty list.
        static const std::vector<qLTChar> none;
        return page.lineCells.empty() ? none : page.lineCells[0];
    }
};

using qvttest::Box;
using qvttest::expectBox;

void expectBoxes(const std::vector<qLTChar>& cells, const std::vector<Box>& boxes) {
    // A fatal failure leaves only this helper, which is enough to keep the loop from indexing past
    // the shorter list.
    ASSERT_EQ(cells.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        expectBox(cells[i], boxes[i]);
    }
}

bool isPlain(const qLTChar& c) {
    return c.usesLower && c.usesUpper && !c.punctMark && !c.openBracket && !c.closeBracket &&
           c.kind == qLT::kindGlyph;
}

// The interior cuts of a line at row y, read off its cells: every cell above
// the bottom cell starts at its own cut (no extra cell in these cases).
std::vector<int> interiorCuts(const std::vector<qLTChar>& cells, int y) {
    // Cells are stored from the top down, so walking backwards gives the cuts in rising order. The
    // walk starts one before the last cell, whose start is cut 0, and needs at least one cell in
    // the list.
    std::vector<int> q;
    for (std::size_t j = cells.size() - 1; j-- > 0;)
        q.push_back(cells[j].y - y);
    return q;
}

} // namespace

TEST(CollectCharas, PairMergeAtPitch40) {
    // lo1 = 32 and hi1 = 50: the pair 0 .. d becomes one cell for 32 < d < 50.
    struct Case {
        // Both limits are exclusive: 32 and 50 keep the cut at 10 and give three cells, while 33
        // and 49 drop it and give two.
        int d;
        std::size_t cells;
    } cases[] = {{32, 3}, {33, 2}, {49, 2}, {50, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        CellPage cp;
        cp.addLine(100, 100, 40, 200, {0, 10, c.d, 200});
        EXPECT_EQ(cp.cells().size(), c.cells);
    }
    // {0, 20, 40, 80}: 20 goes, then the scan stops.
    CellPage cp;
    // The lower pair spans 40 rows and merges. Joining the result with the next piece would span
    // 80, beyond the limit, so two cells of 40 remain.
    cp.addLine(100, 100, 40, 80, {0, 20, 40, 80});
    expectBoxes(cp.cells(), {{100, 140, 40, 40}, {100, 100, 40, 40}});
    EXPECT_EQ(cp.page.lineCuts[0], (std::vector<int>{0, 20, 40, 80})); // not changed
}

TEST(CollectCharas, RecutsAtPitch40) {
    // lo = 36, hi = 44: two-cell re-cuts for spans of 73 .. 87 rows, three-cell
    // re-cuts for 109 .. 131, each only when the old cut row carries more ink.
    // The line is rows 100 .. 399; a dark row lies at cut 20 when inked.
    struct Case {
        const char* what;
        std::vector<int> cuts;
        bool inked;
        // Expected cuts between 0 and the line's end. The new rows are rounded to the nearest:
        // half of 73 is 36.5 and gives 37, and the thirds of 109 are 36.3 and 72.7, giving 36 and
        // 73. The three-cell form puts two cuts in place of one.
        std::vector<int> interior;
    } cases[] = {
        {"72 rows", {0, 20, 72, 300}, true, {20, 72}},
        {"73 rows: middle row 37", {0, 20, 73, 300}, true, {37, 73}},
        {"87 rows: middle row 44", {0, 20, 87, 300}, true, {44, 87}},
        {"88 rows", {0, 20, 88, 300}, true, {20, 88}},
        {"73 rows, old cut row blank", {0, 20, 73, 300}, false, {20, 73}},
        {"two cells of about a pitch each", {0, 40, 80, 300}, true, {40, 80}},
        {"108 rows", {0, 20, 108, 300}, true, {20, 108}},
        {"109 rows: thirds", {0, 20, 109, 300}, true, {36, 73, 109}},
        {"131 rows: thirds", {0, 20, 131, 300}, true, {44, 87, 131}},
        {"132 rows", {0, 20, 132, 300}, true, {20, 132}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page for each case keeps the painted row of one from counting as ink in the
        // next. Rows where a new cut would fall stay blank, so the inked old cut always loses the
        // comparison.
        CellPage cp;
        if (c.inked)
            paint(cp.image(), 100, 100 + c.cuts[1], 40, 1);
        cp.addLine(100, 100, 40, 300, c.cuts);
        EXPECT_EQ(interiorCuts(cp.cells(), 100), c.interior);
    }
}

TEST(CollectCharas, CrowdedPage) {
    // Gaps between lines 40 wide; narrow means below 5 columns.
    struct Case {
        // Columns between the right edge of one line and the left edge of the next. A single gap
        // does not make a page crowded, even at width 0, and neither do two zero gaps beside one
        // of 10.
        std::vector<int> gaps;
        bool crowded;
    } cases[] = {
        {{0}, false}, {{4, 4}, true}, {{4, 5}, false}, {{0, 0, 10}, false}, {{0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gaps " << testing::PrintToString(c.gaps));
        CellPage cp;
        float x = 20;
        cp.addLine(x, 100, 40, 80, {0, 40, 80});
        for (int g : c.gaps) {
            x += 40 + g;
            cp.addLine(x, 100, 40, 80, {0, 40, 80});
        }
        cp.page.collectCharas();
        // A crowded page yields no cells at all, rather than cells for some of its lines.
        EXPECT_EQ(cp.page.lineCells.empty(), c.crowded) << c.gaps.size() << " gaps";
        EXPECT_EQ(cp.page.lineCells.size(), c.crowded ? 0u : c.gaps.size() + 1);
    }
}

TEST(CollectCharas, LinesFromTheRight) {
    CellPage cp;
    // Added left line first, so the order of the results shows the sorting. The tops and bottoms
    // must follow the same order as lineCells: 120 + 200 = 320 for the right line, then 100 + 80 =
    // 180.
    cp.addLine(100, 100, 40, 80, {0, 40, 80});
    cp.addLine(200, 120, 40, 200, {0, 200});
    // An entry left from before, to show that collecting clears the list.
    cp.page.furigana.push_back(qLT::qLTFurigana{1, 2, 3, 4, -1});
    cp.page.collectCharas();
    ASSERT_EQ(cp.page.lineCells.size(), 2u);
    expectBoxes(cp.page.lineCells[0], {{200, 120, 40, 200}});
    EXPECT_EQ(cp.page.lineCells[1].size(), 2u);
    EXPECT_EQ(cp.page.lineTops, (std::vector<int>{320, 180}));
    EXPECT_EQ(cp.page.lineBottoms, (std::vector<int>{120, 100}));
    EXPECT_TRUE(cp.page.furigana.empty());
}

TEST(CollectCharas, ShortLineIsItsRectangle) {
    CellPage cp;
    // With no interior cut the line is taken whole, although it is five pitches tall, and its
    // right-side mark of 1 is not passed on.
    cp.addLine(100, 100, 40, 200, {0, 200}, 1);
    const std::vector<qLTChar>& cells = cp.cells();
    expectBoxes(cells, {{100, 100, 40, 200}});
    EXPECT_TRUE(isPlain(cells[0])); // no punctMark from the line's mark
}

TEST(CollectCharas, LastCellTakesTheRightSideMark) {
    for (int mark : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mark " << mark);
        CellPage cp;
        cp.addLine(100, 100, 40, 80, {0, 40, 80}, mark);
        const std::vector<qLTChar>& cells = cp.cells();
        ASSERT_EQ(cells.size(), 2u);
        EXPECT_FALSE(cells[0].punctMark);
        EXPECT_EQ(cells[1].punctMark, mark);
    }
}

TEST(CollectCharas, TopCellOfTenRows) {
    // Made 40 rows tall, probed so, then clipped to the line's top again unless
    // the probe finds an opening mark in the raised part.
    CellPage plain;
    // The pair 0 .. 50 lies just on the exclusive merge limit, so the cut at 40 survives and
    // leaves a top cell of rows 140 .. 149.
    plain.addLine(100, 100, 40, 50, {0, 40, 50});
    expectBoxes(plain.cells(), {{100, 140, 40, 10}, {100, 100, 40, 40}});
    EXPECT_TRUE(isPlain(plain.cells()[0]));

    CellPage marked;
    paint(marked.image(), 130, 142, 8, 8); // low in the cell, reaching its right fifth
    marked.addLine(100, 100, 40, 50, {0, 40, 50});
    const std::vector<qLTChar>& cells = marked.cells();
    // The top cell keeps its raised height and ends at row 180, 30 rows above the line's own top
    // of 150.
    expectBoxes(cells, {{100, 140, 40, 40}, {100, 100, 40, 40}});
    EXPECT_TRUE(cells[0].openBracket);
    EXPECT_FALSE(cells[0].usesUpper);
    EXPECT_TRUE(cells[0].usesLower);
}

TEST(CollectCharas, BottomAndExtraCells) {
    struct Case {
        const char* what;
        float y, h;
        std::vector<int> cuts;
        Box ink; // painted when w > 0
        std::vector<Box> cells;
        // One entry per expected cell, from the top down, like the boxes.
        std::vector<bool> closeBracket;
    } cases[] = {
        {"Q[1] = 15: a short bottom cell below the line",
         200,
         95,
         {0, 15, 55, 95},
         {0, 0, 0, 0},
         {{100, 255, 40, 40}, {100, 215, 40, 40}, {100, 175, 40, 40}},
         {false, false, true}},
        {"Q[1] = 50 with ink below: an extra cell of half a pitch",
         200,
         130,
         {0, 50, 90, 130},
         {105, 194, 26, 10},
         {{100, 290, 40, 40}, {100, 250, 40, 40}, {100, 210, 40, 40}, {100, 190, 40, 20}},
         {false, false, false, true}},
        {"Q[1] = 50, ink only 6 rows: no extra cell, the bottom cell extended",
         200,
         130,
         {0, 50, 90, 130},
         {105, 194, 26, 6},
         {{100, 290, 40, 40}, {100, 250, 40, 40}, {100, 200, 40, 50}},
         {false, false, false}},
        {"Q[1] = 70: an extra cell of a pitch, its ink high",
         200,
         150,
         {0, 70, 110, 150},
         {105, 215, 26, 11},
         {{100, 310, 40, 40}, {100, 270, 40, 40}, {100, 230, 40, 40}, {100, 190, 40, 40}},
         {false, false, false, true}},
        {"Q[1] = 70, ink low in the extra cell",
         200,
         150,
         {0, 70, 110, 150},
         {105, 192, 26, 11},
         {{100, 310, 40, 40}, {100, 270, 40, 40}, {100, 230, 40, 40}, {100, 190, 40, 40}},
         {false, false, false, false}},
    };
    // The bottom cell hangs one pitch below Q[1]: with Q[1] = 15 it starts at 215 - 40 = 175,
    // under the line's start of 200. Rows left below it can become an extra cell if they hold
    // enough ink: 10 rows do, 6 do not. The ink is looked for below the line's rectangle too, as
    // the boxes starting at 194 show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CellPage cp;
        if (c.ink.w > 0)
            paint(cp.image(), c.ink.x, c.ink.y, c.ink.w, c.ink.h);
        // The right-side mark is set in each case, so the loop below can show that it goes to the
        // last cell of the final list, the extra cell when there is one.
        cp.addLine(100, c.y, 40, c.h, c.cuts, 1);
        const std::vector<qLTChar>& cells = cp.cells();
        expectBoxes(cells, c.cells);
        ASSERT_EQ(cells.size(), c.closeBracket.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].closeBracket != 0, c.closeBracket[i]) << i;
            EXPECT_EQ(cells[i].punctMark != 0, i + 1 == cells.size()) << i;
        }
    }
}

TEST(RecogChar, MarksOfTheCell100x100) {
    struct Case {
        const char* what;
        std::vector<Box> ink;
        // The tile's height after the probe is the last ink row minus the first, so seven rows
        // give 6 and no ink gives -1. A mark must be above 40 / 8 = 5 and below 40 / 2 = 20, which
        // rules out the cases with 5 and 20.
        int inkHeight;
        bool punct, close, open;
    } cases[] = {
        {"no ink", {}, -1, false, false, false},
        {"rows 122 .. 127: not taller than an eighth", {{125, 122, 6, 6}}, 5, false, false, false},
        {"upper right: punctuation", {{125, 122, 6, 7}}, 6, true, false, false},
        {"high from the left fifth: closing mark", {{102, 122, 6, 10}}, 9, false, true, false},
        {"low, reaching the right fifth, corner inked: opening mark",
         {{130, 102, 8, 8}},
         7,
         false,
         false,
         true},
        {"low, reaching the right fifth, corner blank",
         {{130, 105, 8, 5}, {130, 102, 2, 3}},
         7,
         false,
         false,
         false},
        {"half a pitch tall: no mark", {{125, 105, 6, 21}}, 20, false, false, false},
    };
    // The two low cases have the same ink bounds, columns 130 .. 137 and rows 102 .. 109. They
    // differ in the lower right corner, which is blank in the second, so bounds alone do not make
    // an opening mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CellPage cp;
        for (const Box& b : c.ink)
            paint(cp.image(), b.x, b.y, b.w, b.h);
        qLTChar cell(100, 100, 40, 40);
        // The tile leaves out the cell's first and last row. It is passed to the probe and changed
        // there, which is why its height can be checked afterwards.
        qLTTile t(cp.image(), 100, 101, 40, 38);
        cp.page.recogChar(cell, t);
        EXPECT_EQ(t.height, c.inkHeight);
        EXPECT_EQ(cell.punctMark != 0, c.punct);
        EXPECT_EQ(cell.closeBracket != 0, c.close);
        EXPECT_EQ(cell.openBracket != 0, c.open);
        // Punctuation and closing marks sit in the upper half and free the lower one; an opening
        // mark does the reverse.
        EXPECT_EQ(cell.usesLower != 0, !c.punct && !c.close);
        EXPECT_EQ(cell.usesUpper != 0, !c.open);
    }
}

TEST(RecogChar, EarlierMarksStay) {
    CellPage cp;
    qLTChar cell(100, 100, 40, 40);
    // Set by hand on a cell without ink: a probe that finds nothing must not reset what is already
    // there.
    cell.closeBracket = 1;
    cell.usesUpper = 0;
    qLTTile t(cp.image(), 100, 101, 40, 38);
    cp.page.recogChar(cell, t);
    EXPECT_TRUE(cell.closeBracket);
    EXPECT_FALSE(cell.usesUpper);
    EXPECT_TRUE(cell.usesLower);
}

TEST(CharBounds, EndCellsOfTheLines) {
    // All cells are 40 wide, so the areas below depend on position, height and marks.
    auto cell = [](int x, int y, int h) { return qLTChar(x, y, 40, h); };
    qLTChar punct = cell(100, 220, 40);
    punct.punctMark = 1;
    qLTChar close = cell(100, 220, 40);
    close.closeBracket = 1;
    qLTChar open = cell(100, 300, 20);
    open.openBracket = 1;
    struct Case {
        const char* what;
        std::vector<std::vector<qLTChar>> lines;
        qLTRect area;
    } cases[] = {
        {"no lines", {}, {0, 0, 0, 0}},
        {"only an empty line", {{}}, {0, 0, 0, 0}},
        {"a hanging punctuation cell stays outside",
         {{cell(100, 300, 40), cell(100, 260, 40), punct}},
         {100, 260, 40, 80}},
        {"a closing end cell reaches the line's bottom",
         {{cell(100, 300, 40), cell(100, 260, 40), close}},
         {100, 200, 40, 140}},
        {"an opening first cell reaches the line's top",
         {{open, cell(100, 260, 40), cell(100, 220, 40)}},
         {100, 220, 40, 140}},
        {"two cells: both join, middle cells of long lines do not",
         {{cell(300, 600, 40), cell(300, 150, 40)},
          {cell(100, 300, 40), cell(100, 100, 40), cell(100, 220, 40)}},
         {100, 150, 240, 490}},
    };
    // The area spans the first and last cell of each line. A last cell with punctMark is passed
    // over for the one before it, giving 260 .. 340. A bracket at an end takes the line's own
    // edge: 200 for closing, 360 for opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CellPage cp;
        cp.page.lineCells = c.lines;
        // The same edges serve every line and matter only for bracket cells. In the last case the
        // area runs from 150 to 640, past both, so they do not clip it.
        cp.page.lineTops.assign(c.lines.size(), 360);
        cp.page.lineBottoms.assign(c.lines.size(), 200);
        const qLTRect a = cp.page.charBounds();
        EXPECT_EQ(a.x, c.area.x);
        EXPECT_EQ(a.y, c.area.y);
        EXPECT_EQ(a.width, c.area.width);
        EXPECT_EQ(a.height, c.area.height);
    }
}
