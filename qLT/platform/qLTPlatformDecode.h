// qLTPlatformDecode.h: decoding JPEG and PNG bytes into page images.
//
//   qLTDecodeJpeg   JPEG bytes (libjpeg-turbo) to a grey or RGB page image, or null
//   qLTDecodePng    PNG bytes (libpng) to a grey, grey + alpha, RGB or RGBA page image, or null
//
// Both read the image size from the header first and refuse an image that
// qLTImageSizeAllowed refuses before anything is allocated for its pixels.
// Both are safe to run on many threads at once: each call has its own decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/qLTPlatformImage.h"

// A grey JPEG gives 1 channel, every other kind 3 (CMYK is converted).
//   1. Null for bytes that do not decode: a decoder error, or data that ends
//      early (the file before its end marker, or the entropy data of a scan).
//      Damage the decoder recovers from (extraneous bytes before a marker, a
//      bad Huffman code) still gives the image as decoded.
//   2. A progressive file of more than 500 scans is not decoded.
qLTPageImagePtr qLTDecodeJpeg(const uint8_t* data, std::size_t size);

// Palette, low bit depths and 16-bit samples come out as 8-bit grey, grey +
// alpha, RGB or RGBA; transparency chunks become alpha; interlaced images are
// read whole. No gamma or colour-profile correction is applied.
//   1. Null for bytes that libpng reports as an error (a bad signature or
//      header, a bad critical chunk, missing image data).
qLTPageImagePtr qLTDecodePng(const uint8_t* data, std::size_t size);
