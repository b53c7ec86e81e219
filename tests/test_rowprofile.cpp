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

} // namespace

TEST(RowProfile, EqualsTheFullRastersProfile) {
    struct Case {
        int w, h, channels;
    } cases[] = {{120, 180, 1}, {301, 97, 3}, {40, 30, 1}, {64, 64, 4}, {55, 210, 2}, {1, 5, 1}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.channels);
        const auto page = randomPage(c.w, c.h, c.channels, seed++);
        std::unique_ptr<qLT::qLTImage> raster(qLTImageCreateWithNSImage(page.get()));
        const int W = c.w;
        const std::pair<int, int> windows[] = {{W / 16, (7 * W) / 8},
                                               {W / 32, (30 * W) / 32},
                                               {-1, W},
                                               {-1, 0},
                                               {0, W - 1},
                                               {W - 1, 0}};
        for (const auto& win : windows) {
            SCOPED_TRACE(testing::Message() << "window " << win.first << ", " << win.second);
            if (win.first + win.second > W - 1)
                continue;
            std::vector<double> expect, got;
            qLT::scan_vertical(*raster, expect, win.first, win.second);
            qLTImageRowProfile(page.get(), win.first, win.second, got);
            ASSERT_EQ(got.size(), expect.size());
            EXPECT_EQ(0, std::memcmp(got.data(), expect.data(), got.size() * sizeof(double)))
                << c.w << "x" << c.h << "/" << c.channels << " window " << win.first << ","
                << win.second;
        }
    }
}
