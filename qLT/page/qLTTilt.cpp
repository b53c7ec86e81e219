// qLTTilt.cpp: tilt estimate from the cells of a page (qLT::qLTTiltAdjust,
// qLTTilt.h).
//
//   (file-local) LineFit, isPlainGlyph, probeCell, fitLine, storeX
//
// Method: the reading-order cells are split into text lines wherever a glyph
// cell lies wholly left of the glyph cell before it (x + width < lastX). Every
// line but the page's last (leftmost) is fitted: the middle half of each plain
// glyph cell but the line's last is cropped onto its ink, and a cell whose ink
// spans that middle half gives its centre as a point. A least-squares line X =
// s Y + b through five or more points, extended to the page's top row H, must
// land within the width of the next line's opening cell of the line's own
// opening cell; the slopes and offsets of the lines that do are averaged. With
// four or more such lines the mean slope is the page's tilt, and when it is
// above 0.001 every cell is moved sideways onto a line of that slope through
// the mean offset.
#include "page/qLTTilt.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "page/qLTPageRows.h"

namespace qLT {

namespace {

// Fewest probe points a line needs, and fewest accepted lines a page needs.
constexpr int kMinPoints = 5;
constexpr int kMinLines = 4;
// The cells are rewritten only for a mean slope above this.
constexpr double kMinSlope = 0.001;

// Sums of the probe points of one line.
struct LineFit {
    int n = 0;
    double sx = 0.0;
    double sy = 0.0;
    double sxy = 0.0;
    double syy = 0.0;

    void add(double X, double Y) {
        ++n;
        sx += X;
        sy += Y;
        sxy += X * Y;
        syy += Y * Y;
    }
};

bool isPlainGlyph(const qLTChar& c) {
    return c.kind == kindGlyph && !c.punctMark && !c.openBracket && !c.closeBracket;
}

// Adds the probe point of a cell to the fit when the cell's ink spans the
// middle half of its box: the tile over that half, cropped at kGlyphInk, must
// keep its full height bar one row and at least half (but not all) of its width.
void probeCell(const qLTImage& image, const qLTChar& c, LineFit& fit) {
    const int h2 = c.height / 2;
    qLTTile t(image, c.x, c.y + c.height / 4, c.width, h2);
    t.crop(kGlyphInk);
    if (t.height < h2 - 1 || t.width < c.width / 2 || t.width >= c.width)
        return;
    fit.add(t.x + t.width * 0.5, t.y + t.height * 0.5);
}

// Fits the line of cells first .. next - 1, whose next line opens at cell next.
// Output: true with its slope s and offset off when the line is accepted.
//  1. The line's last cell (next - 1) gives no point.
//  2. Not accepted: fewer than kMinPoints points, all points at one height (no
//     fit), or an offset whose integer part is not below the next line's opening
//     cell width (or does not fit an int).
bool fitLine(const qLTImage& image, const std::vector<qLTChar>& chars, std::size_t first,
             std::size_t next, double& s, double& off) {
    LineFit fit;
    for (std::size_t k = first; k + 1 < next; ++k)
        if (isPlainGlyph(chars[k]))
            probeCell(image, chars[k], fit);
    if (fit.n < kMinPoints)
        return false;
    const double n = fit.n;
    const double d = n * fit.syy - fit.sy * fit.sy;
    if (d == 0.0)
        return false;
    s = (n * fit.sxy - fit.sy * fit.sx) / d;
    const double b = (fit.sx * fit.syy - fit.sy * fit.sxy) / d;
    const qLTChar& open = chars[first];
    off = (image.height * s + b) - (open.x + open.width * 0.5);
    if (!(std::fabs(off) < 2147483648.0))
        return false;
    return std::abs(static_cast<int>(off)) < chars[next].width;
}

// A rewritten x: rounded half away from zero in float, kept in 16 bits (a value
// beyond them is held at the nearest end).
int16_t storeX(double v) {
    const float r = std::roundf(static_cast<float>(v));
    if (r >= 32767.0f)
        return INT16_MAX;
    if (r <= -32768.0f)
        return INT16_MIN;
    return static_cast<int16_t>(r);
}

} // namespace

// Input: the page raster and its reading-order cells.
// Output: the mean slope of the accepted text lines, or 0.0 with fewer than
//   kMinLines of them; for a mean slope above 0.001 every cell's x is moved.
//  1. Only x is written, and only in that case.
//  2. A negative mean slope, however large, leaves the cells as they are.
double qLTTiltAdjust(const qLTImage& image, std::vector<qLTChar>& chars) {
    const int H = image.height;
    std::size_t groupStart = 0;
    int lastX = 0;
    double offSum = 0.0;
    double slopeSum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const qLTChar& c = chars[i];
        if (c.kind != kindGlyph)
            continue;
        if (c.x + c.width < lastX) {
            double s = 0.0;
            double off = 0.0;
            if (groupStart + 1 < i && fitLine(image, chars, groupStart, i, s, off)) {
                offSum += off;
                slopeSum += s;
                ++count;
            }
            groupStart = i;
        }
        lastX = c.x;
    }
    if (count < kMinLines)
        return 0.0;
    const double m = slopeSum / count;
    if (!(m > kMinSlope))
        return m;
    const double o = offSum / count;
    for (qLTChar& c : chars)
        c.x = storeX(((c.x + c.width * 0.5 + o) - (H - c.y) * m) + c.width * (-0.5));
    return m;
}

} // namespace qLT
