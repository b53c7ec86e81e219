// qLTPlatformRotate.h: the turned drawing of a grey image onto a filled canvas.
//
//   qLTRotationEntries   sine and cosine of the turn that undoes a slope, as floats
//   qLTRotateGrey        a grey image turned about its centre, Catmull-Rom sampled
#pragma once

#include <cstdint>

// The transform entries for a slope t: s = t / (t * t + 1) and c = sqrt(1 - s * s),
// computed in double and rounded to float.
//   1. s is not the slope's own sine t / sqrt(1 + t * t): for t = 0.05 it is
//      0.04987531, an angle of 2.8588 degrees.
void qLTRotationEntries(double t, float& s, float& c);

// Turns a grey image (width x height bytes, top row first) about its centre by the
// angle whose sine is s and cosine c, into out (width x height bytes, top row first).
// With the origin at the bottom left and y up, the canvas pixel whose centre is
// (u, v) takes the image at
//     x = w/2 + c (u - w/2) - s (v - h/2),   y = h/2 + s (u - w/2) + c (v - h/2)
// sampled with a Catmull-Rom cubic (edge pixels repeated outward); where (x, y)
// lies outside the image it keeps fill. Returns false, out untouched, when the
// scratch memory is not there.
//   1. s = 0, c = 1 copies the image exactly: every sample falls on a pixel centre.
//   2. s > 0 turns the page clockwise (y up).
bool qLTRotateGrey(const uint8_t* src, int width, int height, float s, float c, uint8_t fill,
                   uint8_t* out);
