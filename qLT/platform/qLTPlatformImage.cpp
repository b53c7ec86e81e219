// qLTPlatformImage.cpp: page image lifetime, size limits and renderings
// (qLTPlatformImage.h).
//
//   (file-local) pixelCount, overWhite, luminance
//
// Method: qLTNewImage allocates without throwing, and asks for large pages
// under the pixels (qLTAdviseLargePages: madvise MADV_HUGEPAGE on the whole
// 2 MiB stretches of the block). A rendering walks the pixels
// once in memory order and writes one byte per pixel. A sample c with alpha a
// composited over white is (c * a + 255 * (255 - a)) / 255 rounded to the
// nearest integer, so an opaque sample keeps its value and a fully transparent
// one becomes 255.
#include "platform/qLTPlatformImage.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

std::size_t pixelCount(const qLTPageImage& image) {
    return static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

uint8_t overWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

uint8_t luminance(unsigned r, unsigned g, unsigned b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return static_cast<uint8_t>(static_cast<int>(y + 0.5));
}

} // namespace

void qLTDeleteImage(qLTPageImage* image) {
    delete image;
}

bool qLTImageSizeAllowed(long long width, long long height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    return width * height <= kMaxImagePixels;
}

qLTPageImagePtr qLTNewImage(int width, int height, int channels) {
    if (!qLTImageSizeAllowed(width, height) || channels < 1 || channels > 4)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(channels);
    uint8_t* pixels = new (std::nothrow) uint8_t[bytes];
    if (pixels == nullptr)
        return nullptr;
    qLTAdviseLargePages(pixels, bytes);
    qLTPageImagePtr image(new qLTPageImage);
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels.reset(pixels);
    return image;
}

const uint8_t* qLTRenderRed(const qLTPageImage& image, std::unique_ptr<uint8_t[]>& scratch) {
    if (image.channels == 1)
        return image.pixels.get();
    const std::size_t n = pixelCount(image);
    scratch.reset(new uint8_t[n]);
    uint8_t* out = scratch.get();
    const uint8_t* p = image.pixels.get();
    switch (image.channels) {
    case 2:
        for (std::size_t i = 0; i < n; ++i, p += 2)
            out[i] = overWhite(p[0], p[1]);
        break;
    case 3:
        for (std::size_t i = 0; i < n; ++i, p += 3)
            out[i] = p[0];
        break;
    default:
        for (std::size_t i = 0; i < n; ++i, p += 4)
            out[i] = overWhite(p[0], p[3]);
        break;
    }
    return out;
}

const uint8_t* qLTRenderLuminance(const qLTPageImage& image, std::unique_ptr<uint8_t[]>& scratch) {
    if (image.channels <= 2)
        return qLTRenderRed(image, scratch);
    const std::size_t n = pixelCount(image);
    scratch.reset(new uint8_t[n]);
    uint8_t* out = scratch.get();
    const uint8_t* p = image.pixels.get();
    if (image.channels == 3) {
        for (std::size_t i = 0; i < n; ++i, p += 3)
            out[i] = luminance(p[0], p[1], p[2]);
        return out;
    }
    for (std::size_t i = 0; i < n; ++i, p += 4)
        out[i] = luminance(overWhite(p[0], p[3]), overWhite(p[1], p[3]), overWhite(p[2], p[3]));
    return out;
}

void qLTAdviseLargePages(void* bytes, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + size) & ~(kLargePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)size;
#endif
}
