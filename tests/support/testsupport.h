// testsupport.h: fixtures and readers shared by the test suites.
//
//   TempDir                 a fresh directory, removed with its contents
//   readFile / writeFile    whole files as bytes
//   makeZip / readZip       archives built and read with libzip
//   runQvt                  run the qvt program, capture output and status
//   encodeJpeg / encodePng  small images for fixtures
//   unscramble, parseQvd,
//   decodeCellBlock         an independent reader of d.qvd
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qLTPage.h"

namespace qvttest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void removeTree(const std::string& path);

struct ZipEntry {
    std::string name;
    std::string data; // ignored for folder entries (names ending in '/')
};
// Writes an archive holding the entries in order; compress selects deflate.
void makeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool compress = true);
// Reads every entry of an archive in archive order.
std::vector<ZipEntry> readZip(const std::string& path);

struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};
struct RunOptions {
    long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes for the child (SIGXFSZ ignored), -1: none
};
// Runs qvt with the arguments; stdin is /dev/null.
RunResult runQvt(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs any program with the arguments.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Grey (channels 1) or RGB (channels 3) JPEG; pixels top row first.
std::string encodeJpeg(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                       int quality = 95);
// PNG of colour type grey (1), grey+alpha (2), RGB (3) or RGBA (4), 8 or 16 bits
// (16-bit samples are given big-endian, two bytes each); optionally interlaced.
// Palette images: see encodePngPalette.
std::string encodePng(int width, int height, int channels, const std::vector<uint8_t>& pixels,
                      int bitDepth = 8, bool interlaced = false);
// Palette PNG: indices one byte per pixel, palette entries RGB.
std::string encodePngPalette(int width, int height, const std::vector<uint8_t>& indices,
                             const std::vector<uint8_t>& paletteRgb);

// d.qvd as its consumer reads it.
struct QvdPage {
    double tiltCorrection = 0.0;
    int imageWidth = 0;
    int imageHeight = 0;
    int textTop = 0;
    int textBottom = 0;
    double charPitch = 0.0;
    std::string name;
    bool hasCells = false;
    std::vector<qLT::qLTFurigana> furigana;
    std::string cellBlock;
    std::vector<qLT::qLTChar> cells;
};
struct Qvd {
    int pageCount = 0;
    std::vector<QvdPage> pages;
};
// Undoes the scramble (the operation is its own inverse).
std::string unscramble(const std::string& file, const char* key);
// Parses an unscrambled file; false with a reason when it is malformed.
bool parseQvd(const std::string& plain, Qvd& out, std::string* error);
// Cells of a cell block; false when the block is malformed.
bool decodeCellBlock(const std::string& block, std::vector<qLT::qLTChar>& cells);

} // namespace qvttest
