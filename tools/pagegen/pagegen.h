// pagegen.h: rendered book pages with their ground truth, for tests and the sample book.
//
//   PageSpec          what to render: size, pitch, lines, seed, variants, encoding
//   Truth             where everything was put: text band, lines, cells, furigana, pictures
//   Page              pixels (grey or RGB, top row first) and the truth
//   renderPage        a page from its spec; width 0 when the font cannot be loaded
//   defaultFontPath   the installed IPA Mincho font found when the build was configured
//   encodePage        the page as a JPEG or PNG file
//   truthJson         the truth as a small JSON document
//   turnPoint         where the tilt moved a point of the upright page
//   BookPage, writeBook, sampleBook, pageFileName
//                     a book of pages as a zip archive or a directory
//
// Method: a seeded generator composes Japanese prose (kanji words with kana
// endings, particles, dialogue in brackets, punctuation, paragraph ends) and lays
// it out as a paperback sets it vertically: lines top to bottom, right to left,
// each character in a square body of one pitch, paragraph starts indented by one
// body, 、。 hanging below a full line, furigana at half size right of their kanji.
// Glyphs come from FreeType with the installed IPA Mincho font. The ink is drawn as
// coverage, composed over paper, turned by the tilt, blurred and noised, so the
// same spec always gives the same pixels.
//
// Coordinates of the truth are the raster's: x to the right, y upward, row 0 at
// the bottom of the page. A Box is (x, y, width, height) with (x, y) its bottom-left
// pixel; it covers columns x .. x + width - 1 and rows y .. y + height - 1. On a
// tilted page the boxes keep their size and are moved so that their centres
// follow the turn; the upright boxes, line columns and band rows are those of the
// page before it was turned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pagegen {

enum class Encoding { GreyJpeg, ColourJpeg, GreyPng, ColourPng };

struct PageSpec {
    int width = 1200;
    int height = 1800;
    int pitch = 0;        // character body in pixels; 0: height / 50
    int linePitch = 0;    // distance between neighbouring lines; 0: 7/4 of the pitch
    int lineCount = 0;    // line positions per tier; 0: as many as fit
    int charsPerLine = 0; // bodies per line (per tier); 0: as many as fit
    uint64_t seed = 1;
    bool twoTiers = false;     // an upper and a lower block with a blank band between
    bool picture = false;      // a picture region in place of a few lines
    bool illustration = false; // shapes and gradients over most of the page, no text
    double tilt = 0.0;         // slope dx/dy (y up) the page is turned by; + leans right
    bool scanNoise = false;    // grey paper 235..250, mild blur, noise
    Encoding encoding = Encoding::GreyJpeg;
    int jpegQuality = 90;
    bool furigana = true;
    bool runningHead = false;
    int pageNumber = 1;          // printed at the foot; 0: none
    bool startsParagraph = true; // false: the first line goes on from the page before
    std::string fontPath;        // empty: the installed IPA Mincho
};

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class CellKind {
    Glyph,        // kanji, kana, digits
    Small,        // small kana, set toward the upper right
    Punct,        // 、。 in the upper right of the body
    OpenBracket,  // 「『（ turned, in the lower half of the body
    CloseBracket, // 」』） turned, in the upper half of the body
    Turned        // ー … ― turned a quarter to run along the line
};

struct TruthCell {
    Box body;          // the character body (pitch x pitch) where the page shows it
    Box upright;       // the same body before the tilt (equal to body when tilt is 0)
    Box ink;           // the glyph's ink before the tilt (coverage of at least 1/8)
    int row = 0;       // body position in the line: 0 is the top of the block
    uint32_t code = 0; // Unicode code point
    CellKind kind = CellKind::Glyph;
    bool hanging = false; // set in the body below a full line
};

struct TruthLine {
    int tier = 0;                 // 0: the upper (or only) block, 1: the lower block
    int slot = 0;                 // line position in its tier, 0 at the right
    Box column;                   // the line's bodies over the whole block height, before the tilt
    std::vector<TruthCell> cells; // top to bottom; empty for a blank line position
    bool startsParagraph = false; // its first cell begins a paragraph
    bool endsParagraph = false;   // a paragraph ends in it (the rest stays empty)
};

struct TruthFurigana {
    Box box;      // union of the furigana bodies, where the page shows it
    Box upright;  // the same before the tilt
    int line = 0; // index into Truth::lines
    int firstCell = 0;
    int cellCount = 0; // kanji the furigana reads
    std::string text;  // the furigana, UTF-8
};

struct Truth {
    int width = 0;
    int height = 0;
    int pitch = 0;
    int linePitch = 0;
    int charsPerLine = 0;
    double tilt = 0.0; // slope applied by turning the page about its centre
    bool twoTiers = false;
    bool illustration = false;
    int textTop = 0;    // highest row of the text block(s), before the tilt
    int textBottom = 0; // lowest row of the text block(s) (hanging bodies lie below)
    int middleTop = 0;  // two tiers: highest and lowest row of the blank band; else 0
    int middleBottom = 0;
    Box pageNumber;               // empty when there is none
    Box runningHead;              // empty when there is none
    std::vector<TruthLine> lines; // reading order: tier by tier, right to left
    std::vector<TruthFurigana> furigana;
    std::vector<Box> pictures;    // before the tilt
    bool startsParagraph = false; // the first line begins a paragraph
    bool lastLineOpen = false;    // the text runs on past the last line
    int paperGrey = 255;          // paper level of the grey page (red level when colour)
};

struct Page {
    int width = 0;
    int height = 0;
    int channels = 0;            // 1 grey, 3 RGB
    std::vector<uint8_t> pixels; // height rows of width * channels bytes, top row first
    Truth truth;
};

// Renders the page. Inputs: the page's PageSpec (sizes below 64 pixels are raised to 64;
// line and body counts are cut to what fits, at least one). Output: pixels and truth.
// 1. Same spec, same pixels.
// 2. A width of 0 means the font could not be loaded.
Page renderPage(const PageSpec& spec);

// Path of the font used when a PageSpec names none.
const char* defaultFontPath();

// The page as a file of the given encoding (grey encodings of a colour page use
// its luminance). Throws std::runtime_error when the encoder fails.
std::string encodePage(const Page& page, Encoding encoding, int jpegQuality = 90);

// The truth as JSON (boxes as [x, y, width, height]).
std::string truthJson(const Truth& truth);

// Where the page's tilt moved the point (x, y) of the upright page (raster
// coordinates, fractions allowed); the page is turned about its centre.
void turnPoint(const Truth& truth, double x, double y, double& outX, double& outY);

struct BookPage {
    std::string name; // entry or file name, e.g. "p001.jpg"; empty: pageFileName
    PageSpec spec;
};

// File name of the index-th page (from 1) for its encoding: "p001.jpg", "p002.png".
std::string pageFileName(int index, Encoding encoding);

// Renders the pages and writes them as a zip archive (zip true) or into a
// directory made if missing, each with its truth beside it ("p001.json") when
// withTruth. Returns the truths in page order; empty when a page cannot be
// rendered or the book cannot be written.
std::vector<Truth> writeBook(const std::string& path, const std::vector<BookPage>& pages, bool zip,
                             bool withTruth = true);

// The sample book: twelve 1200 x 1800 scanned pages of one paperback: narration
// and dialogue with furigana, pages that go on from the page before, a picture
// between lines, an illustration page, two slightly tilted pages, one colour
// JPEG and one PNG among grey JPEGs.
std::vector<BookPage> sampleBook(uint64_t seed = 1);

} // namespace pagegen
