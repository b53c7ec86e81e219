// Page rotation: transform entries and qLTTiltImage (the turned grey drawing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "kit/qLTImageCreate.h"
#include "pagefixture.h"
#include "platform/qLTPlatformRotate.h"

namespace {

using Grey = std::vector<uint8_t>;

// qLTTiltImage of a grey page; the result must be a grey image of the same size.
Grey rotate(const Grey& src, int w, int h, double t, int fill) {
    const auto page = qvttest::makePageImage(w, h, 1, src);
    const qLTPageImagePtr out = qLTTiltImage(page.get(), t, fill);
    if (!out) {
        ADD_FAILURE() << "no turned image";
        return Grey();
    }
    EXPECT_EQ(out->width, w);
    EXPECT_EQ(out->height, h);
    EXPECT_EQ(out->channels, 1);
    return Grey(out->pixels.get(), out->pixels.get() + static_cast<std::size_t>(w) * h);
}

// A smooth random image: a few random blobs over a gradient, so that the cubic
// has real detail to interpolate.
Grey texture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.0, 1.0);
    struct Blob {
        double x, y, r, a;
    };
    std::vector<Blob> blobs;
    for (int k = 0; k < 12; ++k)
        blobs.push_back(
            {pos(rng) * w, pos(rng) * h, 2.0 + pos(rng) * 6.0, 60.0 + pos(rng) * 150.0});
    Grey g(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 40.0 + 150.0 * x / w;
            for (const Blob& b : blobs) {
                const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
                v += b.a * std::exp(-d2);
            }
            g[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(std::fmin(v, 255.0));
        }
    return g;
}

Grey mirrorColumns(const Grey& g, int w, int h) {
    Grey m(g.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m[static_cast<std::size_t>(y) * w + x] =
                g[static_cast<std::size_t>(y) * w + (w - 1 - x)];
    return m;
}

// Ink-weighted centroid of (255 - grey) over the whole image, with y counted upward
// from the bottom edge and pixel centres at half-integers.
void inkCentroid(const Grey& g, int w, int h, double& cx, double& cy) {
    double sum = 0.0, sx = 0.0, sy = 0.0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const double ink = 255.0 - g[static_cast<std::size_t>(r) * w + x];
            sum += ink;
            sx += ink * (x + 0.5);
            sy += ink * (h - r - 0.5);
        }
    cx = sx / sum;
    cy = sy / sum;
}

// Least-squares slope dx/dy (y up) of the ink centroid of each row.
double rowCentroidSlope(const Grey& g, int w, int h, int rowFrom, int rowTo) {
    double n = 0, sX = 0, sY = 0, sXY = 0, sYY = 0;
    for (int r = rowFrom; r < rowTo; ++r) {
        double ink = 0.0, ix = 0.0;
        for (int x = 0; x < w; ++x) {
            const double d = 255.0 - g[static_cast<std::size_t>(r) * w + x];
            ink += d;
            ix += d * x;
        }
        const double X = ix / ink;
        const double Y = h - r;
        n += 1;
        sX += X;
        sY += Y;
        sXY += X * Y;
        sYY += Y * Y;
    }
    return (n * sXY - sY * sX) / (n * sYY - sY * sY);
}

// The turned image computed pixel by pixel in double precision: the inverse
// mapping, a Catmull-Rom cubic with edge taps clamped, the fill off the image.
// Pixels whose source position lies within 1e-9 of an edge get -1 (either answer).
std::vector<int> referenceTurn(const Grey& src, int w, int h, double t, uint8_t fill) {
    float sf = 0.0f, cf = 0.0f;
    qLTRotationEntries(t, sf, cf);
    const double s = sf, c = cf;
    auto tap = [&](int x, int y) {
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        return static_cast<double>(src[static_cast<std::size_t>(y) * w + x]);
    };
    auto weight = [](double f, int k) {
        const double d = std::fabs(f - k); // distance of tap k (-1 .. 2) from the point
        return d < 1.0 ? (1.5 * d - 2.5) * d * d + 1.0
                       : (d < 2.0 ? ((-0.5 * d + 2.5) * d - 4.0) * d + 2.0 : 0.0);
    };
    std::vector<int> out(src.size());
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w; ++i) {
            const double U = i + 0.5 - w / 2.0, Q = r + 0.5 - h / 2.0;
            const double px = w / 2.0 + c * U + s * Q, py = h / 2.0 - s * U + c * Q;
            const double margin = std::fmin(std::fmin(px, w - px), std::fmin(py, h - py));
            int& o = out[static_cast<std::size_t>(r) * w + i];
            if (std::fabs(margin) < 1e-9) {
                o = -1;
                continue;
            }
            if (margin < 0) {
                o = fill;
                continue;
            }
            const int ix = static_cast<int>(std::floor(px - 0.5));
            const int iy = static_cast<int>(std::floor(py - 0.5));
            const double fx = px - 0.5 - ix, fy = py - 0.5 - iy;
            double v = 0.0;
            for (int a = -1; a <= 2; ++a)
                for (int b = -1; b <= 2; ++b)
                    v += weight(fx, a) * weight(fy, b) * tap(ix + a, iy + b);
            o = static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
        }
    return out;
}

} // namespace

TEST(Rotate, EntriesUseTheSineOfTheSlopeOverOnePlusItsSquare) {
    struct Case {
        double t;
        float s, c;
    } cases[] = {{0.0, 0.0f, 1.0f},
                 {0.05, 0.04987531f, 0.99875545f},
                 {-0.05, -0.04987531f, 0.99875545f},
                 {1.0, 0.5f, 0.8660254f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << k.t);
        float s = -9.0f, c = -9.0f;
        qLTRotationEntries(k.t, s, c);
        EXPECT_FLOAT_EQ(s, k.s) << k.t;
        EXPECT_FLOAT_EQ(c, k.c) << k.t;
        EXPECT_EQ(s, static_cast<float>(k.t / (k.t * k.t + 1.0))) << k.t;
    }
    float s = 0.0f, c = 0.0f;
    qLTRotationEntries(0.05, s, c);
    EXPECT_NE(s, static_cast<float>(0.05 / std::sqrt(1.0025))); // not the slope's own sine
}

TEST(Rotate, UnturnedImageIsCopiedExactly) {
    const struct { int w, h; } sizes[] = {{37, 23}, {1, 1}, {1, 9}, {9, 1}, {2, 2}, {128, 96}};
    for (const auto& z : sizes) {
        SCOPED_TRACE(testing::Message() << z.w << " x " << z.h);
        const Grey src = texture(z.w, z.h, static_cast<unsigned>(z.w * 31 + z.h));
        EXPECT_EQ(rotate(src, z.w, z.h, 0.0, 7), src) << z.w << "x" << z.h;
    }
}

TEST(Rotate, MatchesAPlainDoublePrecisionCubic) {
    // Small and large turns, both ways, on sizes that are and are not multiples of
    // four: each pixel within one grey level of the plain computation.
    const struct { int w, h; } sizes[] = {{97, 61}, {64, 80}};
    for (const auto& z : sizes)
        for (double t : {0.003, -0.02, 0.05, -0.3, 1.0}) {
            SCOPED_TRACE(testing::Message() << z.w << " x " << z.h << ", slope " << t);
            const Grey src = texture(z.w, z.h, 11);
            const Grey got = rotate(src, z.w, z.h, t, 90);
            const std::vector<int> want = referenceTurn(src, z.w, z.h, t, 90);
            int differ = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (want[i] < 0)
                    continue;
                ASSERT_LE(std::abs(got[i] - want[i]), 1) << t << " pixel " << i;
                differ += got[i] != want[i];
            }
            EXPECT_LT(differ, static_cast<int>(got.size()) / 50) << t;
        }
}

// Hard black and white stripes make the cubic overshoot both ends of the grey
// range: each pixel still within one grey level of the plain computation, and
// the overshoots clamped to exactly black and white, not wrapped.
TEST(Rotate, OvershootIsClampedToBlackAndWhite) {
    const int w = 83, h = 47;
    Grey src(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[static_cast<std::size_t>(y) * w + x] = ((x / 3 + y / 5) % 2) ? 255 : 0;
    for (double t : {0.012, -0.02, 0.3}) {
        SCOPED_TRACE(testing::Message() << "slope " << t);
        const Grey got = rotate(src, w, h, t, 128);
        const std::vector<int> want = referenceTurn(src, w, h, t, 128);
        int black = 0, white = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            black += got[i] == 0;
            white += got[i] == 255;
            if (want[i] < 0)
                continue;
            ASSERT_LE(std::abs(got[i] - want[i]), 1) << "pixel " << i;
        }
        EXPECT_GT(black, static_cast<int>(got.size()) / 10);
        EXPECT_GT(white, static_cast<int>(got.size()) / 10);
    }
}

TEST(Rotate, OppositeSlopesAreMirrorTurns) {
    const int w = 90, h = 70;
    const Grey src = texture(w, h, 5);
    const Grey plus = rotate(src, w, h, 0.05, 200);
    const Grey minus = mirrorColumns(rotate(mirrorColumns(src, w, h), w, h, -0.05, 200), w, h);
    int differ = 0;
    for (std::size_t i = 0; i < plus.size(); ++i) {
        EXPECT_LE(std::abs(plus[i] - minus[i]), 1) << i;
        differ += plus[i] != minus[i];
    }
    EXPECT_LT(differ, static_cast<int>(plus.size()) / 100); // rounding ties only
    EXPECT_NE(plus, rotate(src, w, h, -0.05, 200));
}

TEST(Rotate, PointMovesAsTheForwardMappingSays) {
    // A dark dot away from the centre lands at u - w/2 = c (x - w/2) + s (y - h/2),
    // v - h/2 = -s (x - w/2) + c (y - h/2), y up.
    const int w = 300, h = 240;
    const double x = 220.5, y = 60.5; // dot centre, y up
    Grey src(static_cast<std::size_t>(w) * h, 255);
    for (int r = -1; r <= 1; ++r)
        for (int q = -1; q <= 1; ++q)
            src[static_cast<std::size_t>(h - 1 - (static_cast<int>(y) + r)) * w +
                static_cast<int>(x) + q] = 0;
    for (double t : {0.2, -0.2, 0.05}) {
        SCOPED_TRACE(testing::Message() << "slope " << t);
        const Grey out = rotate(src, w, h, t, 255);
        const double s = t / (t * t + 1.0), c = std::sqrt(1.0 - s * s);
        double cu = 0.0, cv = 0.0;
        inkCentroid(out, w, h, cu, cv);
        EXPECT_NEAR(cu, w / 2.0 + c * (x - w / 2.0) + s * (y - h / 2.0), 0.05) << t;
        EXPECT_NEAR(cv, h / 2.0 - s * (x - w / 2.0) + c * (y - h / 2.0), 0.05) << t;
    }
}

TEST(Rotate, NegatedSlopeStraightensALeaningLine) {
    // A dark stroke along x = k y + b (y up); turning by -k makes it vertical,
    // turning by +k doubles its lean.
    const int w = 200, h = 400;
    const double k = 0.05;
    Grey src(static_cast<std::size_t>(w) * h, 255);
    for (int r = 0; r < h; ++r) {
        const double cx = k * (h - r - 0.5) + 80.0;
        for (int x = 0; x < w; ++x) {
            const double d = std::fabs(x + 0.5 - cx);
            const double ink = d < 3.0 ? 1.0 : (d < 4.0 ? 4.0 - d : 0.0);
            src[static_cast<std::size_t>(r) * w + x] = static_cast<uint8_t>(255.0 - 255.0 * ink);
        }
    }
    EXPECT_NEAR(rowCentroidSlope(src, w, h, 40, h - 40), k, 0.001);
    EXPECT_NEAR(rowCentroidSlope(rotate(src, w, h, -k, 255), w, h, 40, h - 40), 0.0, 0.001);
    EXPECT_NEAR(rowCentroidSlope(rotate(src, w, h, k, 255), w, h, 40, h - 40), 2 * k, 0.002);
}

TEST(Rotate, CornerWedgesHoldExactlyTheFill) {
    // Every pixel whose centre maps off the image keeps the fill; every other
    // one is the (constant) page.
    const int w = 160, h = 220;
    for (uint8_t page : {uint8_t(0), uint8_t(255)})
        for (double t : {0.05, -0.05, 0.3}) {
            SCOPED_TRACE(testing::Message() << "page grey " << int(page) << ", slope " << t);
            const uint8_t fill = 173;
            const Grey out = rotate(Grey(static_cast<std::size_t>(w) * h, page), w, h, t, fill);
            float sf = 0.0f, cf = 0.0f;
            qLTRotationEntries(t, sf, cf);
            const double s = sf, c = cf;
            int wedge = 0;
            for (int r = 0; r < h; ++r)
                for (int i = 0; i < w; ++i) {
                    const double U = i + 0.5 - w / 2.0, V = (h - r - 0.5) - h / 2.0;
                    const double x = w / 2.0 + c * U - s * V, y = h / 2.0 + s * U + c * V;
                    const double margin = std::fmin(std::fmin(x, w - x), std::fmin(y, h - y));
                    if (std::fabs(margin) < 1e-6)
                        continue;
                    const uint8_t v = out[static_cast<std::size_t>(r) * w + i];
                    if (margin < 0) {
                        ++wedge;
                        EXPECT_EQ(v, fill) << i << "," << r;
                    } else {
                        EXPECT_EQ(v, page) << i << "," << r;
                    }
                }
            // For a small angle the four wedges hold about (w^2 + h^2) tan(angle) / 4
            // pixels in all.
            const double expect = (w * w + h * h) * std::fabs(s / c) / 4.0;
            EXPECT_NEAR(wedge, expect, expect * (std::fabs(t) < 0.1 ? 0.1 : 0.3)) << t;
            EXPECT_EQ(out[0], fill);
            EXPECT_EQ(out[w - 1], fill);
            EXPECT_EQ(out[static_cast<std::size_t>(h - 1) * w], fill);
            EXPECT_EQ(out[static_cast<std::size_t>(h) * w - 1], fill);
        }
}

TEST(Rotate, UnturnedColourPageIsItsLuminanceOverWhite) {
    // RGB and RGBA pages at t = 0: the grey of each pixel is
    // 0.299 R + 0.587 G + 0.114 B of the pixel over white, rounded.
    const int w = 7, h = 5;
    for (int channels : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "channels " << channels);
        Grey pixels(static_cast<std::size_t>(w) * h * channels);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>((i * 53 + 17) % 256);
        const auto page = qvttest::makePageImage(w, h, channels, pixels);
        const qLTPageImagePtr out = qLTTiltImage(page.get(), 0.0, 3);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->channels, 1);
        for (int i = 0; i < w * h; ++i) {
            const uint8_t* p = &pixels[static_cast<std::size_t>(i) * channels];
            const int a = channels == 4 ? p[3] : 255;
            double rgb[3];
            for (int k = 0; k < 3; ++k)
                rgb[k] = std::floor((p[k] * a + 255.0 * (255 - a)) / 255.0 + 0.5);
            const int want =
                static_cast<int>(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] + 0.5);
            EXPECT_EQ(out->pixels[i], want) << channels << " pixel " << i;
        }
    }
}

TEST(Rotate, FillIsTheGivenGreyOfWhite) {
    const int w = 40, h = 30;
    const struct {
        int grey, byte;
    } cases[] = {{0, 0}, {77, 77}, {254, 254}, {255, 255}, {300, 255}, {-4, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "grey " << k.grey);
        const Grey out = rotate(Grey(static_cast<std::size_t>(w) * h, 128), w, h, 0.2, k.grey);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], k.byte) << k.grey;
        EXPECT_EQ(out[out.size() - 1], k.byte) << k.grey;
        EXPECT_EQ(out[static_cast<std::size_t>(h / 2) * w + w / 2], 128) << k.grey;
    }
}

TEST(Rotate, NoImageWithoutACanvas) {
    EXPECT_EQ(qLTTiltImage(nullptr, 0.05, 200), nullptr);
    for (const auto& z : {std::pair<int, int>{0, 10}, {10, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << z.first << " x " << z.second);
        qLTPageImage empty;
        empty.width = z.first;
        empty.height = z.second;
        empty.channels = 1;
        EXPECT_EQ(qLTTiltImage(&empty, 0.05, 200), nullptr) << z.first << "x" << z.second;
    }
}
