// Raster creation from page images: grey levels, margins, threshold, mapping, table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "kit/qLTImageCreate.h"
#include "loadsupport.h"
#include "pagefixture.h"

using qLT::qLTImage;
using qvttest::makePageImage;
using qvttest::referenceRaster;
using qvttest::sameRaster;

namespace {

// A grey page image whose grey at raster column x, raster row y (row 0 at the
// bottom) is f(x, y).
qLTPageImagePtr greyPage(int w, int h, const std::function<int(int, int)>& f) {
    std::vector<uint8_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(h - 1 - y) * w + x] = static_cast<uint8_t>(f(x, y));
    return makePageImage(w, h, 1, px);
}

std::unique_ptr<qLTImage> create(const qLTPageImage& image, int top, int bottom) {
    return qLTImageCreateWithNSImageClearRange(&image, top, bottom);
}

std::unique_ptr<qLTImage> reference(const qLTPageImage& image, int top, int bottom) {
    return referenceRaster(qvttest::referenceRed(image), image.width, image.height, top, bottom);
}

// Table row r (0 .. H) as a vector.
std::vector<double> tableRow(const qLTImage& r, int row) {
    const double* p = r.integral.get() + static_cast<std::size_t>(row) * r.stride;
    return std::vector<double>(p, p + r.width + 1);
}

} // namespace

// Central region 90 % grey 250 and 10 % grey 20: the threshold walk stops at
// 250, t = 225, range = 202, upper = 222.
TEST(RasterCreate, NinetyTenPageStretchesContrast) {
    const int W = 100, H = 100; // margins of 2
    auto image = greyPage(W, H, [](int x, int y) {
        if (y < 2)
            return 0; // bottom band: dark
        if (y >= 98)
            return 255; // top band: bright
        if (x < 2 || x >= 98)
            return 0; // side margins, painted with the white
        if (x == 50 && y == 50)
            return 121;
        if (x == 51 && y == 50)
            return 222;
        if (x == 52 && y == 50)
            return 223;
        if (x == 53 && y == 50)
            return 221;
        return ((x + y * W) % 10 == 0) ? 20 : 250;
    });
    auto r = create(*image, H, 0);
    EXPECT_EQ(r->whiteLevel, 250.0f);
    EXPECT_EQ(r->blackLevel, 20.0f);
    EXPECT_EQ(r->marginWhiteRatio, 0.5);       // top band bright, bottom band dark
    EXPECT_EQ(r->pixel(10, 10), 1.0f);         // grey 20 (x + 100 y divisible by 10)
    EXPECT_EQ(r->pixel(50, 50), 0.5f);         // grey 121
    EXPECT_NEAR(r->pixel(51, 50), 0.0f, 1e-7); // grey 222 = upper: 1 - 202 / 202
    EXPECT_EQ(r->pixel(52, 50), 0.0f);         // grey 223 > upper
    EXPECT_EQ(r->pixel(53, 50), static_cast<float>(1.0 - 201 * (1.0 / 202)));
    EXPECT_EQ(r->pixel(11, 10), 0.0f); // grey 250
    EXPECT_EQ(r->pixel(0, 50), 0.0f);  // side margin painted 250
    EXPECT_EQ(r->pixel(50, 0), 0.0f);  // bottom margin painted 250
    EXPECT_TRUE(sameRaster(*r, *reference(*image, H, 0)));
}

// max <= min + 128: ink = 1 - g/255 up to 230, painted margins keep 1 - max/255.
TEST(RasterCreate, LowContrastPageKeepsPlainMapping) {
    const int W = 120, H = 150;
    auto image = greyPage(W, H, [](int x, int y) { return 100 + (x * 7 + y * 3) % 81; });
    auto r = create(*image, H, 0);
    EXPECT_EQ(r->whiteLevel, 180.0f);
    EXPECT_EQ(r->blackLevel, 100.0f);
    const float marginInk = static_cast<float>(1.0 - 180 * (1.0 / 255));
    EXPECT_EQ(r->pixel(0, 70), marginInk);
    EXPECT_EQ(r->pixel(60, 0), marginInk);
    EXPECT_GT(marginInk, 0.25f);
    const int g = 100 + (60 * 7 + 70 * 3) % 81;
    EXPECT_EQ(r->pixel(60, 70), static_cast<float>(1.0 - g * (1.0 / 255)));
    EXPECT_TRUE(sameRaster(*r, *reference(*image, H, 0)));
}

// Under 50 pixels on a side: no margins, and both cut-off bands are empty.
TEST(RasterCreate, SmallImageHasNoMarginsAndNanRatio) {
    auto image = greyPage(40, 30, [](int x, int y) { return (x == 0 && y == 0) ? 0 : 240; });
    auto r = create(*image, 30, 0);
    EXPECT_TRUE(std::isnan(r->marginWhiteRatio));
    EXPECT_EQ(r->pixel(0, 0), 1.0f); // the corner is converted, not painted
    EXPECT_TRUE(sameRaster(*r, *reference(*image, 30, 0)));
}

// No row between rowStart and rowEnd: max 0, min 255, everything painted 0.
TEST(RasterCreate, EmptyCentralRegionMapsKeptRowToFullInk) {
    const int W = 100, H = 100;
    auto image = greyPage(W, H, [](int x, int y) { return (x * y) % 256; });
    auto r = create(*image, 50, 50);
    EXPECT_EQ(r->whiteLevel, 0.0f);
    EXPECT_EQ(r->blackLevel, 255.0f);
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(r->pixel(x, 50), 1.0f);
    EXPECT_EQ(r->pixel(5, 49), 0.0f);
    EXPECT_EQ(r->pixel(5, 51), 0.0f);
    EXPECT_TRUE(sameRaster(*r, *reference(*image, 50, 50)));
}

// Rows outside bottom .. top are 0.0 and their table rows repeat the row below;
// row top itself lies outside the central region and is painted.
TEST(RasterCreate, RowsOutsideTheRangeAreBlank) {
    const int W = 100, H = 100;
    auto image = greyPage(W, H, [](int x, int y) { return (x % 9 == 0) ? 30 : 200 + y % 40; });
    const int top = 60, bottom = 20;
    auto r = create(*image, top, bottom);
    for (int y = 0; y < H; ++y) {
        if (y >= bottom && y <= top)
            continue;
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(r->pixel(x, y), 0.0f) << x << "," << y;
    }
    for (int row = 0; row <= bottom; ++row)
        EXPECT_EQ(tableRow(*r, row), std::vector<double>(W + 1, 0.0)) << row;
    for (int row = top + 2; row <= H; ++row)
        EXPECT_EQ(tableRow(*r, row), tableRow(*r, top + 1)) << row;
    const float painted = r->pixel(0, top);
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(r->pixel(x, top), painted);
    EXPECT_TRUE(sameRaster(*r, *reference(*image, top, bottom)));
}

// Page-like pictures in every channel layout and several row ranges, against
// the step-by-step reference, bit for bit (pixels and table).
TEST(RasterCreate, MatchesReferenceOnPages) {
    struct Case {
        int w, h, channels, top, bottom;
    } cases[] = {
        {203, 157, 1, 157, 0}, {203, 157, 1, 100, 20},  {203, 157, 1, 156, 0},
        {203, 157, 1, 2, 0},   {203, 157, 1, 157, 150}, {203, 157, 1, 40, 60},
        {181, 240, 2, 240, 0}, {181, 240, 3, 200, 10},  {181, 240, 4, 240, 0},
        {49, 61, 1, 61, 0},    {600, 900, 1, 880, 15},  {600, 900, 3, 900, 0},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.channels << ", rows "
                                        << c.bottom << " .. " << c.top);
        auto image =
            makePageImage(c.w, c.h, c.channels, qvttest::pagePixels(c.w, c.h, c.channels, seed++));
        auto r = create(*image, c.top, c.bottom);
        EXPECT_TRUE(sameRaster(*r, *reference(*image, c.top, c.bottom)))
            << c.w << "x" << c.h << "x" << c.channels << " rows " << c.bottom << ".." << c.top;
    }
}

TEST(RasterCreate, WholeImageKeepsEveryRow) {
    auto image = makePageImage(150, 210, 1, qvttest::pagePixels(150, 210, 1, 7));
    std::unique_ptr<qLTImage> r(qLTImageCreateWithNSImage(image.get()));
    EXPECT_TRUE(sameRaster(*r, *reference(*image, 210, 0)));
}

// Transparent pixels are paper: a fully transparent page converts to no ink.
TEST(RasterCreate, TransparentPageIsPaper) {
    auto image = makePageImage(80, 80, 4, std::vector<uint8_t>(80 * 80 * 4, 0));
    auto r = create(*image, 80, 0);
    EXPECT_EQ(r->whiteLevel, 255.0f);
    EXPECT_EQ(r->sumInRect(-1, 79, -1, 79), 0.0);
}

// A top below 0 keeps no row and reads nothing outside the image.
TEST(RasterCreate, NegativeTopReadsNothingOutside) {
    auto image = makePageImage(100, 100, 1, qvttest::pagePixels(100, 100, 1, 3));
    auto r = create(*image, -5, 0);
    EXPECT_EQ(r->sumInRect(-1, 99, -1, 99), 0.0);
}

namespace {

// The grey at raster column x, row y of a page of paper grey with single
// samples set: {x, y, grey}.
struct Sample {
    int x, y, grey;
};

qLTPageImagePtr paperWith(int w, int h, int paper, const std::vector<Sample>& set) {
    return greyPage(w, h, [&](int x, int y) {
        for (const Sample& s : set)
            if (s.x == x && s.y == y)
                return s.grey;
        return paper;
    });
}

// pagePixels with every grain grey (228 and up) turned to 255: a clean page,
// whose rows are long runs of one byte.
std::vector<uint8_t> whitePixels(int w, int h, unsigned seed) {
    std::vector<uint8_t> px = qvttest::pagePixels(w, h, 1, seed);
    for (uint8_t& g : px)
        if (g >= 228)
            g = 255;
    return px;
}

// A page of the given size and channels: page-like grain, or (one channel)
// whitePixels.
struct PageCase {
    int w, h, channels;
    bool white;
};

qLTPageImagePtr casePage(const PageCase& c, unsigned seed) {
    return makePageImage(c.w, c.h, c.channels,
                         c.white ? whitePixels(c.w, c.h, seed)
                                 : qvttest::pagePixels(c.w, c.h, c.channels, seed));
}

} // namespace

// One sample unlike the paper, at every column of the central region in turn:
// runs of equal bytes are counted in blocks, and the sample that breaks a run
// must be counted wherever it falls in a block or in the columns after the
// last whole block.
TEST(RasterCreate, RunBrokenAtEveryColumnIsCounted) {
    const int widths[] = {50, 67, 40, 17, 1}; // central columns 48, 65, 40, 17, 1
    const int H = 60;                         // central rows 1 .. 58
    for (const int W : widths) {
        const int mx = W / 50;
        for (int p = 0; p < W - 2 * mx; ++p)
            for (const int odd : {255, 10}) {
                SCOPED_TRACE(::testing::Message()
                             << W << " wide, column " << mx + p << ", grey " << odd);
                const int y = 1 + p % (H - 2);
                auto image = paperWith(W, H, 240, {{mx + p, y, odd}});
                auto r = create(*image, H, 0);
                EXPECT_EQ(r->whiteLevel, odd == 255 ? 255.0f : 240.0f);
                EXPECT_EQ(r->blackLevel, odd == 255 ? 240.0f : 10.0f);
                EXPECT_TRUE(sameRaster(*r, *reference(*image, H, 0)));
            }
    }
}

// The threshold walk compares a running count with 5 % of the central samples,
// so one sample of the brightest grey more or less moves the threshold: 186
// samples of grey 250 (n = 185) stop the walk at 250 (t = 225), 185 let it go
// on to the paper grey 240 (t = 216). The 250s come as whole blocks of 16, as
// runs that start and end inside blocks, and as single samples, these in rows
// of noise (greys 230 .. 239, no two neighbours alike), which are counted
// without looking for runs after a row that had none.
TEST(RasterCreate, ThresholdWalkCountsEveryRunSample) {
    const int W = 66, H = 60; // 64 x 58 central samples, n = (int)(0.05 * 3712) = 185
    for (const int brightest : {186, 185}) {
        SCOPED_TRACE(::testing::Message() << brightest << " samples of grey 250");
        std::vector<Sample> set;
        for (int y = 1; y <= 8; ++y) // rows 1 .. 8: columns 17 .. 32, one whole block each
            for (int x = 17; x <= 32; ++x)
                set.push_back({x, y, 250});
        for (int y = 9; y <= 13; ++y) // runs of 9 across a block edge
            for (int x = 28 + y; x < 37 + y; ++x)
                set.push_back({x, y, 250});
        for (int i = 0; static_cast<int>(set.size()) < brightest; ++i)
            set.push_back({1 + (i * 7) % 64, 30 + i / 4, 250}); // single samples
        set.push_back({5, 50, 20});
        set.push_back({6, 50, 100});
        std::map<std::pair<int, int>, int> greys;
        for (const Sample& p : set)
            greys[{p.x, p.y}] = p.grey;
        auto image = greyPage(W, H, [&](int x, int y) {
            const auto it = greys.find({x, y});
            if (it != greys.end())
                return it->second;
            return y >= 30 ? 230 + (7 * x + 3 * y) % 10 : 240;
        });
        auto r = create(*image, H, 0);
        const int t = brightest == 186 ? 225 : 216;
        const int range = (t * (250 - 20)) / 255;
        EXPECT_EQ(r->whiteLevel, 250.0f);
        EXPECT_EQ(r->pixel(6, 50), static_cast<float>(1.0 - 80 * (1.0 / range)));
        EXPECT_TRUE(sameRaster(*r, *reference(*image, H, 0)));
    }
}

// Every small size against the step-by-step reference, bit for bit: widths and
// margins that leave the four-column and sixteen-column steps with every
// remainder, one-pixel rows and columns, no margins, groups of four rows cut by
// the kept range or the central region, kept ranges reaching past the page.
TEST(RasterCreate, MatchesReferenceOnEverySmallSize) {
    const int widths[] = {1, 2, 3, 4, 5, 7, 9, 49, 50, 51, 53, 99, 101, 151};
    const int heights[] = {1, 2, 3, 5, 49, 50, 53, 101};
    unsigned seed = 100;
    for (const int W : widths)
        for (const int H : heights)
            for (const bool white : {false, true}) {
                const std::vector<uint8_t> px =
                    white ? whitePixels(W, H, seed) : qvttest::pagePixels(W, H, 1, seed);
                ++seed;
                auto image = makePageImage(W, H, 1, px);
                const std::pair<int, int> ranges[] = {
                    {H, 0}, {(2 * H) / 3, H / 3}, {H - 1, 1}, {H / 2, H / 2}, {H + 3, 0}, {H, -2}};
                for (const auto& range : ranges) {
                    SCOPED_TRACE(::testing::Message()
                                 << W << "x" << H << (white ? " white" : " grain") << " rows "
                                 << range.second << ".." << range.first);
                    auto r = create(*image, range.first, range.second);
                    EXPECT_TRUE(sameRaster(*r, *reference(*image, range.first, range.second)));
                }
            }
}

// The histogram of any kept range taken from a page image's grey counts: two
// of their cumulative tables (every 32 rows) and the rows between counted
// afresh, added or taken away. Every pair of ends, on pages whose central rows
// are fewer than one table, not a multiple of 32 and many tables; the raster
// is the one made without the counts, bit for bit.
TEST(GreyCounts, EveryKeptRangeGivesTheSameRaster) {
    const PageCase cases[] = {{60, 20, 1, false},
                              {60, 20, 1, true},
                              {75, 151, 1, false},
                              {75, 151, 1, true},
                              {64, 230, 3, false}};
    unsigned seed = 300;
    for (const PageCase& c : cases) {
        auto image = casePage(c, seed++);
        qLTGreyCounts counts;
        qLTCountGreys(image.get(), counts);
        const int step = c.h > 100 ? 7 : 1;
        for (int bottom = -1; bottom <= c.h; bottom += step)
            for (int top = bottom; top <= c.h + 1; top += step) {
                SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.channels
                                                  << (c.white ? " white" : " grain") << " rows "
                                                  << bottom << ".." << top);
                std::unique_ptr<qLTImage> r(
                    qLTImageCreateWithNSImageClearRange(image.get(), top, bottom, &counts));
                ASSERT_TRUE(sameRaster(*r, *create(*image, top, bottom)));
            }
    }
}

// Table j holds the counts of the central columns over rows H/50 .. H/50 +
// 32 j - 1 (the last table: up to row H - H/50 - 1), counted here one by one.
TEST(GreyCounts, TablesHoldTheRowsBelowThem) {
    for (const int h : {20, 64, 151}) {
        for (const int channels : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "height " << h << ", " << channels << " channels");
            const int w = 75, mx = w / 50, my = h / 50;
            auto image = makePageImage(w, h, channels, qvttest::pagePixels(w, h, channels, 5));
            const std::vector<uint8_t> red = qvttest::referenceRed(*image);
            qLTGreyCounts counts;
            qLTCountGreys(image.get(), counts);
            EXPECT_EQ(counts.pixels, image->pixels.get());
            EXPECT_EQ(counts.width, w);
            EXPECT_EQ(counts.height, h);
            const int tables = (h - 2 * my + 31) / 32 + 1;
            ASSERT_EQ(counts.below.size(), static_cast<std::size_t>(256 * tables));
            for (int j = 0; j < tables; ++j) {
                std::vector<int> expect(256, 0);
                for (int y = my; y < std::min(my + 32 * j, h - my); ++y)
                    for (int x = mx; x < w - mx; ++x)
                        ++expect[red[static_cast<std::size_t>(h - 1 - y) * w + x]];
                EXPECT_EQ(std::vector<int>(counts.below.begin() + 256 * j,
                                           counts.below.begin() + 256 * (j + 1)),
                          expect)
                    << "table " << j;
            }
        }
    }
}

TEST(GreyCounts, RowProfileIsTheSame) {
    for (const int h : {20, 151, 230}) {
        SCOPED_TRACE(::testing::Message() << "height " << h);
        auto image = makePageImage(90, h, 1, qvttest::pagePixels(90, h, 1, 7));
        qLTGreyCounts counts;
        qLTCountGreys(image.get(), counts);
        std::vector<double> with, without;
        qLTImageRowProfile(image.get(), 5, 80, with, &counts);
        qLTImageRowProfile(image.get(), 5, 80, without);
        ASSERT_EQ(with.size(), without.size());
        EXPECT_EQ(0, std::memcmp(with.data(), without.data(), with.size() * sizeof(double)));
    }
}

// Counts are used only for the pixels and size they were made of: counts of
// another image of the same size, of an image of another size, or of none are
// passed over, and the raster is the image's own. The first case tells: its
// other image is blank, so counts taken from it would give another raster.
TEST(GreyCounts, CountsOfAnotherImageAreNotUsed) {
    auto image = makePageImage(80, 120, 1, qvttest::pagePixels(80, 120, 1, 11));
    auto blank = makePageImage(80, 120, 1, std::vector<uint8_t>(80 * 120, 255));
    auto taller = makePageImage(80, 130, 1, qvttest::pagePixels(80, 130, 1, 12));
    qLTGreyCounts ofBlank, ofTaller, none;
    qLTCountGreys(blank.get(), ofBlank);
    qLTCountGreys(taller.get(), ofTaller);
    struct Case {
        const char* name;
        const qLTGreyCounts* counts;
    } cases[] = {{"another image", &ofBlank}, {"another size", &ofTaller}, {"empty", &none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qLTImage> r(
            qLTImageCreateWithNSImageClearRange(image.get(), 100, 10, c.counts));
        EXPECT_TRUE(sameRaster(*r, *create(*image, 100, 10)));
    }
    ofBlank.pixels = image->pixels.get(); // the blank image's counts, claimed for this one
    std::unique_ptr<qLTImage> wrong(
        qLTImageCreateWithNSImageClearRange(image.get(), 100, 10, &ofBlank));
    EXPECT_FALSE(sameRaster(*wrong, *create(*image, 100, 10)));
}

// A raster made without its table is the raster made with one once calc has
// built both tables from their pixels, before and after erasing a box: every
// small size and kept range of the creation tests, every channel layout, with
// and without the page image's grey counts.
TEST(PixelsOnly, CalcGivesTheCreatedRaster) {
    const PageCase cases[] = {{1, 1, 1, false},    {5, 3, 1, true},     {49, 50, 1, false},
                              {53, 101, 1, true},  {151, 53, 1, false}, {101, 49, 2, false},
                              {99, 101, 3, false}, {67, 151, 4, false}};
    unsigned seed = 500;
    for (const PageCase& c : cases) {
        auto image = casePage(c, seed++);
        qLTGreyCounts counts;
        qLTCountGreys(image.get(), counts);
        const int W = c.w, H = c.h;
        const std::pair<int, int> ranges[] = {
            {H, 0}, {(2 * H) / 3, H / 3}, {H - 1, 1}, {H / 2, H / 2}, {H + 3, 0}, {H, -2}, {-5, 0}};
        for (const auto& range : ranges)
            for (const qLTGreyCounts* with : {static_cast<const qLTGreyCounts*>(nullptr),
                                              static_cast<const qLTGreyCounts*>(&counts)}) {
                SCOPED_TRACE(::testing::Message()
                             << W << "x" << H << "x" << c.channels << (c.white ? " white" : "")
                             << " rows " << range.second << ".." << range.first
                             << (with ? " with counts" : ""));
                auto made = create(*image, range.first, range.second);
                auto pixels = qLTImagePixelsWithNSImageClearRange(image.get(), range.first,
                                                                  range.second, with);
                made->calc();
                pixels->calc();
                ASSERT_TRUE(sameRaster(*pixels, *made));
                made->erase(W / 4, H / 4, W / 2, H / 2);
                pixels->erase(W / 4, H / 4, W / 2, H / 2);
                made->calc();
                pixels->calc();
                ASSERT_TRUE(sameRaster(*pixels, *made));
            }
    }
}
