// qLTPlatformImage.h: our own image services in place of the platform's.
//
//   qLTPageImage             a decoded page image (pixels, size)
//   qLTDeleteImage           releases a page image
//   qLTPageImagePtr          the one owner of a page image (releases it with qLTDeleteImage)
//   kMaxImageSide,
//   kMaxImagePixels          the largest page image that is decoded
//   qLTImageSizeAllowed      a width and height within those limits
//   qLTNewImage              a page image with room for its pixels, or null
//   qLTRenderRed             red byte of the image over opaque white (raster creation)
//   qLTRenderLuminance       luminance grey of the image over opaque white (rotation)
//   qLTAdviseLargePages      asks for large pages under a block of page-sized data
//
// A page image holds its pixels as decoded, top row first: grey, grey + alpha,
// RGB or RGBA (straight alpha), 8 bits per sample. The renderings the image kit
// needs are one byte per pixel, W x H bytes, top row first, made from it on
// request: the image composited over opaque white, so transparent parts are
// paper. An opaque grey image is its own rendering and is not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct qLTPageImage {
    int width = 0;
    int height = 0;
    int channels = 0;                  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::unique_ptr<uint8_t[]> pixels; // height rows of width * channels bytes, top row first

    const uint8_t* row(int y) const {
        return pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(channels);
    }
};

// Releases a page image (null is fine): the deleter of qLTPageImagePtr, so a
// page image is released when its one owner goes.
void qLTDeleteImage(qLTPageImage* image);

struct qLTPageImageRelease {
    void operator()(qLTPageImage* image) const { qLTDeleteImage(image); }
};

// A page image and its owner in one: what loadImage, the decoders, qLTNewImage
// and qLTTiltImage return.
using qLTPageImagePtr = std::unique_ptr<qLTPageImage, qLTPageImageRelease>;

// Cell boxes are 16-bit, so no side may pass 32767; the pixel limit keeps ten
// workers' pages within memory.
constexpr int kMaxImageSide = 32767;
constexpr long long kMaxImagePixels = 1LL << 28;

// True when 1 <= width, height <= kMaxImageSide and width * height <= kMaxImagePixels.
bool qLTImageSizeAllowed(long long width, long long height);

// A new page image of this size and channel count (1 to 4) whose pixels are
// not initialised. Null when the size is not allowed or the memory is not there.
qLTPageImagePtr qLTNewImage(int width, int height, int channels);

// The red byte of the image composited over opaque white, width x height bytes,
// top row first: the grey value raster creation reads.
//   1. Returns the image's own pixels for an opaque grey image; otherwise fills
//      scratch (allocated here) and returns it. Valid while both live.
const uint8_t* qLTRenderRed(const qLTPageImage& image, std::unique_ptr<uint8_t[]>& scratch);

// The luminance of the image composited over opaque white, width x height
// bytes, top row first: 0.299 R + 0.587 G + 0.114 B in double, rounded to the
// nearest integer. Grey images give their grey.
//   1. Same ownership as qLTRenderRed.
const uint8_t* qLTRenderLuminance(const qLTPageImage& image, std::unique_ptr<uint8_t[]>& scratch);

// Asks the kernel to back the 2 MiB-aligned stretches of bytes .. bytes + size
// with large pages (Linux transparent huge pages, where enabled for advised
// memory), for blocks of megabytes that are written whole soon after: one page
// fault per 2 MiB instead of per 4 KiB, and fewer address-translation misses.
//   1. A hint only: contents, size and ownership stay as they are; where large
//      pages are not available it does nothing.
//   2. Call it before the block is first written: a stretch already touched
//      keeps its small pages.
void qLTAdviseLargePages(void* bytes, std::size_t size);
