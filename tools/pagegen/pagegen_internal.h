// pagegen_internal.h: the pieces of the page generator shared between its files.
//
//   Rng               a seeded 64-bit generator with its own uniform and normal draws
//   Ruby, Paragraph   composed prose: text and the furigana over some kanji
//   composeProse      paragraphs of at least a number of characters
//   kindOf            how a code point is set in a vertical line
//   utf8, utf32       conversions
//   Placed            one glyph to draw: code, kind, body box (raster coordinates)
//   Geometry          the resolved sizes and positions of a page's text block
//   resolveGeometry   Geometry from a spec
//   layoutText        lines, cells and furigana of the block
//   GlyphSource       FreeType glyph bitmaps, each placed in its body
//   Canvas            float planes (grey or RGB) being composed, top row first
//   drawPicture, drawIllustration, turnCanvas, blurCanvas, addNoise
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "pagegen.h"

namespace pagegen {
namespace detail {

// splitmix64: the same draws on every platform (std distributions are not).
class Rng {
  public:
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next();
    double uniform();          // [0, 1)
    int below(int n);          // 0 .. n - 1 (0 when n <= 0)
    int range(int lo, int hi); // lo .. hi inclusive
    bool chance(double p) { return uniform() < p; }
    double normal(); // mean 0, deviation 1
    template <class T> const T& pick(const std::vector<T>& v) { return v[below(int(v.size()))]; }

  private:
    uint64_t state;
    double spare = 0.0;
    bool hasSpare = false;
};

struct Ruby {
    int first = 0; // index of the first kanji in the paragraph text
    int count = 0;
    std::u32string text;
};

struct Paragraph {
    std::u32string text;
    std::vector<Ruby> ruby; // ascending, never touching
};

// Paragraphs whose lengths add up to at least minChars. Furigana only when asked.
std::vector<Paragraph> composeProse(Rng& rng, int minChars, bool furigana);

CellKind kindOf(char32_t c);
std::string utf8(const std::u32string& s);
std::u32string utf32(const std::string& s);

struct Placed {
    char32_t code = 0;
    CellKind kind = CellKind::Glyph;
    Box body; // raster coordinates; its height is the glyph's size
};

struct Geometry {
    int pitch = 0;
    int linePitch = 0;
    int rows = 0;  // bodies per line
    int lines = 0; // line positions per tier
    int tiers = 1;
    int top = 0;          // highest row of the upper tier
    int tierStep = 0;     // rows from one tier's top to the next one's
    int rightX = 0;       // left column of the rightmost line
    int pictureSlot = -1; // first line position of the picture (tier 0), -1: none
    int pictureSlots = 0;
};

Geometry resolveGeometry(const PageSpec& spec, Rng& rng);

// Fills truth.lines, truth.furigana, truth.pictures, the band rows and the
// paragraph flags, and appends the furigana glyphs to draw (the cells' glyphs
// are drawn from truth.lines).
void layoutText(const PageSpec& spec, const Geometry& g, Rng& rng, Truth& truth,
                std::vector<Placed>& glyphs);

struct GlyphBitmap {
    int left = 0; // offset of the bitmap from the body's top-left corner, y down
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage; // height rows of width, top row first
    int advance = 0;               // horizontal advance for horizontal setting
};

class GlyphSource {
  public:
    GlyphSource() = default;
    ~GlyphSource();
    GlyphSource(const GlyphSource&) = delete;
    GlyphSource& operator=(const GlyphSource&) = delete;

    bool open(const std::string& path);
    // Whether the font has a glyph of its own for c (not the missing-glyph box).
    bool has(char32_t c) const;
    // The glyph for a body of the given size, set vertically as kind says.
    const GlyphBitmap& glyph(char32_t c, int size, CellKind kind);

  private:
    void* library = nullptr; // FT_Library
    void* face = nullptr;    // FT_Face
    std::map<std::tuple<char32_t, int, int>, GlyphBitmap> cache;
};

struct Canvas {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<float> planes; // channel-major: channels planes of width * height, 0..255

    float* plane(int c) { return planes.data() + std::size_t(c) * std::size_t(width) * height; }
};

// A framed picture (gradient sky, hills, a sun, a house) filling the box.
void drawPicture(Canvas& canvas, const Box& box, Rng& rng);
// Shapes and gradients over most of the page.
void drawIllustration(Canvas& canvas, Rng& rng);
// Turns the canvas by the slope about its centre; uncovered corners get fill.
void turnCanvas(Canvas& canvas, double slope, const float* fill);
// A mild blur (1 2 1 in both directions).
void blurCanvas(Canvas& canvas);
// Gaussian noise of the given deviation and a faint unevenness of the paper.
void addNoise(Canvas& canvas, Rng& rng, double deviation);

} // namespace detail
} // namespace pagegen
