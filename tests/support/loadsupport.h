// loadsupport.h: fixtures of the page-loading and raster-creation tests.
//
//   StdoutCapture     what this process writes to standard output, as text
//   pagePixels        a page-like test picture (paper, ink strokes, noise)
//   referenceRed      the grey raster creation must read, computed independently
//   referenceRaster   raster creation written step by step on a grey bitmap
//   sameRaster        two rasters equal bit for bit (sizes, levels, pixels, table)
//   zipLocalData,
//   patchZipSize      offsets and size fields of an entry in archive bytes
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/qLTImage.h"
#include "platform/qLTPlatformImage.h"

namespace qvttest {

// Redirects file descriptor 1 to a temporary file until text() is called.
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // Restores standard output and returns what was written meanwhile.
    std::string text();

  private:
    int saved_ = -1;
    int file_ = -1;
};

// width x height x channels bytes, top row first: bright paper with some grain,
// dark vertical strokes like lines of text, a grey box; colour pages tint the
// channels differently. The same seed gives the same picture.
std::vector<uint8_t> pagePixels(int width, int height, int channels, unsigned seed);

// Red byte over white: grey and RGB keep theirs, an alpha a mixes c with white
// as (c * a + 255 * (255 - a)) / 255 rounded.
std::vector<uint8_t> referenceRed(const qLTPageImage& image);

// The raster of a grey bitmap (width x height, top row first), made by the
// steps of raster creation one by one: statistics, side painting in place,
// band count, row painting in place, threshold, mapping, conversion.
std::unique_ptr<qLT::qLTImage> referenceRaster(std::vector<uint8_t> grey, int width, int height,
                                               int top, int bottom);

// Equal width, height, levels, marginWhiteRatio (NaN equals NaN), pixels of
// rows 0 .. H-1 and table rows 0 .. H, bit for bit.
::testing::AssertionResult sameRaster(const qLT::qLTImage& actual, const qLT::qLTImage& expected);

// Offset of the first data byte of the named entry in archive bytes (npos if absent).
std::size_t zipLocalData(const std::string& zip, const std::string& name);
// Sets the uncompressed size the local and central headers of the entry claim.
void patchZipSize(std::string& zip, const std::string& name, uint32_t uncompressedSize);

} // namespace qvttest
