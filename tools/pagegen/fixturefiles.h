// fixturefiles.h: image files and archives for fixtures (pagegen and the tests).
//
//   encodeJpeg        grey or RGB JPEG
//   encodePng         PNG of any 8- or 16-bit colour type but palette
//   encodePngPalette  palette PNG
//   ZipEntry, makeZip an archive built with libzip
//   readZip           every entry of an archive, read with libzip
//   readFile, writeFile   a whole file as bytes
//
// Method: thin wrappers over TurboJPEG, libpng and libzip that build the whole
// file in memory (or on disk for the archive) and throw std::runtime_error when
// the library fails, so that a broken fixture stops the test that made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pagegen {

// Grey (channels 1) or RGB (channels 3) JPEG; pixels top row first.
std::string encodeJpeg(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                       int quality = 95);
// PNG of colour type grey (1), grey+alpha (2), RGB (3) or RGBA (4), 8 or 16 bits
// (16-bit samples are given big-endian, two bytes each); optionally interlaced.
std::string encodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                      int bitDepth = 8, bool interlaced = false);
// Palette PNG: indices one byte per pixel, palette entries RGB.
std::string encodePngPalette(int width, int height, const std::vector<uint8_t>& indices,
                             const std::vector<uint8_t>& paletteRgb);

struct ZipEntry {
    std::string name;
    std::string data; // ignored for folder entries (names ending in '/')
};
// Writes an archive holding the entries in order; compress selects deflate.
void makeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool compress = true);
// Every entry of an archive in archive order (folder entries with no data).
std::vector<ZipEntry> readZip(const std::string& path);

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes the bytes over the file.
void writeFile(const std::string& path, const std::string& bytes);

} // namespace pagegen
