// Line tiles and the first picture regions: the second phase of setImage (the
// line tiles, the picture groups, the gap pictures, the lines on pictures and
// the isolated lines).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "kit/qLTImageUtil.h"
#include "page/qLTPageSetImage.h"
#include "page/qLTPageSetImageSteps.h"
#include "pagefixture.h"

using qLT::qLTPage;
using qLT::qLTTile;

namespace qLT {
// Tiles compare and print by their rectangle.
bool operator==(const qLTTile& a, const qLTTile& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::ostream& operator<<(std::ostream& os, const qLTTile& t) {
    return os << "(" << t.x << ", " << t.y << ", " << t.width << ", " << t.height << ")";
}
} // namespace qLT

namespace {

using Box = qvttest::InkBox;

struct Rect {
    int x;
    int y;
    int w;
    int h;
};

// A page of W x H paper with the boxes inked, the band rows and the pitch set.
std::unique_ptr<qLTPage> pageWith(int W, int H, const std::vector<Box>& boxes, int bottom, int top,
                                  double pitch, bool secondPass = false) {
    auto page = qvttest::pageOver(qvttest::inkedRaster(W, H, boxes), pitch);
    page->textBottom = bottom;
    page->textTop = top;
    page->secondPass = secondPass;
    qLT::scan_horizontal(*page->image, page->columnProfile, bottom, top);
    return page;
}

std::vector<qLTTile> tiles(const qLTPage& page, const std::vector<Rect>& rects) {
    std::vector<qLTTile> v;
    for (const Rect& r : rects)
        v.emplace_back(*page.image, r.x, r.y, r.w, r.h);
    return v;
}

// ---------------------------------------------------------------- the line tiles

struct TileCase {
    const char* name;
    std::vector<Box> ink;
    int pos;
    bool shift;
    bool secondPass;
    bool wantTile;
    Rect want;
};

// Page 200 x 300, band rows 10 .. 290, p = 20: the tile of each case.
template <std::size_t N> void expectLineTiles(const TileCase (&cases)[N]) {
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = pageWith(200, 300, c.ink, 10, 290, 20.0, c.secondPass);
        qLTTile t(*page->image, 0, 0, 0, 0);
        const bool got = qLT::makeLineTile(*page, c.pos, c.shift, t);
        ASSERT_EQ(got, c.wantTile) << c.name;
        if (got) {
            EXPECT_EQ(t, qLTTile(*page->image, c.want.x, c.want.y, c.want.w, c.want.h)) << c.name;
        }
    }
}

// A line of ink over rows 100 .. 139 is cropped to them, shifted, given a
// margin of p/8, cropped to its ink (right and top edges on the last inked
// column and row) and centred p wide.
TEST(LineTile, ShiftCropAndCentre) {
    const TileCase cases[] = {
        // Edge columns 59 and 80 are blank: offset -3; the shifted tile 59..78
        // crops to 60 .. 78 and centres at 59.
        {"shifted onto the line",
         {{60, 100, 20, 40, 1.0f}},
         62,
         true,
         false,
         true,
         {59, 100, 20, 39}},
        // Unshifted, the tile 62..81 crops to 62 .. 79 and centres at 60.
        {"first position is not shifted",
         {{60, 100, 20, 40, 1.0f}},
         62,
         false,
         false,
         true,
         {60, 100, 20, 39}},
        // Ink 56..85: offsets 3 and 4 both score one blank column; 3 stays.
        {"equal scores keep the earlier offset",
         {{56, 100, 30, 40, 1.0f}},
         62,
         true,
         false,
         true,
         {64, 100, 20, 39}},
        // Every score is 0: the tile does not move.
        {"all scores equal", {{67, 100, 8, 40, 1.0f}}, 62, true, false, true, {60, 100, 20, 39}},
        {"blank column", {}, 62, true, false, false, {}},
        {"position 0", {{0, 100, 20, 40, 1.0f}}, 0, false, false, false, {}},
        // 200 <= 180 + 20: no room for the tile.
        {"no room on the right", {{180, 100, 19, 40, 1.0f}}, 180, true, false, false, {}},
    };
    expectLineTiles(cases);
}

// A tall line (rows 100 .. 199, p = 20) with stray ink off its ends.
TEST(LineTile, TallLinesLoseStrayInkAtTheirEnds) {
    const Box line{60, 100, 20, 100, 1.0f};
    const TileCase cases[] = {
        {"clean", {line}, 60, false, false, true, {59, 100, 20, 99}},
        // Rows 233..235 lie within p/8 of the top: the top trim drops them.
        {"stray ink at the top",
         {line, {60, 233, 20, 3, 1.0f}},
         60,
         false,
         false,
         true,
         {59, 100, 20, 99}},
        // Rows 60..63 lie within p/4 of the bottom: the bottom trim drops them.
        {"stray ink at the bottom",
         {line, {60, 60, 20, 4, 1.0f}},
         60,
         false,
         false,
         true,
         {59, 100, 20, 99}},
        // Rows 225..235 reach below the top p/8: nothing more than a pitch goes.
        {"ink further down stays",
         {line, {60, 225, 20, 11, 1.0f}},
         60,
         false,
         false,
         true,
         {59, 100, 20, 135}},
        // In a second pass the trim looks p/8 further to each side and sees
        // the ink of column 81, so the top is kept.
        {"second pass looks wider",
         {line, {60, 233, 20, 3, 1.0f}, {81, 200, 1, 32, 1.0f}},
         60,
         false,
         true,
         true,
         {59, 100, 20, 135}},
        {"first pass does not",
         {line, {60, 233, 20, 3, 1.0f}, {81, 200, 1, 32, 1.0f}},
         60,
         false,
         false,
         true,
         {59, 100, 20, 99}},
        // Faint ink (0.1) has no row maximum above 0.125: the trimmed copy is
        // empty (height -1), the tile takes it and is dropped.
        {"faint tall line", {{60, 50, 20, 200, 0.1f}}, 60, false, false, false, {}},
    };
    expectLineTiles(cases);
}

TEST(LineTile, BandFromRowZeroIsTakenAsItIs) {
    // No crop, shift, trim or margin: each tile spans rows 0 .. textTop.
    const auto page = pageWith(200, 300, {{60, 100, 20, 40, 1.0f}}, 0, 290, 20.0);
    std::vector<qLTTile> lines;
    qLT::layoutLineTiles(*page, {30, 62}, lines);
    EXPECT_EQ(lines, tiles(*page, {{30, 0, 20, 290}, {62, 0, 20, 290}}));
}

TEST(LineTile, OnlyTheFirstPositionIsNeverShifted) {
    // Position 0 gets no tile, yet 62 is the second position and is shifted.
    const auto page = pageWith(200, 300, {{60, 100, 20, 40, 1.0f}}, 10, 290, 20.0);
    std::vector<qLTTile> lines;
    qLT::layoutLineTiles(*page, {0, 62, 180}, lines);
    EXPECT_EQ(lines, tiles(*page, {{59, 100, 20, 39}}));
    qLT::layoutLineTiles(*page, {62}, lines);
    EXPECT_EQ(lines, tiles(*page, {{60, 100, 20, 39}}));
}

// ---------------------------------------------------------------- the picture groups

struct GroupCase {
    const char* name;
    std::vector<Box> ink;
    std::vector<Rect> lines;
    std::vector<Rect> want;
};

TEST(PictureGroups, WideLinesWithTheInkBesideThem) {
    // Page 300 x 300, p = 20. Ink 90..139 over rows 100..139 under the line
    // tile (100, 100, 20, 40): grown sideways to (89, 100, 51, 40), wider than
    // 1.3 p. The blob 75..84 over rows 60..179 lies left of it.
    const Box wide{90, 100, 50, 40, 1.0f};
    const Box blob{75, 60, 10, 120, 1.0f};
    const Rect line{100, 100, 20, 40};
    const GroupCase cases[] = {
        {"alone", {wide}, {line}, {{89, 100, 51, 40}}},
        // A quarter pitch from the group's right edge 140 is column 145.
        {"neighbour a quarter pitch away", {wide}, {line, {145, 100, 20, 40}}, {{89, 100, 51, 40}}},
        {"neighbour closer", {wide}, {line, {144, 100, 20, 40}}, {}},
        {"left neighbour a quarter pitch away",
         {wide},
         {{64, 100, 20, 40}, line},
         {{89, 100, 51, 40}}},
        {"left neighbour closer", {wide}, {{65, 100, 20, 40}, line}, {}},
        // Strips of 5 columns, one column apart, while ink reaches the outer
        // column of the last strip; each strip grown to the blob's rows.
        {"strips over the ink beside",
         {wide, blob},
         {line},
         {{89, 100, 51, 40}, {83, 60, 5, 119}, {77, 60, 5, 119}, {71, 60, 5, 119}}},
        // The strips bring the group within a quarter pitch of a line that the
        // grown line alone would keep clear of.
        {"strips reach a neighbour", {wide, blob}, {{50, 100, 20, 40}, line}, {}},
        {"narrow line", {{100, 100, 20, 40, 1.0f}}, {line}, {}},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = pageWith(300, 300, c.ink, 10, 290, 20.0);
        qLT::addPictureGroups(*page, tiles(*page, c.lines));
        EXPECT_EQ(page->pictureTiles, tiles(*page, c.want)) << c.name;
    }
}

// ---------------------------------------------------------------- the gap pictures

struct PairCase {
    const char* name;
    int rightX;
    bool gapInk;
    int want; // entries appended
};

TEST(GapPictures, InkedAndNarrowGaps) {
    // Page 300 x 300, p = 20. The left line's ink and tile at 100..119, the
    // right one's at rightX; with gapInk the columns between are inked too.
    const PairCase cases[] = {
        {"inked and narrow: appended twice", 122, true, 4},
        {"touching: never inked, always narrow", 120, false, 2},
        {"overlapping", 115, false, 2},
        {"inked wide gap", 150, true, 2},
        {"blank wide gap", 150, false, 0},
        {"gap under p/5", 123, false, 2},
        {"gap of p/5", 124, false, 0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Box> ink = {{100, 100, 20, 40, 0.5f}, {c.rightX, 100, 20, 40, 0.5f}};
        if (c.gapInk)
            ink.push_back({120, 100, c.rightX - 120, 40, 0.5f});
        const auto page = pageWith(300, 300, ink, 10, 290, 20.0);
        const auto lines = tiles(*page, {{100, 100, 20, 40}, {c.rightX, 100, 20, 40}});
        qLT::addGapPictures(*page, lines);
        EXPECT_EQ(page->pictureTiles.size(), static_cast<std::size_t>(c.want)) << c.name;
    }
}

TEST(GapPictures, GrownCopiesReachOverTheInk) {
    // An inked, narrow pair: the left copy grows one column left
    // and p columns right, the right copy p columns left and to the first
    // blank column right.
    const auto page = pageWith(300, 300, {{100, 100, 42, 40, 0.5f}}, 10, 290, 20.0);
    qLT::addGapPictures(*page, tiles(*page, {{100, 100, 20, 40}, {122, 100, 20, 40}}));
    EXPECT_EQ(
        page->pictureTiles,
        tiles(*page,
              {{99, 100, 41, 40}, {102, 100, 41, 40}, {99, 100, 41, 40}, {102, 100, 41, 40}}));
}

TEST(GapPictures, PeriodicLineAddsNothing) {
    // Two tall lines (200 rows, more than 4 p) 2 columns apart with ink between
    // them. Cells of 10 rows every 20 rows give the left line a period of p.
    const std::vector<Rect> pair = {{100, 50, 20, 200}, {122, 50, 20, 200}};
    for (bool periodic : {true, false}) {
        SCOPED_TRACE(periodic ? "periodic" : "not periodic");
        auto img = qvttest::textPage(300, 300,
                                     {qvttest::TextLine{100, 20, 249, periodic ? 10 : 200,
                                                        periodic ? 20 : 200, periodic ? 10 : 1},
                                      qvttest::TextLine{120, 22, 249, 200, 200, 1}});
        qLTPage page;
        page.image = std::move(img);
        page.charPitch = 20.0;
        qLT::scan_horizontal(*page.image, page.columnProfile, 10, 290);
        const auto lines = tiles(page, pair);
        qLT::addGapPictures(page, lines);
        EXPECT_EQ(page.pictureTiles.size(), periodic ? 0u : 4u) << periodic;
    }
}

// ---------------------------------------------------------------- the lines on pictures

TEST(SecondPass, LinesMeetingAPictureAreDropped) {
    // Picture over columns 150..160 and rows 100..110, edges included.
    const auto page = pageWith(300, 300, {}, 10, 290, 20.0, true);
    page->pictureTiles = tiles(*page, {{150, 100, 10, 10}});
    auto lines = tiles(*page, {{129, 100, 20, 40},
                               {130, 100, 20, 40},
                               {150, 60, 10, 40},
                               {150, 111, 10, 10},
                               {160, 100, 20, 40},
                               {161, 100, 20, 40}});
    qLT::dropLinesOnPictures(*page, lines);
    EXPECT_EQ(lines, tiles(*page, {{129, 100, 20, 40}, {150, 111, 10, 10}, {161, 100, 20, 40}}));
}

TEST(SecondPass, OnlyTheSecondPassDropsLines) {
    // Band from row 0: the tiles are (100, 0, 20, 290) and (122, 0, 20, 290),
    // a narrow pair whose copies go into pictureTiles.
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second pass" : "first pass");
        const auto page = pageWith(300, 300, {}, 0, 290, 20.0, second);
        std::vector<qLTTile> lines;
        qLT::layoutLineTiles(*page, {100, 122}, lines);
        EXPECT_EQ(page->pictureTiles.size(), 2u);
        EXPECT_EQ(lines.size(), second ? 0u : 2u);
    }
}

// ---------------------------------------------------------------- the isolated lines

struct IsolatedCase {
    const char* name;
    std::vector<Box> ink;
    std::vector<Rect> lines;
    std::vector<Rect> want;
};

TEST(IsolatedLines, CroppedToTheirInkAndSpecksDropped) {
    // p = 20: lines more than 40 columns from their neighbours are isolated.
    const IsolatedCase cases[] = {
        {"single line", {}, {{100, 100, 20, 40}}, {{100, 100, 20, 40}}},
        // The first line crops to x = 110, 31 columns from the second, which
        // is then not isolated and keeps its speck.
        {"cropped x of the neighbour counts",
         {{110, 100, 10, 40, 1.0f}, {150, 120, 2, 2, 1.0f}},
         {{100, 100, 20, 40}, {141, 100, 20, 40}},
         {{110, 100, 9, 39}, {141, 100, 20, 40}}},
        {"speck dropped",
         {{100, 100, 20, 40, 1.0f}, {150, 120, 2, 2, 1.0f}},
         {{100, 100, 20, 40}, {141, 100, 20, 40}},
         {{100, 100, 19, 39}}},
        // The blank line crops to width and height -1; its cropped x (120)
        // still counts for the next line.
        {"blank line dropped",
         {{200, 100, 20, 40, 1.0f}},
         {{100, 100, 20, 40}, {200, 100, 20, 40}},
         {{200, 100, 19, 39}}},
        {"thin line stays",
         {{200, 100, 2, 30, 1.0f}},
         {{100, 100, 20, 40}, {200, 100, 20, 40}},
         {{200, 100, 1, 29}}},
        {"low line stays",
         {{200, 100, 20, 2, 1.0f}},
         {{100, 100, 20, 40}, {200, 100, 20, 40}},
         {{200, 100, 19, 1}}},
        {"close lines untouched",
         {},
         {{100, 100, 20, 40}, {140, 100, 20, 40}},
         {{100, 100, 20, 40}, {140, 100, 20, 40}}},
    };
    for (const IsolatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = pageWith(300, 300, c.ink, 10, 290, 20.0);
        auto lines = tiles(*page, c.lines);
        qLT::cropIsolatedLines(lines, 20.0);
        EXPECT_EQ(lines, tiles(*page, c.want)) << c.name;
    }
}

// ---------------------------------------------------------------- whole phase

TEST(LineTilePhase, OneTilePerLineOfCells) {
    // Eight lines of 20 cells (24 x 24, every 30 rows), 40 columns apart: the
    // pitch is 30 and the positions include the margins, whose tiles are
    // blank and dropped. Each line's tile is 30 wide around its ink.
    std::vector<qvttest::TextLine> text;
    for (int k = 0; k < 8; ++k)
        text.push_back(qvttest::TextLine{100 + 40 * k, 24, 700, 24, 30, 20});
    qLTPage page;
    page.image = qvttest::textPage(600, 800, text);
    std::vector<int> positions;
    ASSERT_TRUE(qLT::layoutTextBand(page, 790, 10, positions));
    std::vector<qLTTile> lines;
    qLT::layoutLineTiles(page, positions, lines);
    std::vector<Rect> want;
    for (int k = 0; k < 8; ++k)
        want.push_back({96 + 40 * k, 107, 30, 593});
    EXPECT_EQ(lines, tiles(page, want));
    EXPECT_TRUE(page.pictureTiles.empty());
}

TEST(LineTilePhase, NoPositionsNoTiles) {
    const auto page = pageWith(300, 300, {}, 10, 290, 20.0);
    page->pictureTiles = tiles(*page, {{1, 1, 1, 1}});
    std::vector<qLTTile> lines = tiles(*page, {{5, 5, 5, 5}});
    qLT::layoutLineTiles(*page, {}, lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(page->pictureTiles.empty());
}

} // namespace
