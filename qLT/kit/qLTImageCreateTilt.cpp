// qLTImageCreateTilt.cpp: the page image turned back by a measured slope
// (qLTTiltImage, qLTImageCreate.h).
//
//   (file-local) fillByte   the canvas byte of a fill grey
//
// Method: the page is rendered as its luminance over opaque white
// (qLTRenderLuminance), a grey canvas of the page's size is made, and the
// rendering is drawn into it turned about the centre by the angle whose sine is
// s = t / (t t + 1), with the transform entries s and c rounded to float
// (qLTRotateGrey: Catmull-Rom samples at the canvas pixel centres). Where the
// turned page does not reach, the canvas keeps the fill grey.
#include "kit/qLTImageCreate.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/qLTPlatformRotate.h"

namespace {

// The canvas byte of a fill grey 0 .. 255: the colour grey / 255, in float,
// clamped to 0 .. 1 as a colour component is, and rounded to 8 bits.
uint8_t fillByte(int grey) {
    const float level = static_cast<float>(grey / 255.0);
    return static_cast<uint8_t>(std::lround(std::min(std::max(level, 0.0f), 1.0f) * 255.0f));
}

} // namespace

qLTPageImagePtr qLTTiltImage(const qLTPageImage* image, double t, int grey) {
    if (!image || image->width <= 0 || image->height <= 0)
        return nullptr;
    qLTPageImagePtr canvas = qLTNewImage(image->width, image->height, 1);
    if (!canvas)
        return nullptr;
    std::unique_ptr<uint8_t[]> scratch;
    const uint8_t* page = qLTRenderLuminance(*image, scratch);
    float s = 0.0f;
    float c = 0.0f;
    qLTRotationEntries(t, s, c);
    if (!qLTRotateGrey(page, image->width, image->height, s, c, fillByte(grey),
                       canvas->pixels.get()))
        return nullptr;
    return canvas;
}
