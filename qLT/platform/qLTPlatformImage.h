// qLTPlatformImage.h: our own image services in place of the platform's.
//
//   qLTPageImage           a decoded page image (pixels, size), owned by its receiver
//   qLTDeleteImage         releases a page image
//
// A page image holds its pixels as decoded, top row first: grey, grey + alpha,
// RGB or RGBA (straight alpha), 8 bits per sample. The renderings the image kit
// needs (the red byte over opaque white, a luminance grey) are made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct qLTPageImage {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::unique_ptr<uint8_t[]> pixels; // height rows of width * channels bytes, top row first

    const uint8_t* row(int y) const {
        return pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(channels);
    }
};

// Releases a page image received from loadImage or qLTTiltImage (null is fine).
void qLTDeleteImage(qLTPageImage* image);
