// Page raster: summed-area table, calc and erase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "kit/qLTImage.h"
#include "pagefixture.h"

using qLT::qLTImage;
using qvttest::makeRaster;

namespace {

double bruteSum(const qLTImage& img, int x0, int x1, int y0, int y1) {
    double s = 0.0;
    for (int y = y0 + 1; y <= y1; ++y)
        for (int x = x0 + 1; x <= x1; ++x)
            s += img.pixel(x, y);
    return s;
}

float pattern(int x, int y) {
    return static_cast<float>(((x * 7 + y * 13) % 11) / 10.0);
}

} // namespace

TEST(Raster, ConstructorZeroesTableRowAndColumnZero) {
    qLTImage img(5, 3);
    EXPECT_EQ(img.stride, 6);
    for (int c = 0; c < img.stride; ++c)
        EXPECT_EQ(img.integral[c], 0.0);
    for (int r = 0; r <= img.height + 1; ++r)
        EXPECT_EQ(img.integral[r * img.stride], 0.0);
    EXPECT_TRUE(img.labels.empty());
}

TEST(Raster, SumInRectMatchesBruteForce) {
    auto img = makeRaster(17, 11, pattern);
    const int W = 17, H = 11;
    struct Box {
        int x0, x1, y0, y1;
    } boxes[] = {{-1, W - 1, -1, H - 1}, {-1, -1, -1, H - 1}, {3, 4, -1, H - 1},
                 {2, 9, 1, 7},           {-1, 0, 5, 6},       {W - 2, W - 1, H - 2, H - 1}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(testing::Message() << "columns " << b.x0 << " .. " << b.x1 << ", rows " << b.y0
                                        << " .. " << b.y1);
        EXPECT_NEAR(img->sumInRect(b.x0, b.x1, b.y0, b.y1), bruteSum(*img, b.x0, b.x1, b.y0, b.y1),
                    1e-9)
            << b.x0 << "," << b.x1 << "," << b.y0 << "," << b.y1;
    }
    EXPECT_EQ(img->sumInRect(-1, -1, -1, H - 1), 0.0);
}

TEST(Raster, SumInRectOrderOfAdditions) {
    // ((I(y0+1,x0+1) + I(y1+1,x1+1)) - I(y0+1,x1+1)) - I(y1+1,x0+1) on raw entries.
    qLTImage img(3, 3);
    const int s = img.stride;
    for (int i = 0; i < (img.height + 2) * s; ++i)
        img.integral[i] = 0.0;
    img.integral[1 * s + 1] = 1e16; // I(y0+1, x0+1)
    img.integral[3 * s + 3] = 1.0;  // I(y1+1, x1+1)
    img.integral[1 * s + 3] = 1e16; // I(y0+1, x1+1)
    img.integral[3 * s + 1] = 0.0;  // I(y1+1, x0+1)
    // (1e16 + 1) rounds to 1e16, so the exact order gives 0; another order gives 1.
    EXPECT_EQ(img.sumInRect(0, 2, 0, 2), 0.0);
}

TEST(Raster, CalcSumsSinglePrecisionPixelsInDouble) {
    auto img = makeRaster(4, 2, [](int, int) { return 0.1f; });
    double expect = 0.0;
    for (int i = 0; i < 4; ++i)
        expect += static_cast<double>(0.1f);
    EXPECT_EQ(img->integral[1 * img->stride + 4], expect);
    EXPECT_EQ(img->sumInRect(-1, 3, -1, 1), img->integral[2 * img->stride + 4]);
}

// calc builds several rows and columns at once; each table entry must still be
// the one of building row after row, column after column: I(r+1, c+1) =
// I(r, c+1) + s with s the running sum of the row's pixels widened to double.
// Random pixels of magnitudes 2^-40 .. 2^20 make the sums round, so that
// another order of the additions gives other bits; the sizes leave every
// remainder of four rows and four columns.
TEST(Raster, CalcEqualsBuildingRowByRow) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> mantissa(0.5f, 1.0f);
    std::uniform_int_distribution<int> exponent(-40, 20);
    for (const int W : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 33})
        for (const int H : {1, 2, 3, 4, 5, 8, 9}) {
            SCOPED_TRACE(::testing::Message() << W << "x" << H);
            auto img = makeRaster(
                W, H, [&](int, int) { return std::ldexp(mantissa(rng), exponent(rng)); });
            const int S = img->stride;
            std::vector<double> expect(static_cast<std::size_t>(H + 1) * S, 0.0);
            for (int r = 0; r < H; ++r) {
                double sum = 0.0;
                for (int c = 0; c < W; ++c) {
                    sum = sum + static_cast<double>(img->pixel(c, r));
                    expect[(r + 1) * S + c + 1] = expect[r * S + c + 1] + sum;
                }
            }
            EXPECT_EQ(
                0, std::memcmp(expect.data(), img->integral.get(), expect.size() * sizeof(double)));
        }
}

TEST(Raster, EraseBounds) {
    const int W = 8, H = 6;
    struct Case {
        int x, y, w, h;
        bool clears;
    } cases[] = {{0, 0, W, H, true},  {1, 0, W, H, false},  {2, 2, 0, 3, false},
                 {2, 2, 3, 0, false}, {-1, 0, 2, 2, false}, {W - 2, H - 2, 2, 2, true},
                 {0, -1, 2, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "erase " << c.x << ", " << c.y << ", " << c.w << " x " << c.h);
        auto img = makeRaster(W, H, [](int, int) { return 1.0f; });
        img->erase(c.x, c.y, c.w, c.h);
        double total = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                total += img->pixel(x, y);
        const double expect = c.clears ? W * H - c.w * c.h : W * H;
        EXPECT_EQ(total, expect) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
}

TEST(Raster, EraseLeavesTableUntilCalc) {
    auto img = makeRaster(10, 10, [](int, int) { return 1.0f; });
    img->erase(2, 3, 4, 5);
    EXPECT_EQ(img->sumInRect(1, 5, 2, 7), 20.0);
    img->calc();
    EXPECT_EQ(img->sumInRect(1, 5, 2, 7), 0.0);
    EXPECT_EQ(img->sumInRect(-1, 9, -1, 9), 80.0);
}

TEST(Raster, ZeroWidthRaster) {
    qLTImage img(0, 4);
    EXPECT_EQ(img.stride, 1);
    img.calc();
    for (int r = 0; r <= 5; ++r)
        EXPECT_EQ(img.integral[r], 0.0);
}
