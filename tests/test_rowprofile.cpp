// The row profile of a page image without its raster must equal, bit for bit,
// the row profile taken of the full raster.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"
#include "platform/qLTPlatformImage.h"

namespace {

// A page of paper with dark strokes, random noise and optional alpha.
qLTPageImagePtr randomPage(int w, int h, int channels, unsigned seed) {
    qLTPageImagePtr img = qLTNewImage(w, h, channels);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> paper(225, 255), ink(0, 90), pick(0, 9), any(0, 255);
    uint8_t* p = img->pixels.get();
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < channels; ++c) {
            const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
            p[i * channels + c] =
                static_cast<uint8_t>(alpha ? any(rng) : (pick(rng) < 3 ? ink(rng) : paper(rng)));
        }
    return img;
}

// The row profile without the raster equals scan_vertical of the full raster,
// bit for bit, over windows at the edges and inside.
void expectFullRastersProfile(const qLTPageImage& page) {
    const std::unique_ptr<qLT::qLTImage> raster = qLTImageCreateWithNSImage(&page);
    const int W = page.width;
    const std::pair<int, int> windows[] = {
        {W / 16, (7 * W) / 8}, {W / 32, (30 * W) / 32}, {-1, W}, {-1, 0}, {0, W - 1}, {W - 1, 0}};
    for (const auto& win : windows) {
        if (win.first + win.second > W - 1)
            continue;
        std::vector<double> expect, got;
        qLT::scan_vertical(*raster, expect, win.first, win.second);
        qLTImageRowProfile(&page, win.first, win.second, got);
        ASSERT_EQ(got.size(), expect.size());
        EXPECT_EQ(0, std::memcmp(got.data(), expect.data(), got.size() * sizeof(double)))
            << "window " << win.first << "," << win.second;
    }
}

// A grey page image whose grey at raster column x, row y is f(x, y).
template <class F> qLTPageImagePtr greyPage(int w, int h, F f) {
    qLTPageImagePtr img = qLTNewImage(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->pixels[static_cast<std::size_t>(h - 1 - y) * w + x] =
                static_cast<uint8_t>(f(x, y));
    return img;
}

} // namespace

TEST(RowProfile, EqualsTheFullRastersProfile) {
    struct Case {
        int w, h, channels;
    } cases[] = {{120, 180, 1}, {301, 97, 3}, {40, 30, 1}, {64, 64, 4}, {55, 210, 2}, {1, 5, 1}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "/" << c.channels);
        expectFullRastersProfile(*randomPage(c.w, c.h, c.channels, seed++));
    }
}

// Blocks of columns in which every row reads paper (ink 0.0) are passed over.
// One dark sample on white paper at every column in turn: the block holding it
// must be added wherever the sample falls in it, also in the columns after the
// last whole block.
TEST(RowProfile, DarkSampleAtEveryColumnOfWhitePaper) {
    for (const int W : {17, 33, 66})
        for (int p = 0; p < W; ++p) {
            SCOPED_TRACE(::testing::Message() << W << " wide, dark sample at column " << p);
            expectFullRastersProfile(
                *greyPage(W, 9, [&](int x, int y) { return x == p && y == 5 ? 30 : 255; }));
        }
}

// Where paper ends, and what the painted margins add: low-contrast pages map
// greys up to 230 to ink and 231 and up to 0.0. Patches of 16 x 4 samples of
// 230 and of 229 lie on paper 231, where a patch of the last inked grey must
// not be taken for paper, and on paper 200, where the brightest grey (230) has
// ink, so that the painted margins (5 rows on a page of 250) add it.
TEST(RowProfile, PaperEdgeAndInkedMargins) {
    struct Case {
        const char* name;
        int paper;
    } cases[] = {{"paper 231", 231}, {"paper 200", 200}};
    for (const Case& c : cases)
        for (const int W : {1, 15, 16, 17, 50, 129})
            for (const int H : {1, 5, 60, 250}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << W << "x" << H);
                expectFullRastersProfile(*greyPage(W, H, [&](int x, int y) {
                    if ((x + 3 * y) % 37 == 0)
                        return 150;
                    const int patch = (x / 16 + y / 4) % 3;
                    return patch == 0 ? c.paper : 231 - patch;
                }));
            }
}
