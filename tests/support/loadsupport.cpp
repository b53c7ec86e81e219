// loadsupport.cpp: fixtures of the page-loading and raster-creation tests.
#include "loadsupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qvttest {

// Output still buffered in stdout is flushed first, or it would land in the temporary file and
// show up as captured text.
StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    char path[] = "/tmp/qvt-stdout-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0)
        throw std::runtime_error("mkstemp failed");
    // The name goes at once but the file lives on through its open descriptor, so no file is left
    // in /tmp even when a test dies.
    unlink(path);
    saved_ = dup(1);
    dup2(file_, 1);
}

// A capture whose text() was never called still has descriptor 1 redirected; calling it here
// restores standard output, and the returned text is dropped.
StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0)
        text();
}

std::string StdoutCapture::text() {
    // The flush has to come before descriptor 1 is switched back, otherwise buffered text would go
    // to the real output and be missing from the result.
    std::fflush(stdout);
    // Only the first call restores the output; a later call skips this and reads the same file
    // again from its start.
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    std::string out;
    char buffer[4096];
    // Descriptor 1 was a duplicate of file_ and shared its offset, which the captured writes left
    // at the end.
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

std::vector<uint8_t> pagePixels(int width, int height, int channels, unsigned seed) {
    unsigned state = seed * 2654435761u + 1u;
    auto next = [&state]() {
        // Unsigned arithmetic wraps, so the sequence depends on the seed alone. The shift drops
        // the low bits, which repeat after short periods in such a generator.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<uint8_t> grey(static_cast<std::size_t>(width) * height);
    for (auto& g : grey)
        g = static_cast<uint8_t>(228 + next() % 20);
    // Lines of text: columns of dark character blocks, right to left.
    const int pitch = std::max(4, width / 24);
    // For width 240 the pitch is 10: blocks start at x = 220, 205, 190 and so on, 10 wide with
    // gaps of 5, while x stays above 10.
    for (int lx = width - 2 * pitch; lx > pitch; lx -= pitch + pitch / 2)
        for (int y = height / 12; y + pitch < height - height / 12; y += pitch + pitch / 4) {
            // About one cell in seven stays blank, which breaks the lines up as spaces would.
            if (next() % 7 == 0)
                continue;
            for (int yy = y; yy < y + pitch; ++yy)
                for (int xx = lx; xx < lx + pitch; ++xx)
                    if (next() % 3 == 0)
                        grey[static_cast<std::size_t>(yy) * width + xx] =
                            static_cast<uint8_t>(15 + next() % 50);
        }
    // A picture region of middle greys.
    for (int y = height / 3; y < height / 2; ++y)
        for (int x = width / 8; x < width / 4; ++x)
            grey[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(90 + (x + y) % 60);
    std::vector<uint8_t> out(grey.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < grey.size(); ++i)
        for (int c = 0; c < channels; ++c) {
            // Colour channels 0, 1 and 2 are darkened by 0, 9 and 18, so the first channel keeps
            // the grey value; dark ink such as 15 is clamped to 0 in the third.
            const int tint = channels >= 3 && c < 3 ? c * 9 : 0;
            const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
            out[i * channels + c] = alpha ? static_cast<uint8_t>(next() % 256)
                                          : static_cast<uint8_t>(std::max(0, grey[i] - tint));
        }
    return out;
}

std::vector<uint8_t> referenceRed(const qLTPageImage& image) {
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    std::vector<uint8_t> red(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = image.pixels.get() + i * image.channels;
        const bool alpha = image.channels == 2 || image.channels == 4;
        const int a = alpha ? p[image.channels - 1] : 255;
        // Adding 127 rounds the division: value 100 with alpha 128 gives (12800 + 32385 + 127) /
        // 255 = 177. Alpha 255 returns the value itself and alpha 0 gives white.
        red[i] = static_cast<uint8_t>((p[0] * a + 255 * (255 - a) + 127) / 255);
    }
    return red;
}

std::unique_ptr<qLT::qLTImage> referenceRaster(std::vector<uint8_t> grey, int W, int H, int top,
                                               int bottom) {
    // Rows count from the bottom here, so y = 0 is the last stored row. The bitmap was passed by
    // value, so painting through g leaves the caller's copy alone.
    auto g = [&](int x, int y) -> uint8_t& {
        return grey[static_cast<std::size_t>(H - 1 - y) * W + x];
    };
    auto raster = std::make_unique<qLT::qLTImage>(W, H);
    const int mx = W / 50, my = H / 50;
    // With H = 1000, top = 950 and bottom = 10, my is 20: the statistics cover rows 20 to 949, and
    // the bands counted below are rows 10 to 19 and 950 to 979.
    const int rowStart = std::max(my, bottom), rowEnd = std::min(top, H - my);
    const int lowerFrom = std::min(my, bottom), upperTo = std::max(top, H - my);

    // The statistics must be complete before any painting, since the painted value is the maximum
    // found here.
    int histogram[256] = {};
    int count = 0, max = 0, min = 255;
    for (int y = rowStart; y < rowEnd; ++y)
        for (int x = mx; x < W - mx; ++x) {
            const int v = g(x, y);
            ++histogram[v];
            ++count;
            if (v > max)
                max = v;
            if (v < min)
                min = v;
        }
    for (int y = rowStart; y < rowEnd; ++y)
        for (int x = 0; x < W; ++x)
            if (x < mx || x >= W - mx)
                g(x, y) = static_cast<uint8_t>(max);
    // A maximum of 240 gives a limit of 180. The bands are counted before the next loop paints
    // those rows over.
    const int brightLimit = (max * 192) / 255;
    int bright = 0;
    auto inBitmap = [&](int y) { return y >= 0 && y < H; }; // rows outside hold no samples
    for (int y = lowerFrom; y < rowStart; ++y)
        for (int x = mx; x < W - mx && inBitmap(y); ++x)
            bright += g(x, y) > brightLimit;
    for (int y = rowEnd; y < upperTo; ++y)
        for (int x = mx; x < W - mx && inBitmap(y); ++x)
            bright += g(x, y) > brightLimit;
    for (int y = 0; y < H; ++y)
        if (y < rowStart || y >= rowEnd)
            for (int x = 0; x < W; ++x)
                g(x, y) = static_cast<uint8_t>(max);

    raster->whiteLevel = static_cast<float>(max);
    raster->blackLevel = static_cast<float>(min);
    // Rows outside the bitmap count here although they add no bright pixels. When both bands are
    // empty the ratio is 0 / 0, a NaN, which sameRaster accepts on both sides.
    const double bandRows = (rowStart - lowerFrom) + (upperTo - rowEnd);
    raster->marginWhiteRatio = bright / (static_cast<double>(W - 2 * mx) * bandRows);

    int t = 230;
    if (min <= 63 && max > 200) {
        // Walks down from white until more than 5 percent of the counted pixels are passed:
        // reaching that at 250 gives 225, at 210 the floor of 200. If level 129 is passed first,
        // 230 stays.
        const int n = static_cast<int>(0.05 * count);
        int total = 0;
        for (int v = 255; v >= 129; --v) {
            total += histogram[v];
            if (total > n) {
                t = std::max(200, static_cast<int>(0.9 * v));
                break;
            }
        }
    }
    int upper = t, base = 0;
    double k = 1.0 / 255;
    // With enough contrast the scale is stretched: min 30, max 240 and t 216 give range 177 and
    // upper 207, so grey 30 maps to 1.0 and 207 to about 0.
    if (max > min + 128) {
        const int range = (t * (max - min)) / 255;
        upper = min + range;
        base = min;
        k = 1.0 / range;
    }
    const int S = raster->stride;
    double* I = raster->integral.get();
    float* P = raster->pixels.get();
    for (int y = 0; y < H; ++y) {
        I[(y + 1) * S] = 0.0;
        double s = 0.0;
        // Both ends are included, so row top is kept although it was painted. Painted pixels in
        // kept rows still go through the threshold and are nonzero when max does not exceed upper.
        const bool kept = bottom <= y && y <= top;
        for (int x = 0; x < W; ++x) {
            float pixel = 0.0f;
            if (kept && g(x, y) <= upper) {
                const double d = 1.0 - (g(x, y) - base) * k;
                pixel = static_cast<float>(d);
                // The sum takes the double, not the rounded float stored as the pixel; sameRaster
                // compares bits, so precision and order of addition matter.
                s = s + d;
            }
            P[y * S + x] = pixel;
            I[(y + 1) * S + x + 1] = I[y * S + x + 1] + s;
        }
    }
    return raster;
}

::testing::AssertionResult sameRaster(const qLT::qLTImage& a, const qLT::qLTImage& e) {
    if (a.width != e.width || a.height != e.height)
        return ::testing::AssertionFailure() << "size " << a.width << "x" << a.height
                                             << ", expected " << e.width << "x" << e.height;
    if (a.whiteLevel != e.whiteLevel || a.blackLevel != e.blackLevel)
        return ::testing::AssertionFailure()
               << "levels " << a.whiteLevel << "/" << a.blackLevel << ", expected " << e.whiteLevel
               << "/" << e.blackLevel;
    // A NaN is the one value that differs from itself.
    const bool bothNan =
        a.marginWhiteRatio != a.marginWhiteRatio && e.marginWhiteRatio != e.marginWhiteRatio;
    if (!bothNan && a.marginWhiteRatio != e.marginWhiteRatio)
        return ::testing::AssertionFailure()
               << "marginWhiteRatio " << a.marginWhiteRatio << ", expected " << e.marginWhiteRatio;
    // One stride indexes both rasters, which relies on equal widths having equal strides.
    const int S = a.stride;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(&a.pixels[y * S + x], &e.pixels[y * S + x], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") " << a.pixels[y * S + x]
                       << ", expected " << e.pixels[y * S + x];
    // The table has one row and one column more than the picture, hence the inclusive bounds.
    for (int r = 0; r <= a.height; ++r)
        for (int c = 0; c <= a.width; ++c)
            if (std::memcmp(&a.integral[r * S + c], &e.integral[r * S + c], sizeof(double)) != 0)
                return ::testing::AssertionFailure()
                       << "table (" << r << ", " << c << ") " << a.integral[r * S + c]
                       << ", expected " << e.integral[r * S + c];
    return ::testing::AssertionSuccess();
}

namespace {

uint32_t get32(const std::string& s, std::size_t at) {
    uint32_t v = 0;
    // The bytes are little-endian, so the highest is taken first; the unsigned cast keeps bytes
    // above 127 from extending their sign.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

unsigned get16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

void put32(std::string& s, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Offset of the header with this signature whose name (at nameAt, length at
// lengthAt) is name, or npos.
std::size_t findHeader(const std::string& zip, uint32_t signature, std::size_t lengthAt,
                       std::size_t nameAt, const std::string& name) {
    // The bound keeps the fixed part of the header inside the archive, so the signature and length
    // reads cannot run past its end.
    for (std::size_t at = 0; at + nameAt <= zip.size(); ++at) {
        if (get32(zip, at) != signature)
            continue;
        const unsigned length = get16(zip, at + lengthAt);
        if (length == name.size() && zip.compare(at + nameAt, length, name) == 0)
            return at;
    }
    return std::string::npos;
}

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;

} // namespace

std::size_t zipLocalData(const std::string& zip, const std::string& name) {
    const std::size_t at = findHeader(zip, kLocalHeader, 26, 30, name);
    if (at == std::string::npos)
        return at;
    // The local header has 30 fixed bytes, then the name and the extra field: a 9-byte name and 28
    // extra bytes put the data at offset 67 from the header.
    return at + 30 + get16(zip, at + 26) + get16(zip, at + 28);
}

void patchZipSize(std::string& zip, const std::string& name, uint32_t uncompressedSize) {
    const std::size_t local = findHeader(zip, kLocalHeader, 26, 30, name);
    const std::size_t central = findHeader(zip, kCentralHeader, 28, 46, name);
    // Both headers are found before either is written, so a missing entry throws with the archive
    // unchanged.
    if (local == std::string::npos || central == std::string::npos)
        throw std::runtime_error("entry not found in archive: " + name);
    put32(zip, local + 22, uncompressedSize);
    put32(zip, central + 24, uncompressedSize);
}

} // namespace qvttest
