// qLTPlatformRotate.cpp: the turned drawing of a grey image onto a filled canvas
// (qLTPlatformRotate.h).
//
//   (file-local) load4, splat, cubicWeights, padRow, padImage, clampGrey,
//   samplePixel, sampleGroup
//
// Method: the source is widened once to floats in a buffer with a border of two
// repeated edge pixels on every side, so that the 4 x 4 taps of any point on the
// image lie inside the buffer and no tap is clamped. Each canvas row is walked
// left to right in groups of four pixels, the source position stepped by (c, -s)
// per pixel in top-first coordinates. A position off the image keeps the fill;
// any other takes the separable Catmull-Rom cubic of its 4 x 4 neighbours,
// clamped to 0 .. 255 and rounded. At fraction 0 the cubic's weights are exactly
// 0, 1, 0, 0, so an unturned image is copied bit for bit.
//
// Speed: for the small turns of scanned pages the four pixels of a group read
// four consecutive tap columns (c is close to 1) and tap rows that start at one
// buffer row or two neighbouring ones (s is small). Such a group is sampled in
// four float lanes: each tap column of the group is one unaligned load of four
// floats, and the rows form a five-row window in which every lane weights the
// four rows it needs. A group that meets an edge of the image or whose columns
// skip is sampled pixel by pixel.
#include "platform/qLTPlatformRotate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>

#include "platform/qLTPlatformImage.h"

namespace {

// Repeated edge pixels on each side: the cubic reads one tap left of and two right
// of the pixel below the sample point, which itself may lie half a pixel outside.
constexpr int kPad = 2;
// Offset from a top-first position to its first tap in the buffer: the pixel-centre
// index is p - 0.5, the first tap one pixel left of its floor, kPad further in.
constexpr double kTapShift = kPad - 1.5;

// Four lanes in one register (SSE2 on x86-64).
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Float4 splat(float f) {
    return Float4{f, f, f, f};
}

// Catmull-Rom weights of the taps at -1, 0, 1 and 2 for fractions f in [0, 1],
// one fraction per lane. At f = 0 they are exactly 0, 1, 0, 0.
inline void cubicWeights(Float4 f, Float4 w[4]) {
    const Float4 f2 = f * f;
    w[0] = ((-0.5f * f + 1.0f) * f - 0.5f) * f;
    w[1] = (1.5f * f - 2.5f) * f2 + 1.0f;
    w[2] = ((-1.5f * f + 2.0f) * f + 0.5f) * f;
    w[3] = (0.5f * f - 0.5f) * f2;
}

// The same four weights for one fraction, as the lanes of one register.
inline Float4 cubicWeights(float f) {
    const Float4 a = {-0.5f, 1.5f, -1.5f, 0.5f};
    const Float4 b = {1.0f, -2.5f, 2.0f, -0.5f};
    const Float4 c = {-0.5f, 0.0f, 0.5f, 0.0f};
    const Float4 d = {0.0f, 1.0f, 0.0f, 0.0f};
    const Float4 x = splat(f);
    return ((a * x + b) * x + c) * x + d;
}

// One row of the buffer: kPad copies of the first pixel, the row, kPad copies of
// the last pixel.
void padRow(const uint8_t* in, int width, float* row) {
    for (int k = 0; k < kPad; ++k) {
        row[k] = in[0];
        row[kPad + width + k] = in[width - 1];
    }
    // Sixteen bytes widened to 16 and 32 bits by interleaving with zero, then
    // converted four at a time (each byte's value exactly).
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i lo = _mm_unpacklo_epi8(b, zero);
        const __m128i hi = _mm_unpackhi_epi8(b, zero);
        float* o = row + kPad + x;
        _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(o + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(o + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    for (; x < width; ++x)
        row[kPad + x] = in[x];
}

// The image as floats with kPad repeated edge pixels around it; stride width + 2 kPad.
void padImage(const uint8_t* src, int width, int height, float* buf) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t pw = w + 2 * kPad;
    for (int r = 0; r < height; ++r)
        padRow(src + static_cast<std::size_t>(r) * w, width,
               buf + static_cast<std::size_t>(r + kPad) * pw);
    const float* first = buf + kPad * pw;
    const float* last = buf + static_cast<std::size_t>(height + kPad - 1) * pw;
    for (int r = 0; r < kPad; ++r) {
        std::memcpy(buf + static_cast<std::size_t>(r) * pw, first, pw * sizeof(float));
        std::memcpy(buf + static_cast<std::size_t>(height + kPad + r) * pw, last,
                    pw * sizeof(float));
    }
}

inline float clampGrey(float v) {
    return std::min(std::max(v, 0.0f), 255.0f);
}

// Catmull-Rom sample at the top-first position (px, py), which lies on the image;
// the fill where it does not.
inline uint8_t samplePixel(const float* buf, std::ptrdiff_t pw, double w, double h, double px,
                           double py, uint8_t fill) {
    if (!(px >= 0.0 && px <= w && py >= 0.0 && py <= h))
        return fill;
    const double ax = px + kTapShift;
    const double ay = py + kTapShift;
    // Both operands are positive, so truncation is the floor.
    const int a = static_cast<int>(ax);
    const int b = static_cast<int>(ay);
    const Float4 wx = cubicWeights(static_cast<float>(ax - a));
    const Float4 wy = cubicWeights(static_cast<float>(ay - b));
    const float* p = buf + b * pw + a;
    // The four rows weighted and summed column by column, then the columns.
    const Float4 v = wx * (wy[0] * load4(p) + wy[1] * load4(p + pw) + wy[2] * load4(p + 2 * pw) +
                           wy[3] * load4(p + 3 * pw));
    return static_cast<uint8_t>(clampGrey((v[0] + v[1]) + (v[2] + v[3])) + 0.5f);
}

// Catmull-Rom samples of four neighbouring canvas pixels whose first tap columns
// are a, a + 1, a + 2, a + 3 (p points at column a of row b) and whose first tap
// rows are all b (Rows 4) or b and b + 1 (Rows 5); fx and fy hold each lane's
// position relative to its own first column and to row b.
template <int Rows>
inline void sampleGroup(const float* p, std::ptrdiff_t pw, Float4 fx, Float4 fy, uint8_t* out) {
    Float4 wx[4];
    cubicWeights(fx, wx);
    Float4 rowWeight[Rows];
    if constexpr (Rows == 4) {
        cubicWeights(fy, rowWeight);
    } else {
        // Lanes whose rows start at b + 1 take their weights one row down the window.
        const Int4 down = fy >= 1.0f;
        Float4 wy[4];
        cubicWeights(down ? fy - 1.0f : fy, wy);
        const Float4 zero = splat(0.0f);
        rowWeight[0] = down ? zero : wy[0];
        for (int r = 1; r < 4; ++r)
            rowWeight[r] = down ? wy[r - 1] : wy[r];
        rowWeight[4] = down ? wy[3] : zero;
    }
    // Each window row weighted across its four tap columns, then the rows.
    Float4 v = splat(0.0f);
    for (int r = 0; r < Rows; ++r, p += pw) {
        const Float4 row =
            wx[0] * load4(p) + wx[1] * load4(p + 1) + wx[2] * load4(p + 2) + wx[3] * load4(p + 3);
        v += rowWeight[r] * row;
    }
    // v > 0 ? v : 0, then v < 255 ? v : 255, lane by lane (maxps and minps
    // return their second operand unless the first compares greater or less).
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    // The rounded greys 0 .. 255 narrowed to bytes, which no saturation changes.
    const __m128i g = _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(0.5f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(g, g), g);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, sizeof four);
}

} // namespace

void qLTRotationEntries(double t, float& s, float& c) {
    const double sd = t / (t * t + 1.0);
    s = static_cast<float>(sd);
    c = static_cast<float>(std::sqrt(1.0 - sd * sd));
}

bool qLTRotateGrey(const uint8_t* src, int width, int height, float s, float c, uint8_t fill,
                   uint8_t* out) {
    const std::ptrdiff_t pw = width + 2 * kPad;
    const std::size_t n =
        static_cast<std::size_t>(pw) * static_cast<std::size_t>(height + 2 * kPad);
    std::unique_ptr<float[]> buf(new (std::nothrow) float[n]);
    if (!buf)
        return false;
    qLTAdviseLargePages(buf.get(), n * sizeof(float));
    padImage(src, width, height, buf.get());

    const double w = width;
    const double h = height;
    const double hw = 0.5 * w;
    const double hh = 0.5 * h;
    const double cs = c;
    const double sn = s;
    const double u0 = 0.5 - hw;
    // Lane k of a group lies k steps right of lane 0: its column fraction moves by
    // k (c - 1) (its first tap column by k), its row position by -k s.
    const Float4 lane = {0.0f, 1.0f, 2.0f, 3.0f};
    const Float4 laneFx = lane * (c - 1.0f);
    const Float4 laneFy = lane * -s;
    for (int j = 0; j < height; ++j) {
        // Canvas row j from the top; q is its centre's offset from the middle,
        // downward. The source position in the same top-first frame is
        // (hw + c u + s q, hh - s u + c q).
        const double q = (j + 0.5) - hh;
        double px = hw + cs * u0 + sn * q;
        double py = hh - sn * u0 + cs * q;
        uint8_t* o = out + static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
        int i = 0;
        for (; i + 4 <= width; i += 4, px += 4 * cs, py -= 4 * sn) {
            const double px3 = px + 3 * cs;
            const double pyLow = std::min(py, py - 3 * sn);
            const double pyHigh = std::max(py, py - 3 * sn);
            // Positions are monotonic along the row, so lanes 0 and 3 on the image
            // put all four on it, and their tap columns and rows tell the rest.
            if (px >= 0.0 && px3 <= w && pyLow >= 0.0 && pyHigh <= h) {
                const double ax = px + kTapShift;
                const int a = static_cast<int>(ax);
                const int b = static_cast<int>(pyLow + kTapShift);
                const int rows = static_cast<int>(pyHigh + kTapShift) - b + 4;
                if (static_cast<int>(px3 + kTapShift) == a + 3 && rows <= 5) {
                    const float* p = buf.get() + b * pw + a;
                    const Float4 fx = splat(static_cast<float>(ax - a)) + laneFx;
                    const Float4 fy = splat(static_cast<float>(py + kTapShift - b)) + laneFy;
                    if (rows == 4)
                        sampleGroup<4>(p, pw, fx, fy, o + i);
                    else
                        sampleGroup<5>(p, pw, fx, fy, o + i);
                    continue;
                }
            }
            for (int k = 0; k < 4; ++k)
                o[i + k] = samplePixel(buf.get(), pw, w, h, px + k * cs, py - k * sn, fill);
        }
        for (int k = 0; i < width; ++i, ++k)
            o[i] = samplePixel(buf.get(), pw, w, h, px + k * cs, py - k * sn, fill);
    }
    return true;
}
