// Furigana: seed column, candidates, merge order, width filter, refinement,
// the page-level search and the cleanup against lines, bounds and pictures.
//
// Most rasters are 400 x 400 with pitch 30 and one glyph cell C at
// (100, 200, 30, 30) whose ink fills columns 105 .. 124, rows 205 .. 224; a
// ruby run is drawn right of it. With p = 30 the scan covers 8 columns, the
// seed tile is 7 wide, r45 = 14 (reach 144), the sideways copy adds 3 columns,
// the widening adds 7 and the limits are 18.75, 45 and 20.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "page/qLTPageFurigana.h"
#include "pagefixture.h"

using qLT::kindCrlf;
using qLT::kindPicture;
using qLT::kindSpace;
using qLT::qLTChar;
using qLT::qLTFurigana;
using qLT::qLTImage;
using qLT::qLTPage;
using qLT::qLTTile;

namespace {

constexpr double kPitch = 30.0;
// Number of columns the search may go beyond the seed column. The seed column next to cell C is
// 130, so a candidate may extend to 130 + 14 = 144. The direct candidate tests pass it in
// themselves; collectFurigana takes no such argument.
constexpr int kReach = 14;

// Both ends are inclusive, unlike the x, y, width, height boxes used elsewhere here: {130, 130,
// ...} inks one column, and 135 .. 142 is 8 columns wide.
struct Ink {
    int x0, x1, y0, y1; // inclusive columns and rows
    float v;
};

std::unique_ptr<qLTImage> rasterWith(int w, int h, const std::vector<Ink>& inks) {
    std::vector<qvttest::InkBox> boxes;
    // Inclusive ends become a start and a size, hence the + 1: columns 135 .. 142 become x 135,
    // width 8. Without it a one-column or one-row ink would have size 0.
    for (const Ink& k : inks)
        boxes.push_back({k.x0, k.y0, k.x1 - k.x0 + 1, k.y1 - k.y0 + 1, k.v});
    return qvttest::inkedRaster(w, h, boxes);
}

// Cell C's glyph ink plus the given ruby ink, on a 400 x 400 raster.
std::unique_ptr<qLTImage> pageRaster(const std::vector<Ink>& ruby, int dx = 0) {
    // dx moves the glyph ink alone. The ruby columns are taken as given, so a caller that shifts
    // the cell has to shift its run by the same amount.
    std::vector<Ink> inks = {{105 + dx, 124 + dx, 205, 224, 1.0f}};
    inks.insert(inks.end(), ruby.begin(), ruby.end());
    return rasterWith(400, 400, inks);
}

// Its right edge, column 130, is where the seed column scan starts.
const qLTChar kCell(100, 200, 30, 30);

std::string show(const qLTRect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
           "," + std::to_string(r.height) + ")";
}

std::string show(const qLTFurigana& f) {
    return "(" + std::to_string(f.x) + "," + std::to_string(f.y) + "," + std::to_string(f.width) +
           "," + std::to_string(f.height) + "," + std::to_string(f.link) + ")";
}

// Exact comparison works for the fractional expectations because they are multiples of a quarter
// (190.25, 48.5, 10.5), which binary floating point holds without rounding.
bool same(const qLTRect& a, const qLTRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The link is compared too, so an entry left over with link 0 does not pass for a new box, which
// carries -1.
bool same(const qLTFurigana& a, const qLTFurigana& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.link == b.link;
}

// The show overloads have to stand above this template. They live in the unnamed namespace, where
// argument-dependent lookup for a qLT type does not search, so an overload added below would not
// be found. The same holds for same() and sameAll.
template <class T> std::string showAll(const std::vector<T>& v) {
    std::string s;
    for (const T& e : v)
        s += show(e);
    return s;
}

template <class T> bool sameAll(const std::vector<T>& a, const std::vector<T>& b) {
    // The sizes are compared first because the loop indexes b by the length of a. Order counts as
    // well: equal boxes in a different order are a mismatch.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// Takes over the raster and the cells. Afterwards the raster is reached through page->image, as
// the cleanup test does when it builds picture tiles.
std::unique_ptr<qLTPage> pageOf(std::unique_ptr<qLTImage> img, std::vector<qLTChar> chars) {
    auto page = qvttest::pageOver(std::move(img), kPitch);
    page->chars = std::move(chars);
    return page;
}

} // namespace

// The scan starts at x + width and returns the first column whose ink is below 0.125. For cell C
// it runs over 130 .. 137, and if all of those are inked it returns the end, 138. The end is
// rounded from width + p / 4: 30 + 7.5 gives 38, 31 + 7.5 gives 39.
TEST(Furigana, SeedColumnTable) {
    struct Case {
        const char* what;
        qLTChar cell;
        std::vector<Ink> inks;
        // -1 means the scan had to leave the raster. The right bound matters when it is reached,
        // not in advance: from 395 the end would be 403, yet a light column 399 is still returned,
        // while ink up to 399 leads to column 400 and -1.
        int want;
    } cases[] = {
        {"blank right of the cell", kCell, {}, 130},
        {"first column below 0.125", kCell, {{130, 132, 201, 227, 0.5f}}, 133},
        {"0.124 counts as blank", kCell, {{130, 132, 201, 227, 0.124f}}, 130},
        {"0.125 does not", kCell, {{130, 130, 201, 227, 0.125f}}, 131},
        {"ink in every column: the search end E = x + width + 8",
         kCell,
         {{130, 137, 201, 227, 1.0f}},
         138},
        {"roundf(31 + 7.5) = 39: halves away from zero",
         qLTChar(100, 200, 31, 30),
         {{131, 140, 201, 227, 1.0f}},
         139},
        {"rows y and y + height - 2 are not read",
         kCell,
         {{130, 137, 200, 200, 1.0f}, {130, 137, 228, 229, 1.0f}},
         130},
        {"a cell under 4 rows high reads no rows",
         qLTChar(100, 200, 30, 3),
         {{130, 137, 200, 203, 1.0f}},
         130},
        {"scan would read column W", qLTChar(365, 200, 30, 30), {{395, 399, 201, 227, 1.0f}}, -1},
        {"a light column before W is found",
         qLTChar(365, 200, 30, 30),
         {{395, 398, 201, 227, 1.0f}},
         399},
        {"scan starts left of column 0", qLTChar(-40, 200, 30, 30), {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = rasterWith(400, 400, c.inks);
        EXPECT_EQ(qLT::furiganaSeedColumn(*img, c.cell, kPitch), c.want) << c.what;
    }
}

// In these cases the candidate starts 4.75 rows before the first inked row and is 8.5 higher than
// the inked rows: rows 195 .. 234 give 190.25 and 48.5, rows 210 .. 211 give 205.25 and 10.5.
// Sideways, run 131 .. 134 ends at 134 + 3 + 7 = 144, just at the reach.
TEST(Furigana, CandidateTable) {
    struct Case {
        const char* what;
        std::vector<Ink> ruby;
        qLTChar cell;
        bool found;
        qLTRect want;
    } cases[] = {
        {"run 135..142: widening stops at the reach 144",
         {{135, 142, 195, 234, 1.0f}},
         kCell,
         true,
         {134, 190.25f, 10, 48.5f}},
        {"run 131..134: the widening adds 7 columns",
         {{131, 134, 195, 234, 1.0f}},
         kCell,
         true,
         {130, 190.25f, 14, 48.5f}},
        {"run 135..160: the sum extend gets 20 > 18.75 wide, the maximum extend is taken",
         {{135, 160, 195, 234, 1.0f}},
         kCell,
         true,
         {134, 190.25f, 17, 48.5f}},
        {"two inked rows are enough",
         {{135, 142, 210, 211, 1.0f}},
         kCell,
         true,
         {134, 205.25f, 10, 10.5f}},
        {"one inked row gives none", {{135, 142, 210, 210, 1.0f}}, kCell, false, {}},
        {"no ink gives none", {}, kCell, false, {}},
        {"seed tile reaching the top row gives none",
         {{135, 142, 360, 399, 1.0f}},
         qLTChar(100, 370, 30, 30),
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = pageRaster(c.ruby);
        qLTRect got{};
        // A wrong result ends the whole test here, so the rectangle is not compared when the call
        // disagreed about finding one. Later table entries are then not run.
        ASSERT_EQ(qLT::furiganaCandidate(*img, c.cell, kPitch, kReach, got), c.found) << c.what;
        if (c.found) {
            EXPECT_TRUE(same(got, c.want)) << c.what << ": " << show(got);
        }
    }
    // One row lower the same run gives a candidate: the tile is then inside.
    auto img = pageRaster({{135, 142, 360, 399, 1.0f}});
    // Rows count upwards, so the cell at y = 370 ends at row 400, the raster height, and the one
    // at 369 ends one row short of it. The result alone is checked; the rectangle is not pinned.
    qLTRect got{};
    EXPECT_TRUE(qLT::furiganaCandidate(*img, qLTChar(100, 369, 30, 30), kPitch, kReach, got));
}

// Each candidate joins the first group it meets, and that group grows to the union. Groups are not
// compared with each other again. With A, D, B, D starts at 14, beyond A's edge at 10, and opens a
// group; B then joins A, making 0 .. 15, and the two groups stay apart although they now overlap.
TEST(Furigana, MergeInCandidateOrder) {
    const qLTRect A = {0, 0, 10, 10};
    const qLTRect B = {5, 5, 10, 10}; // meets A
    const qLTRect D = {14, 14, 5, 5}; // meets A united with B, not A alone
    struct Case {
        const char* what;
        std::vector<qLTRect> in;
        std::vector<qLTRect> want;
    } cases[] = {
        {"A, B, D: one group", {A, B, D}, {{0, 0, 19, 19}}},
        {"A, D, B: D was compared with A alone and makes its own group",
         {A, D, B},
         {{0, 0, 15, 15}, D}},
        {"edges that only touch meet", {{0, 0, 10, 10}, {10, 10, 4, 4}}, {{0, 0, 14, 14}}},
        {"a gap keeps them apart",
         {{0, 0, 10, 10}, {10.5f, 0, 4, 4}},
         {{0, 0, 10, 10}, {10.5f, 0, 4, 4}}},
        {"no candidates", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<qLTRect> got = qLT::mergeFuriganaCandidates(c.in);
        EXPECT_TRUE(sameAll(got, c.want)) << c.what << ": " << showAll(got);
    }
}

// Two steps are covered: the group must be narrower than 2p/3 = 20, then its edges are refined on
// the raster. A refined box that gets too wide, 24 here, is dropped in favour of the truncated
// group. When the left edge moves the right one stays: 100 + 10, 99 + 11 and 101 + 9 all end at
// 110.
TEST(Furigana, WidthFilterAndRefinement) {
    struct Case {
        const char* what;
        std::vector<Ink> inks;
        qLTRect group;
        bool found;
        // New boxes carry link -1. Coordinates are cut towards zero, so 190.25 and 48.5 become 190
        // and 48, and y = -0.75 becomes 0 and passes, while -1.5 becomes -1 and fails. On the
        // right, 388 + 11 = 399 is accepted and 389 + 11 = 400 is not.
        qLTFurigana want;
    } cases[] = {
        {"19 wide gives a box", {}, {100, 100, 19, 40}, true, {100, 100, 19, 40, -1}},
        {"19.9 wide gives a box, truncated",
         {},
         {100, 100, 19.9f, 40},
         true,
         {100, 100, 19, 40, -1}},
        {"2p/3 = 20 wide gives none", {}, {100, 100, 20, 40}, false, {}},
        {"refined onto the run",
         {{135, 142, 195, 234, 1.0f}},
         {134, 190.25f, 10, 48.5f},
         true,
         {134, 190, 10, 48, -1}},
        {"refinement widening to 24 keeps the group",
         {{135, 160, 195, 234, 1.0f}},
         {134, 190.25f, 17, 48.5f},
         true,
         {134, 190, 17, 48, -1}},
        {"ink at the left column with a light left neighbour moves the edge left",
         {{100, 105, 100, 139, 1.0f}},
         {100, 100, 10, 40},
         true,
         {99, 100, 11, 40, -1}},
        {"a light right neighbour moves the edge right",
         {{100, 100, 100, 139, 0.5f}, {99, 99, 100, 139, 0.3f}},
         {100, 100, 10, 40},
         true,
         {101, 100, 9, 40, -1}},
        {"y of -0.75 truncates to 0; the fit lifts the box to row 1",
         {},
         {100, -0.75f, 10, 40},
         true,
         {100, 1, 10, 39, -1}},
        {"y of -1.5 is outside", {}, {100, -1.5f, 10, 40}, false, {}},
        {"against the right edge the refined box ends at W - 1",
         {{398, 398, 100, 139, 1.0f}},
         {388, 100, 11, 40},
         true,
         {388, 100, 11, 40, -1}},
        {"ending at W is not strictly inside", {}, {389, 100, 11, 40}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = rasterWith(400, 400, c.inks);
        qLTFurigana got{};
        ASSERT_EQ(qLT::furiganaBox(*img, c.group, kPitch, got), c.found) << c.what;
        if (c.found) {
            EXPECT_TRUE(same(got, c.want)) << c.what << ": " << show(got);
        }
    }
}

TEST(Furigana, CollectOnAPage) {
    const Ink run = {135, 142, 195, 234, 1.0f};
    // The candidate 134, 190.25, 10, 48.5 from the candidate table, after truncation.
    const qLTFurigana box = {134, 190, 10, 48, -1};
    struct Case {
        const char* what;
        std::vector<qLTChar> chars;
        std::vector<qLTFurigana> want;
    } cases[] = {
        {"glyph cell", {kCell}, {box}},
        {"blank cell", {qLTChar(100, 200, 30, 30, kindSpace)}, {box}},
        {"line-end cell is not probed", {qLTChar(100, 200, 30, 30, kindCrlf)}, {}},
        {"picture cell is not probed", {qLTChar(100, 200, 30, 30, kindPicture)}, {}},
        {"a cell beyond the top row is not probed", {qLTChar(100, 200, 30, 201)}, {}},
        {"the same run found from two cells is one box", {kCell, kCell}, {box}},
        {"no cells", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = pageOf(pageRaster({run}), c.chars);
        // Stale entries put in beforehand show that collecting replaces the list instead of adding
        // to it, also when no cell is probed or there are no cells.
        page->furigana.assign(3, {1, 1, 1, 1, 0});
        page->collectFurigana();
        EXPECT_TRUE(sameAll(page->furigana, c.want)) << c.what << ": " << showAll(page->furigana);
    }
}

TEST(Furigana, CollectSkipsCellsAtColumnOrRowZero) {
    // The run beside a cell at x = dx lies at dx + 35 .. dx + 42.
    for (int dx : {-99, -100}) {
        SCOPED_TRACE(testing::Message() << "dx " << dx);
        // The run moves with the cell: for dx = -99 the cell is at x = 1, the run at 36 .. 43 and
        // the box at 134 - 99 = 35. For dx = -100 the cell is at x = 0 and is skipped, although
        // its run is just as visible.
        auto page = pageOf(pageRaster({{35 + dx + 100, 42 + dx + 100, 195, 234, 1.0f}}, dx),
                           {qLTChar(100 + dx, 200, 30, 30)});
        page->collectFurigana();
        if (dx == -99) {
            // Must stop the test on a wrong size, since the next line reads element 0.
            ASSERT_EQ(page->furigana.size(), 1u);
            EXPECT_TRUE(same(page->furigana[0], {35, 190, 10, 48, -1})) << show(page->furigana[0]);
        } else {
            EXPECT_TRUE(page->furigana.empty()) << showAll(page->furigana);
        }
    }
    // The same limit for rows: y = 1 is probed, y = 0 is not. The raster holds no glyph ink, just
    // the run, which the search does not mind.
    for (int y : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "y " << y);
        auto page =
            pageOf(rasterWith(400, 400, {{135, 142, 5, 34, 1.0f}}), {qLTChar(100, y, 30, 30)});
        page->collectFurigana();
        EXPECT_EQ(page->furigana.size(), y == 1 ? 1u : 0u) << y;
    }
}

TEST(Furigana, CollectMergesAlongALineAndKeepsCellOrder) {
    // Two cells of one line share a long run; a second line further left has
    // its own run. Boxes follow the order of the cells in chars.
    auto img = rasterWith(400, 400, {{135, 142, 165, 234, 1.0f}, {235, 242, 195, 234, 1.0f}});
    auto page = pageOf(std::move(img), {qLTChar(200, 200, 30, 30), qLTChar(100, 200, 30, 30),
                                        qLTChar(100, 170, 30, 30)});
    page->collectFurigana();
    // The box at 234 comes first because its cell is first in chars, not because of its position.
    // The other one joins the candidates of two cells: from 165 - 4.75 = 160.25 to 238.75 is 78.5
    // rows, truncated to 160 and 78.
    const std::vector<qLTFurigana> want = {{234, 190, 10, 48, -1}, {134, 160, 10, 78, -1}};
    EXPECT_TRUE(sameAll(page->furigana, want)) << showAll(page->furigana);
}

TEST(Furigana, CollectWithoutCellsNeedsNoRaster) {
    // No raster is set on this page, so with an empty chars list the call has to clear the old
    // entry without reading the image.
    qLTPage page;
    page.charPitch = kPitch;
    page.furigana.push_back({1, 1, 1, 1, -1});
    page.collectFurigana();
    EXPECT_TRUE(page.furigana.empty());
}

// A box is dropped when it leaves the raster, when more than half its width overlaps the first
// text line it meets, or when it shares a column with a picture. Ending exactly at W is allowed
// here, unlike in furiganaBox.
TEST(Furigana, CleanupTable) {
    // lineCells[0] spans columns 300 .. 330 from its first and last cell; its
    // middle cell sticks out to the left and is not consulted.
    const std::vector<qLTChar> lineA = {qLTChar(300, 350, 30, 30), qLTChar(250, 200, 100, 30),
                                        qLTChar(300, 50, 30, 30)};
    // Starts at 331, one column right of lineA's edge. The box 328 .. 338 overlaps lineA by 2 and
    // lineB by 7 of its 10 columns, so whichever line comes first decides between keeping and
    // dropping.
    const std::vector<qLTChar> lineB = {qLTChar(331, 350, 30, 30), qLTChar(331, 50, 30, 30)};
    // The empty second line has no first or last cell to build a rectangle from, and must be
    // passed over.
    const std::vector<std::vector<qLTChar>> lines = {lineA, {}};
    struct Case {
        const char* what;
        std::vector<std::vector<qLTChar>> lines;
        // Rows do not matter for pictures: the boxes lie at row 10, the picture at 300 .. 350.
        // Touching counts as sharing, so a box starting at 250 or ending at 200 is dropped and one
        // starting at 251 is kept.
        std::vector<qLTRect> pictures; // x, y, width, height
        qLTFurigana box;
        bool kept;
    } cases[] = {
        {"away from everything", lines, {}, {200, 100, 10, 20, -1}, true},
        {"ends at x + width = W", lines, {}, {390, 100, 10, 20, -1}, true},
        {"ends past W", lines, {}, {391, 100, 10, 20, -1}, false},
        {"ends at y + height = H", lines, {}, {200, 380, 10, 20, -1}, true},
        {"ends past H", lines, {}, {200, 381, 10, 20, -1}, false},
        {"x below 0", lines, {}, {-1, 100, 10, 20, -1}, false},
        {"y below 0", lines, {}, {200, -1, 10, 20, -1}, false},
        {"overlap exactly half its width", lines, {}, {325, 100, 10, 20, -1}, true},
        {"overlap above half", lines, {}, {324, 100, 10, 20, -1}, false},
        {"only the end cells make the line's rectangle", lines, {}, {260, 200, 10, 20, -1}, true},
        {"first met line decides: small overlap keeps",
         {lineA, lineB},
         {},
         {328, 100, 10, 20, -1},
         true},
        {"first met line decides: large overlap drops",
         {lineB, lineA},
         {},
         {328, 100, 10, 20, -1},
         false},
        {"no text lines", {}, {}, {324, 100, 10, 20, -1}, true},
        {"shares a column with a picture", lines, {{200, 300, 50, 50}}, {250, 10, 5, 5, -1}, false},
        {"right edge touches a picture's left column",
         lines,
         {{200, 300, 50, 50}},
         {190, 10, 10, 5, -1},
         false},
        {"one column clear of a picture", lines, {{200, 300, 50, 50}}, {251, 10, 5, 5, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = pageOf(pageRaster({}), {});
        page->lineCells = c.lines;
        for (const qLTRect& r : c.pictures)
            page->pictureTiles.push_back(qLTTile(*page->image, static_cast<int>(r.x),
                                                 static_cast<int>(r.y), static_cast<int>(r.width),
                                                 static_cast<int>(r.height)));
        const qLTFurigana other = {10, 10, 5, 5, -1};
        // The tested box stands between two that are kept, so a removal must leave both neighbours
        // in place and in order.
        page->furigana = {other, c.box, other};
        page->cleanupFurigana();
        std::vector<qLTFurigana> want = {other};
        if (c.kept)
            want.push_back(c.box);
        want.push_back(other);
        EXPECT_TRUE(sameAll(page->furigana, want)) << c.what << ": " << showAll(page->furigana);
        // Cleaning a list that is already clean must change nothing.
        page->cleanupFurigana();
        EXPECT_TRUE(sameAll(page->furigana, want)) << c.what << " (second call)";
    }
}
