// pagegen_render.cpp: glyphs, ink and the finished page.
//
//   GlyphSource::open, has, glyph   FreeType bitmaps placed in their bodies
//   renderPage                 spec -> pixels and truth
//   defaultFontPath            the font found at configure time
//   turnPoint                  where the tilt moves a point
//
// Method: every glyph is rendered at the size of its body and placed in it as
// the font's em box says (the box spans the font's ascender over its descender).
// Vertical setting moves a few kinds: 、。 go to the mirrored quadrant (upper
// right), small kana move up and right by a tenth of the body, brackets and the
// marks that run along the line (ー … ―) are turned a quarter clockwise about
// the body's centre. The glyphs are drawn as coverage into one ink plane, which
// is then laid over the paper (and any picture); the tilt, blur and noise come
// last, each from its own seeded stream so that one variant does not change the
// draws of another.
#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pagegen_internal.h"

#ifndef PAGEGEN_DEFAULT_FONT
#define PAGEGEN_DEFAULT_FONT "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"
#endif

namespace pagegen {
namespace detail {

GlyphSource::~GlyphSource() {
    if (face)
        FT_Done_Face(static_cast<FT_Face>(face));
    if (library)
        FT_Done_FreeType(static_cast<FT_Library>(library));
}

bool GlyphSource::open(const std::string& path) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
        return false;
    library = lib;
    FT_Face f = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &f) != 0)
        return false;
    face = f;
    return true;
}

bool GlyphSource::has(char32_t c) const {
    return face && FT_Get_Char_Index(static_cast<FT_Face>(face), FT_ULong(c)) != 0;
}

namespace {

// A quarter turn clockwise (y up) about the body's centre.
GlyphBitmap turnQuarter(const GlyphBitmap& g, int size) {
    GlyphBitmap t;
    t.width = g.height;
    t.height = g.width;
    t.left = size - g.top - g.height;
    t.top = g.left;
    t.advance = g.advance;
    t.coverage.assign(std::size_t(t.width) * std::size_t(t.height), 0);
    for (int j = 0; j < g.height; ++j)
        for (int i = 0; i < g.width; ++i)
            t.coverage[std::size_t(i) * std::size_t(t.width) + std::size_t(g.height - 1 - j)] =
                g.coverage[std::size_t(j) * std::size_t(g.width) + std::size_t(i)];
    return t;
}

} // namespace

const GlyphBitmap& GlyphSource::glyph(char32_t c, int size, CellKind kind) {
    const auto key = std::make_tuple(c, size, int(kind));
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    GlyphBitmap g;
    FT_Face f = static_cast<FT_Face>(face);
    if (f && FT_Set_Pixel_Sizes(f, 0, FT_UInt(size)) == 0 &&
        FT_Load_Char(f, FT_ULong(c), FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot s = f->glyph;
        const int ascender = int(std::lround(double(size) * f->ascender / double(f->units_per_EM)));
        g.left = s->bitmap_left;
        g.top = ascender - s->bitmap_top;
        g.width = int(s->bitmap.width);
        g.height = int(s->bitmap.rows);
        g.advance = int(s->advance.x >> 6);
        g.coverage.resize(std::size_t(g.width) * std::size_t(g.height));
        for (int j = 0; j < g.height; ++j)
            for (int i = 0; i < g.width; ++i)
                g.coverage[std::size_t(j) * std::size_t(g.width) + std::size_t(i)] =
                    s->bitmap.buffer[j * s->bitmap.pitch + i];
    }
    switch (kind) {
    case CellKind::Punct:
        g.left = size - g.left - g.width;
        g.top = size - g.top - g.height;
        break;
    case CellKind::Small:
        g.left += size / 10;
        g.top -= size / 10;
        break;
    case CellKind::OpenBracket:
    case CellKind::CloseBracket:
    case CellKind::Turned:
        g = turnQuarter(g, size);
        break;
    case CellKind::Glyph:
        break;
    }
    return cache.emplace(key, std::move(g)).first->second;
}

namespace {

// Coverage counted as ink for the truth's ink boxes: 1/8.
constexpr int kInkCoverage = 32;

struct InkPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage; // top row first
};

// Draws the glyph with its em box's top-left corner at image column x, image row
// y (top row first) and returns, in raster coordinates, the box of its pixels of
// at least the given coverage.
Box blit(InkPlane& ink, const GlyphBitmap& g, int x, int y, int threshold) {
    int minX = ink.width, maxX = -1, minRow = ink.height, maxRow = -1;
    for (int j = 0; j < g.height; ++j) {
        const int row = y + g.top + j;
        if (row < 0 || row >= ink.height)
            continue;
        for (int i = 0; i < g.width; ++i) {
            const int col = x + g.left + i;
            if (col < 0 || col >= ink.width)
                continue;
            const uint8_t v = g.coverage[std::size_t(j) * std::size_t(g.width) + std::size_t(i)];
            uint8_t& dst =
                ink.coverage[std::size_t(row) * std::size_t(ink.width) + std::size_t(col)];
            dst = std::max(dst, v);
            if (v >= threshold) {
                minX = std::min(minX, col);
                maxX = std::max(maxX, col);
                minRow = std::min(minRow, row);
                maxRow = std::max(maxRow, row);
            }
        }
    }
    if (maxX < 0)
        return Box();
    return Box{minX, ink.height - 1 - maxRow, maxX - minX + 1, maxRow - minRow + 1};
}

// Draws a glyph in its body (raster coordinates).
Box blitBody(InkPlane& ink, GlyphSource& font, const Placed& p) {
    const GlyphBitmap& g = font.glyph(p.code, p.body.height, p.kind);
    return blit(ink, g, p.body.x, ink.height - p.body.y - p.body.height, kInkCoverage);
}

// Sets a line of text horizontally in an em box of the given size whose
// bottom-left corner is (x, y) in raster coordinates; returns the box of all
// its ink, however faint.
Box setHorizontal(InkPlane& ink, GlyphSource& font, const std::u32string& text, int size, int x,
                  int y) {
    Box all;
    bool any = false;
    int pen = x;
    for (char32_t c : text) {
        const GlyphBitmap& g = font.glyph(c, size, CellKind::Glyph);
        const Box b = blit(ink, g, pen, ink.height - y - size, 1);
        pen += g.advance;
        if (b.width == 0)
            continue;
        if (!any) {
            all = b;
            any = true;
            continue;
        }
        const int x1 = std::max(all.x + all.width, b.x + b.width);
        const int y1 = std::max(all.y + all.height, b.y + b.height);
        all.x = std::min(all.x, b.x);
        all.y = std::min(all.y, b.y);
        all.width = x1 - all.x;
        all.height = y1 - all.y;
    }
    return all;
}

int textWidth(GlyphSource& font, const std::u32string& text, int size) {
    int w = 0;
    for (char32_t c : text)
        w += font.glyph(c, size, CellKind::Glyph).advance;
    return w;
}

// Page number at the foot and the running head at the top, on the page's outer
// side (the left of an odd page, the right of an even one).
void setFolio(const PageSpec& spec, Truth& truth, InkPlane& ink, GlyphSource& font) {
    const int p = truth.pitch;
    const int size = std::max(6, p * 2 / 3);
    int left = truth.width, right = 0;
    for (const TruthLine& l : truth.lines) {
        left = std::min(left, l.column.x);
        right = std::max(right, l.column.x + l.column.width);
    }
    if (right <= left) {
        left = truth.width / 10;
        right = truth.width - truth.width / 10;
    }
    const bool odd = spec.pageNumber % 2 != 0;
    if (spec.pageNumber > 0) {
        const std::u32string digits = utf32(std::to_string(spec.pageNumber));
        const int w = textWidth(font, digits, size);
        const int x = odd ? left : right - w;
        const int y = std::max(p / 4, truth.textBottom - 2 * p - size);
        truth.pageNumber = setHorizontal(ink, font, digits, size, x, y);
    }
    if (spec.runningHead) {
        const std::u32string head = U"遠い町の記憶";
        const int w = textWidth(font, head, size);
        const int x = odd ? left : right - w;
        const int y = std::min(truth.height - size - p / 4, truth.textTop + 1 + 3 * p / 2);
        truth.runningHead = setHorizontal(ink, font, head, size, x, y);
    }
}

struct Colours {
    float paper[3];
    float ink[3];
};

Colours colours(const PageSpec& spec, bool colour, Rng& rng) {
    Colours c;
    const float paper = spec.scanNoise ? float(rng.range(235, 250)) : 255.0f;
    const float ink = spec.scanNoise ? float(rng.range(20, 45)) : 0.0f;
    if (colour) {
        // Tinted paper and a warm black.
        const float tint[3] = {0.0f, 6.0f, 20.0f};
        for (int k = 0; k < 3; ++k) {
            c.paper[k] = paper - tint[k];
            c.ink[k] = ink + 10.0f - tint[k] / 4.0f;
        }
    } else {
        c.paper[0] = c.paper[1] = c.paper[2] = paper;
        c.ink[0] = c.ink[1] = c.ink[2] = ink;
    }
    return c;
}

void composeInk(Canvas& canvas, const InkPlane& ink, const Colours& col) {
    const std::size_t n = std::size_t(canvas.width) * std::size_t(canvas.height);
    for (int k = 0; k < canvas.channels; ++k) {
        float* v = canvas.plane(k);
        for (std::size_t i = 0; i < n; ++i) {
            const float a = float(ink.coverage[i]) / 255.0f;
            v[i] = v[i] * (1.0f - a) + col.ink[k] * a;
        }
    }
}

Box turnBox(const Truth& t, const Box& b) {
    double x = 0.0, y = 0.0;
    turnPoint(t, b.x + 0.5 * b.width, b.y + 0.5 * b.height, x, y);
    return Box{int(std::lround(x - 0.5 * b.width)), int(std::lround(y - 0.5 * b.height)), b.width,
               b.height};
}

void turnTruth(Truth& t) {
    for (TruthLine& l : t.lines)
        for (TruthCell& c : l.cells)
            c.body = turnBox(t, c.upright);
    for (TruthFurigana& f : t.furigana)
        f.box = turnBox(t, f.upright);
    for (Box& b : t.pictures)
        b = turnBox(t, b);
    if (t.pageNumber.width > 0)
        t.pageNumber = turnBox(t, t.pageNumber);
    if (t.runningHead.width > 0)
        t.runningHead = turnBox(t, t.runningHead);
}

bool isColour(Encoding e) {
    return e == Encoding::ColourJpeg || e == Encoding::ColourPng;
}

uint8_t toByte(float v) {
    const float r = std::nearbyint(v);
    return uint8_t(r < 0.0f ? 0.0f : r > 255.0f ? 255.0f : r);
}

} // namespace

} // namespace detail

const char* defaultFontPath() {
    return PAGEGEN_DEFAULT_FONT;
}

void turnPoint(const Truth& truth, double x, double y, double& outX, double& outY) {
    const double a = std::atan(truth.tilt);
    const double s = std::sin(a), c = std::cos(a);
    const double cx = 0.5 * truth.width, cy = 0.5 * truth.height;
    outX = cx + c * (x - cx) + s * (y - cy);
    outY = cy - s * (x - cx) + c * (y - cy);
}

Page renderPage(const PageSpec& in) {
    using namespace detail;
    PageSpec spec = in;
    spec.width = std::max(64, spec.width);
    spec.height = std::max(64, spec.height);
    Page page;
    GlyphSource font;
    if (!font.open(spec.fontPath.empty() ? defaultFontPath() : spec.fontPath))
        return page;

    // Separate streams: layout, pictures, paper and noise.
    Rng layoutRng(spec.seed * 0x2545F4914F6CDD1Dull + 1);
    Rng pictureRng(spec.seed ^ 0x5DEECE66Dull);
    Rng paperRng(spec.seed ^ 0xC2B2AE3D27D4EB4Full);
    Rng noiseRng(spec.seed ^ 0x165667B19E3779F9ull);

    Truth& t = page.truth;
    t.width = spec.width;
    t.height = spec.height;
    t.tilt = spec.tilt;
    t.twoTiers = spec.twoTiers && !spec.illustration;
    t.illustration = spec.illustration;

    const bool colour = isColour(spec.encoding);
    const Colours col = colours(spec, colour, paperRng);
    Canvas canvas;
    canvas.width = spec.width;
    canvas.height = spec.height;
    canvas.channels = colour ? 3 : 1;
    const std::size_t n = std::size_t(spec.width) * std::size_t(spec.height);
    canvas.planes.resize(n * std::size_t(canvas.channels));
    for (int k = 0; k < canvas.channels; ++k)
        std::fill(canvas.plane(k), canvas.plane(k) + n, col.paper[k]);
    t.paperGrey =
        int(std::lround(colour ? 0.299 * col.paper[0] + 0.587 * col.paper[1] + 0.114 * col.paper[2]
                               : col.paper[0]));

    InkPlane ink;
    ink.width = spec.width;
    ink.height = spec.height;
    ink.coverage.assign(n, 0);
    if (spec.illustration) {
        drawIllustration(canvas, pictureRng);
    } else {
        const Geometry g = resolveGeometry(spec, layoutRng);
        std::vector<Placed> furigana;
        layoutText(spec, g, layoutRng, t, furigana);
        for (const Box& b : t.pictures)
            drawPicture(canvas, b, pictureRng);
        for (const Placed& p : furigana)
            blitBody(ink, font, p);
        for (TruthLine& l : t.lines)
            for (TruthCell& c : l.cells)
                c.ink = blitBody(ink, font, Placed{c.code, c.kind, c.body});
        setFolio(spec, t, ink, font);
    }
    composeInk(canvas, ink, col);
    if (spec.tilt != 0.0) {
        turnCanvas(canvas, spec.tilt, col.paper);
        turnTruth(t);
    }
    if (spec.scanNoise) {
        blurCanvas(canvas);
        addNoise(canvas, noiseRng, 2.5);
    }

    page.width = spec.width;
    page.height = spec.height;
    page.channels = canvas.channels;
    page.pixels.resize(n * std::size_t(canvas.channels));
    for (int k = 0; k < canvas.channels; ++k) {
        const float* v = canvas.plane(k);
        for (std::size_t i = 0; i < n; ++i)
            page.pixels[i * std::size_t(canvas.channels) + std::size_t(k)] = toByte(v[i]);
    }
    return page;
}

} // namespace pagegen
