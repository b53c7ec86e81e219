// Text band, character pitch and line positions: the frame of setImage and its
// first phase (the text band, the text blocks, the cell gaps, the pitch and the
// line positions).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "page/qLTPageSetImage.h"
#include "page/qLTPageSetImageSteps.h"
#include "pagefixture.h"
#include "profiles.h"

using qLT::qLTPage;

using qvttest::TextLine;
using qvttest::textPage;

namespace {

using qvttest::bands;
using qvttest::Profile;
using qvttest::reversed;

// Lines of `count` cells, `width` wide, one every `step` columns from x0; the
// top cell's top row at `top`, cells `period` rows apart with 6 blank rows.
std::vector<TextLine> lineSet(int x0, int step, int lines, int width, int top, int period,
                              int count) {
    std::vector<TextLine> v;
    for (int k = 0; k < lines; ++k)
        v.push_back(TextLine{x0 + k * step, width, top, period - 6, period, count});
    return v;
}

// ---------------------------------------------------------------- the text band

struct BandCase {
    const char* name;
    Profile rowProfile;
    int H;
    int top;
    int bottom;
    int wantTop;
    int wantBottom;
};

TEST(TextBand, RowsAreLimitedToTheMiddleThreeQuarters) {
    const Profile zeros(800, 0.0);
    const Profile inked(800, 0.01);
    // Rows 0..9 and 30..99 blank: found bottom 66; its reverse: found top 734.
    const Profile gapped = bands(800, 0.0, 0.01, {{0, 10}, {30, 100}});
    const BandCase cases[] = {
        {"given top above the raster", zeros, 800, 805, 5, 799, 5},
        {"given top at the last row", zeros, 800, 799, 100, 799, 100},
        {"given rows inside the middle", zeros, 800, 600, 150, 700, 100},
        {"given rows on a small raster", zeros, 100, 50, 20, 87, 12},
        {"found on paper", zeros, 800, -1, -1, 700, 100},
        {"found on ink everywhere", inked, 800, -1, -1, 799, 0},
        {"found bottom gap", gapped, 800, -1, -1, 799, 66},
        {"found top gap", reversed(gapped), 800, -1, -1, 734, 0},
        {"found bottom, given top", gapped, 800, 750, -1, 750, 66},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        int top = -7, bottom = -7;
        qLT::limitTextBand(c.rowProfile, c.H, c.top, c.bottom, top, bottom);
        EXPECT_EQ(top, c.wantTop) << c.name;
        EXPECT_EQ(bottom, c.wantBottom) << c.name;
    }
}

// ---------------------------------------------------------------- the pitch

struct PitchCase {
    const char* name;
    std::vector<int> gaps;
    double wantMedian;
    double wantPitch;
};

TEST(CharPitch, MeanOfTheGapsNearTheUpperMedian) {
    const PitchCase cases[] = {
        // 46/24 is above 1.8: (20 + 22 + 23 + 24 + 25) / 5 = 22.8.
        {"outlier above", {46, 25, 20, 24, 22, 23}, 24, 23},
        // 10/30 is not above 0.75.
        {"outlier below", {10, 30}, 30, 30},
        // 99 * (1.0 / 55) passes the 1.8 bound where 99 / 55 would not.
        {"product with the reciprocal", {50, 55, 99}, 55, 68},
        // 22.5 rounds half away from zero.
        {"half rounds up", {22, 23}, 23, 23},
        {"single gap", {40}, 40, 40},
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> gaps = c.gaps;
        double median = -1.0;
        EXPECT_EQ(qLT::pitchFromCellGaps(gaps, median), c.wantPitch) << c.name;
        EXPECT_EQ(median, c.wantMedian) << c.name;
    }
}

TEST(CharPitch, NoGapGivesZeroAndLeavesTheMedian) {
    std::vector<int> gaps;
    double median = 17.0;
    EXPECT_EQ(qLT::pitchFromCellGaps(gaps, median), 0.0);
    EXPECT_EQ(median, 17.0);
}

// ---------------------------------------------------------------- the line positions

struct PositionCase {
    const char* name;
    qLTRect rect;
    std::vector<int> want;
};

TEST(LinePositions, RangesOfEachBlockGiveTheirDensestWindows) {
    // Ink 1.0 in columns 100..123, 130..153 and 160..183; p = 30.
    const Profile profile = bands(300, 1.0, 0.0, {{100, 124}, {130, 154}, {160, 184}});
    const PositionCase cases[] = {
        // Block width + 1 = 7 is not above p/4.
        {"block narrower than a quarter pitch", {99.5f, 99.5f, 7, 100}, {}},
        // Range 98 .. 118 is 20 < 0.7 p columns long.
        {"range shorter than 0.7 pitch", {99.5f, 99.5f, 18, 100}, {}},
        // Range 98 .. 119, 21 columns: no window fits, its start is taken.
        {"range of 0.7 pitch", {99.5f, 99.5f, 19, 100}, {98}},
        // From = max(x - 2, 0): the range 0 .. 21 of a block at column 1.
        {"block at the left edge", {0.5f, 99.5f, 20, 100}, {0}},
        // Range 98 .. 185; every 30-column window holds 24 inked columns, so
        // the first window of a range wins. Right of 98 + p the part 128 .. 185
        // is queued; right of 128 + p only 27 columns are left, not more than
        // a pitch, so they are not searched.
        {"block of three lines", {99.5f, 99.5f, 84, 100}, {98, 128}},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> positions;
        qLT::findLinePositions(profile, {c.rect}, 30.0, 300, positions);
        EXPECT_EQ(positions, c.want) << c.name;
    }
}

// ---------------------------------------- the line pitch, the added positions, the evened runs

TEST(LinePositions, EndsAndWideStepsAreFilledAtTheLinePitch) {
    // Excesses 0 and 0 (the step of 60 is not kept): P = 30. In front 70, 40,
    // 10 (10 is not above 30); behind 250, 280 (310 is not below 300); 190 in
    // the step of 60. The evening finds every ratio 1.
    std::vector<int> positions = {100, 130, 160, 220};
    qLT::completeLinePositions(positions, 30.0, 300);
    EXPECT_EQ(positions, (std::vector<int>{10, 40, 70, 100, 130, 160, 190, 220, 250, 280}));
}

TEST(LinePositions, NoStepBelowTwoPitchesLeavesThePositions) {
    std::vector<int> positions = {100, 200};
    qLT::completeLinePositions(positions, 30.0, 300);
    EXPECT_EQ(positions, (std::vector<int>{100, 200}));
    float P = -1.0f;
    EXPECT_FALSE(qLT::linePitch(positions, 30.0, P));
}

struct PitchOfLinesCase {
    const char* name;
    std::vector<int> positions;
    float want;
};

TEST(LinePositions, LinePitchIsTheMeanOfTheMiddleHalf) {
    const PitchOfLinesCase cases[] = {
        {"one step", {100, 133}, 33.0f},
        // Excesses sorted 0, 2, 4, 9: the middle half 2, 4 gives 3.
        {"middle half of four", {0, 30, 69, 101, 135}, 33.0f},
        // Excesses 1, 2, 4: n/4 = 0, n/2 = 1, so the mean of the first alone.
        {"three steps", {0, 31, 65, 97}, 31.0f},
        // Excesses 1 and 2: the middle half is the smaller one alone (the upper
        // median alone would give 32).
        {"two steps", {0, 31, 63}, 31.0f},
        // Excesses 0, 0, 1, 1, 1, 2, 5, 5: (1 + 1 + 1 + 2) / 4 = 1.25.
        {"middle half of eight", {0, 30, 60, 91, 122, 153, 185, 220, 255}, 31.25f},
    };
    for (const PitchOfLinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        float P = 0.0f;
        ASSERT_TRUE(qLT::linePitch(c.positions, 30.0, P)) << c.name;
        EXPECT_EQ(P, c.want) << c.name;
    }
}

struct AddCase {
    const char* name;
    std::vector<int> positions;
    int W;
    std::vector<int> want;
};

TEST(LinePositions, AddedInStepsInsideTheRatioBands) {
    const AddCase cases[] = {
        {"step of 2 P", {20, 80}, 90, {20, 50, 80}},
        // 81 / 30 in float is 2.70000005, inside 2.7 .. 3.3.
        {"step of 2.7 P", {20, 101}, 110, {20, 50, 80, 101}},
        {"step of 2.5 P", {20, 95}, 100, {20, 95}},
        // 66 / 30 in float is 2.20000005, outside 1.8 .. 2.2.
        {"step of 2.2 P", {20, 86}, 100, {20, 86}},
        {"step of 6 P", {20, 200}, 210, {20, 50, 80, 110, 140, 170, 200}},
        {"step of 7 P", {20, 230}, 240, {20, 230}},
        {"two wide steps in a row", {20, 80, 140}, 150, {20, 50, 80, 110, 140}},
        {"one position", {100}, 200, {10, 40, 70, 100, 130, 160, 190}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> positions = c.positions;
        qLT::addLinePositions(positions, 30.0f, c.W);
        EXPECT_EQ(positions, c.want) << c.name;
    }
}

struct EvenCase {
    const char* name;
    std::vector<int> positions;
    std::vector<int> want;
};

TEST(LinePositions, UnevenRunsAreEvenedOut) {
    // P = 30: lo = 27, hi = 33.
    const EvenCase cases[] = {
        {"three steps, span 90", {100, 120, 160, 190}, {100, 130, 160, 190}},
        {"two steps, span 60", {100, 140, 160}, {100, 130, 160}},
        {"even steps", {100, 130, 160, 190}, {100, 130, 160, 190}},
        {"span of exactly 2 lo", {100, 120, 154}, {100, 120, 154}},
        {"span just above 2 lo", {100, 120, 155}, {100, 127, 155}},
        // After the window 100 .. 160 the next one starts at 180, so the uneven
        // steps from 160 to 180 and from 180 to 220 are left.
        {"window after a window", {100, 140, 160, 180, 220}, {100, 130, 160, 180, 220}},
        {"unsorted input", {160, 100, 140}, {100, 130, 160}},
    };
    for (const EvenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> positions = c.positions;
        qLT::evenLinePositions(positions, 30.0f);
        EXPECT_EQ(positions, c.want) << c.name;
    }
}

// ---------------------------------------------------------------- whole phase

TEST(TextBandPhase, LinesOfCellsGiveTheirPitchAndPositions) {
    // Eight lines 24 columns wide, 40 apart, cells of 24 rows every 30 rows.
    qLTPage page;
    page.image = textPage(600, 800, lineSet(100, 40, 8, 24, 700, 30, 20));
    std::vector<int> positions;
    ASSERT_TRUE(qLT::layoutTextBand(page, 790, 10, positions));
    EXPECT_EQ(page.textTop, 790);
    EXPECT_EQ(page.textBottom, 10);
    EXPECT_EQ(page.charPitch, 30.0);
    EXPECT_EQ(page.cellGapMedian, 30.0);
    ASSERT_EQ(page.lineRects.size(), 8u);
    // A block is its inked columns 100..123 and rows 107..700 as crop gives
    // them (right and top edges on the last inked line), half a pixel wider.
    const qLTRect& r = page.lineRects[0];
    EXPECT_EQ(r.x, 99.5f);
    EXPECT_EQ(r.width, 24.0f);
    EXPECT_EQ(r.y, 106.5f);
    EXPECT_EQ(r.height, 594.0f);
    // Each block's range (x - 2 up to x + 24, 26 columns) is shorter than a
    // pitch, so its start is the line's position. Line pitch 40; the margins
    // get positions too.
    std::vector<int> want;
    for (int x = 18; x < 600; x += 40)
        want.push_back(x);
    EXPECT_EQ(positions, want);
}

TEST(TextBandPhase, PitchBelowW64EndsTheLayout) {
    // W = 2000: W/64 = 31. A pitch of 30 ends setImage, one of 31 does not.
    for (int period : {30, 31}) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        qLTPage page;
        page.image = textPage(2000, 1000, lineSet(100, 40, 10, 24, 900, period, 20));
        page.furigana.push_back(qLT::qLTFurigana{1, 2, 3, 4, -1});
        std::vector<int> positions;
        const bool goesOn = qLT::layoutTextBand(page, 990, 10, positions);
        EXPECT_EQ(page.charPitch, period);
        EXPECT_EQ(page.cellGapMedian, period);
        EXPECT_TRUE(page.furigana.empty());
        EXPECT_EQ(goesOn, period == 31);
        EXPECT_EQ(page.lineRects.size(), period == 31 ? 10u : 0u);
        EXPECT_EQ(positions.empty(), period == 30);
    }
}

TEST(TextBandPhase, BlocksWithoutCellGapsGiveNoPitch) {
    // Solid columns have no blank rows: no cell gap, pitch 0.0, and the layout
    // ends also on a page narrower than 64 columns.
    for (int W : {60, 600}) {
        SCOPED_TRACE(testing::Message() << "W " << W);
        qLTPage page;
        page.image = textPage(W, 400, {TextLine{10, 20, 350, 300, 400, 1}});
        std::vector<int> positions;
        EXPECT_FALSE(qLT::layoutTextBand(page, -1, -1, positions)) << W;
        EXPECT_EQ(page.charPitch, 0.0) << W;
        EXPECT_TRUE(page.lineRects.empty()) << W;
        EXPECT_TRUE(positions.empty()) << W;
    }
}

TEST(TextBandPhase, NarrowInkIsNoTextBlock) {
    // A block is kept only when wider and taller than 3 after its crop.
    qLTPage page;
    page.image = textPage(400, 400, {TextLine{100, 4, 300, 200, 400, 1}});
    std::vector<int> positions;
    EXPECT_FALSE(qLT::layoutTextBand(page, -1, -1, positions));
    EXPECT_FALSE(page.columnCuts.empty());
    EXPECT_TRUE(page.lineRects.empty());
    EXPECT_EQ(page.charPitch, 0.0);
}

// ---------------------------------------------------------------- the frame

TEST(SetImage, PaperPageHasNoLayout) {
    const auto scrap = textPage(10, 10, {});
    qLTPage page;
    page.tilt = 0.5;
    page.lineCuts.push_back({1, 2});
    page.lineCells.push_back({qLT::qLTChar(1, 2, 3, 4)});
    page.pictureTiles.push_back(qLT::qLTTile(*scrap, 0, 0, 1, 1));
    page.setImage(textPage(300, 400, {}), -1, -1);
    ASSERT_NE(page.image, nullptr);
    EXPECT_EQ(page.image->width, 300);
    EXPECT_EQ(page.textTop, 350);
    EXPECT_EQ(page.textBottom, 50);
    EXPECT_EQ(page.rowProfile.size(), 400u);
    EXPECT_EQ(page.columnProfile.size(), 300u);
    EXPECT_EQ(page.charPitch, 0.0);
    EXPECT_EQ(page.tilt, 0.0);
    EXPECT_TRUE(page.lineCuts.empty());
    EXPECT_TRUE(page.lineCells.empty());
    EXPECT_TRUE(page.pictureTiles.empty());
    EXPECT_TRUE(page.lineRects.empty());
    EXPECT_TRUE(page.chars.empty());
}

TEST(SetImage, TakesTheRasterOverAndReleasesTheOldOne) {
    // The first raster is deleted by the second call (the leak checker of the
    // sanitizer build sees it otherwise), the second by the page.
    qLTPage page;
    page.setImage(textPage(300, 400, {}), -1, -1);
    std::unique_ptr<qLT::qLTImage> second = textPage(200, 400, {});
    const qLT::qLTImage* handed = second.get();
    page.setImage(std::move(second), 380, 20);
    EXPECT_EQ(page.image.get(), handed);
    EXPECT_EQ(page.textTop, 380);
    EXPECT_EQ(page.textBottom, 20);
    EXPECT_EQ(page.columnProfile.size(), 200u);
}

} // namespace
