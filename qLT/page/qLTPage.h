// qLTPage.h: the analysed page, its cells, furigana boxes and rectangles.
//
//   qLTRect                     rectangle of floats (text blocks, lines, text area)
//   qLT::qLTChar                one cell: 16-bit box, spacing, code, marks, kind
//   qLT::qLTFurigana            one furigana box (16-bit box and link); kNoLink
//   qLT::qLTPage                one page: raster, band, pitch, lines, cells, furigana
//   qLTPage.cpp
//     qLTChar::flags            the flag byte of a cell
//     qLTChar::dump             short (10-byte) or long (20-byte) cell record
//     qLTPage(), ~qLTPage()     empty page; deleting it deletes its raster
//     qLTPage::dumpChars        the cell block: records and stacked one/three-byte forms
//     qLTPage::addCrlfToTop     a line-end cell in front of the cells
//   qLTPageSetImage.cpp, qLTPageSetImageCuts.cpp (phases: qLTPageSetImage.h)
//     qLTPage::setImage         lays out the page, phase by phase
//     qLTPage::chopLines        cut lists of the text lines
//   qLTPageCollectChar.cpp
//     qLTPage::collectCharas    cells of every text line, rightmost first
//     qLTPage::recogChar        marks of a cell from the box of its ink
//     qLTPage::charBounds       the text area around the end cells of the lines
//   qLTPageCollectCharStream.cpp
//     qLTPage::getCharacters    the reading-order cell stream
//   qLTPageFurigana.cpp (single steps: qLTPageFurigana.h)
//     qLTPage::collectFurigana  furigana boxes right of the cells
//     qLTPage::cleanupFurigana  drops boxes on a text line, off the raster or in a
//                               picture region's columns
//   qLTPageFuriganaImage.cpp
//     qLTPage::mayImage         the illustration-page test
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/qLTImageTile.h"

struct qLTRect {
    float x;
    float y;
    float width;
    float height;
};

namespace qLT {

enum : int { kindGlyph = 0, kindSpace = 1, kindCrlf = 2, kindPicture = 3 };

class qLTChar {
  public:
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t spaceAbove = 0;
    int16_t spaceBelow = 0;
    int16_t leftOffset = 0;
    int16_t spaceRight = 0;
    int16_t code = 0;
    uint16_t usesLower : 1;
    uint16_t usesUpper : 1;
    uint16_t punctMark : 1;
    uint16_t openBracket : 1;
    uint16_t closeBracket : 1;
    int16_t kind : 3;

    // A new cell: both uses bits set, the other marks clear, the given kind.
    qLTChar()
        : usesLower(1), usesUpper(1), punctMark(0), openBracket(0), closeBracket(0),
          kind(kindGlyph) {}
    qLTChar(int x, int y, int w, int h, int k = kindGlyph)
        : x(static_cast<int16_t>(x)), y(static_cast<int16_t>(y)), width(static_cast<int16_t>(w)),
          height(static_cast<int16_t>(h)), usesLower(1), usesUpper(1), punctMark(0), openBracket(0),
          closeBracket(0), kind(static_cast<int16_t>(k)) {}

    // Flag byte of the cell block: uses bits, marks and kind.
    unsigned char flags() const;
    // Writes the short or long cell record at out and returns its length (10 or 20).
    int dump(char* out) const;
};

struct qLTFurigana {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t link;
};

// The link of a furigana box that names no cell (every box collectFurigana makes).
constexpr int16_t kNoLink = -1;

class qLTPage {
  public:
    std::unique_ptr<qLTImage> image;
    std::vector<double> columnProfile;
    std::vector<double> rowProfile;
    std::vector<int> columnCuts;
    int textTop;
    int textBottom;
    int middleRow;
    double cellGapMedian;
    double charPitch;
    double tilt;
    bool secondPass;
    std::vector<qLTRect> lineRects;
    std::vector<qLTTile> pictureTiles;
    std::vector<std::vector<int>> lineCuts;
    std::vector<std::vector<qLTChar>> lineCells;
    std::vector<int> lineTops;
    std::vector<int> lineBottoms;
    std::vector<qLTChar> chars;
    // Per text line, sized to the line list by chopLines.
    std::vector<double> lineFirstCut;
    std::vector<int> lineRightMark;
    std::vector<qLTFurigana> furigana;
    int pictureCount;
    bool lastLineOpen;
    bool startsParagraph;

    qLTPage();
    ~qLTPage();
    qLTPage(const qLTPage&) = delete;
    qLTPage& operator=(const qLTPage&) = delete;

    // Takes the raster over (the one held before is deleted) and lays out the
    // page. A negative top or bottom asks for the text band's row to be found on
    // the raster.
    void setImage(std::unique_ptr<qLTImage> image, int top, int bottom);
    void chopLines(const std::vector<qLTTile>& lines);
    void collectCharas();
    void recogChar(qLTChar& c, qLTTile& t);
    qLTRect charBounds() const;
    void getCharacters(std::vector<qLTChar>& out, qLTRect area);
    void collectFurigana();
    void cleanupFurigana();
    bool mayImage();

    std::vector<char> dumpChars() const;
    void addCrlfToTop();
};

} // namespace qLT
