// qLTPageCollectChar.cpp: the cells of each text line and the text area
// (qLTPage::collectCharas, recogChar and charBounds; qLTPage.h).
//
//   (file-local) isCrowded, mergePairs, LineRows, recutSpans, longLineCells,
//   firstCellRect
//
// A line's cut list is first corrected where it disagrees with the pitch: two
// cells that together are about one pitch tall become one, and two (three)
// cells about two (three) pitches tall are re-cut into equal cells when the old
// cut rows carry more ink than the new ones. The cells are then made from the
// top: the top cell is at least a pitch tall, the bottom cell is a pitch tall
// and ends at the lowest interior cut, and the room left below it may hold one
// more cell (a small mark at the line's foot). The first cell is probed for a
// small mark. Marks come from the box of the ink in a cell: high and right is a
// punctuation mark, high and reaching the left fifth a closing mark, low with an
// inked lower right corner an opening mark. Rows outside the raster count as
// blank.
#include <cmath>

#include "page/qLTPageRows.h"

namespace qLT {

namespace {

// More than half of the gaps between neighbouring lines are narrower than p/8.
bool isCrowded(const std::vector<qLTRect>& rects, double p) {
    int narrow = 0;
    for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
        const int gap = static_cast<int>(rects[i + 1].x - (rects[i].x + rects[i].width));
        if (static_cast<double>(gap) < 0.125 * p)
            ++narrow;
    }
    return narrow > static_cast<int>(rects.size() / 2);
}

// Pair merge: two cells that together lie strictly between lo1 and hi1 rows
// become one; the scan then goes on two entries further.
void mergePairs(std::vector<int>& q, double p) {
    const long lo1 = lroundf(static_cast<float>(std::fmin(p - 2, 0.8 * p)));
    const long hi1 = lroundf(static_cast<float>(std::fmax(p + 2, 1.25 * p)));
    std::size_t k = 0;
    while (k + 2 < q.size()) {
        const int d = q[k + 2] - q[k];
        if (lo1 < d && d < hi1) {
            q.erase(q.begin() + static_cast<std::ptrdiff_t>(k) + 1);
            k += 2;
        } else {
            ++k;
        }
    }
}

// The rows and inner columns of one line, for the row maxima of the re-cuts.
struct LineRows {
    const qLTImage& image;
    float y;
    int left;
    int right;

    LineRows(const qLTImage& im, const qLTRect& r, double p)
        : image(im), y(r.y), left(static_cast<int>(static_cast<double>(r.x) + p / 16)),
          right(static_cast<int>(static_cast<double>(r.x + r.width) - p / 8)) {}

    // Row maximum of the raster row of cut c.
    float at(int c) const {
        return clippedRowMaximum(image, static_cast<int>(static_cast<float>(c) + y), left, right);
    }
};

// Re-cuts of two cells about two pitches tall (at the middle row) and of two
// cells about three pitches tall (into thirds), each only when the old cut rows
// carry more ink than the new ones.
void recutSpans(const LineRows& rows, std::vector<int>& q, double p) {
    const long lo = lroundf(static_cast<float>(std::fmin(p - 1, 0.9 * p)));
    const long hi = lroundf(static_cast<float>(std::fmax(p + 1, 1.1 * p)));
    std::size_t k = 0;
    while (k + 2 < q.size()) {
        const int d = q[k + 2] - q[k];
        if (2 * lo < d && d < 2 * hi) {
            const int a = q[k + 1] - q[k];
            const int b = q[k + 2] - q[k + 1];
            if (lo < a && a < hi && lo < b && b < hi) {
                ++k;
                continue;
            }
            const int m = static_cast<int>(lroundf(static_cast<float>(0.5 * (q[k] + q[k + 2]))));
            if (rows.at(q[k + 1]) > rows.at(m)) {
                q[k + 1] = m;
                k += 2;
            } else {
                ++k;
            }
        } else if (3 * lo < d && d < 3 * hi) {
            const float base = static_cast<float>(q[k]);
            const int t1 = static_cast<int>(base + roundf(static_cast<float>(d / 3.0)));
            const int t2 = static_cast<int>(base + roundf(static_cast<float>(2 * d / 3.0)));
            if (rows.at(q[k + 1]) + rows.at(q[k + 2]) > rows.at(t1) + rows.at(t2)) {
                q[k + 1] = t1;
                q.insert(q.begin() + static_cast<std::ptrdiff_t>(k) + 2, t2);
                k += 3;
            } else {
                ++k;
            }
        } else {
            ++k;
        }
    }
}

// Cells of a line with at least one interior cut, from the top.
// Notes:
//   1. The last cut is set to the line's height; every cell has the line's x
//      and width.
//   2. The top cell is at least D rows tall (unless at most p/8); the bottom
//      cell is D rows tall and ends at the lowest interior cut.
//   3. Below a bottom cell that leaves more than p/16 rows free, an extra cell
//      is made when its tile holds ink taller than p/8.
//   4. The last cell takes punctMark from rightMark and reaches down to the
//      line's bottom.
void longLineCells(const qLTImage& image, const qLTRect& r, std::vector<int>& q, double p,
                   bool rightMark, std::vector<qLTChar>& cells) {
    const int D = static_cast<int>(lroundf(static_cast<float>(p)));
    const int n = static_cast<int>(q.size());
    q[n - 1] = static_cast<int>(static_cast<float>(lroundf(r.y + r.height)) - r.y);
    const int X = static_cast<int>(r.x);
    const int Wc = static_cast<int>(r.width);
    for (int k = n - 2; k >= 1; --k) {
        int hk = q[k + 1] - q[k];
        if (k == n - 2 && (hk < D) && (static_cast<double>(hk) > p / 8))
            hk = D;
        cells.push_back(qLTChar(X, static_cast<int>(static_cast<float>(q[k]) + r.y), Wc, hk));
    }
    qLTChar bottom(X, static_cast<int>(static_cast<float>(q[1]) + r.y - static_cast<float>(D)), Wc,
                   D);
    const int rel = static_cast<int>(static_cast<float>(bottom.y + bottom.height) - r.y);
    if (D / 4 < rel && rel < 5 * D / 8)
        bottom.closeBracket = 1;
    cells.push_back(bottom);

    if (static_cast<double>(bottom.y) > static_cast<double>(r.y) + p / 16) {
        const int16_t h0 =
            static_cast<int16_t>(static_cast<int>(static_cast<float>(bottom.y) - r.y));
        const bool shortRoom = h0 < 5 * D / 8;
        const int he = shortRoom ? D / 2 : D;
        qLTChar extra(X, bottom.y - he, Wc, he);
        extra.closeBracket = shortRoom ? 1 : 0;
        qLTTile t(image, extra.x, extra.y, extra.width, extra.height);
        if (isStrictlyInside(t)) {
            t.crop(0.125);
            if (static_cast<double>(t.height) > p / 8) {
                if (t.y > extra.y + 3 * he / 8)
                    extra.closeBracket = 1;
                cells.push_back(extra);
            }
        }
    }

    qLTChar& last = cells.back();
    last.punctMark = rightMark ? 1 : 0;
    if (static_cast<float>(last.y) > r.y) {
        last.height =
            static_cast<int16_t>(last.height + static_cast<int>(static_cast<float>(last.y) - r.y));
        last.y = static_cast<int16_t>(static_cast<int>(r.y));
    }
}

} // namespace

// Inputs: lineRects, lineCuts, lineRightMark, charPitch and the raster.
// Outputs: lineCells (entry j belongs to lineRects[n-1-j]), lineTops and
// lineBottoms; furigana is emptied.
// Notes:
//   1. lineRects and lineCuts are not changed; the corrections work on copies.
//   2. A crowded page (more than half the gaps narrower than p/8) gets no cells.
//   3. A line may end up with no cells; it keeps its entries.
void qLTPage::collectCharas() {
    furigana.clear();
    lineCells.clear();
    lineTops.clear();
    lineBottoms.clear();
    const double p = charPitch;
    if (isCrowded(lineRects, p))
        return;
    for (std::size_t j = lineRects.size(); j-- > 0;) {
        const qLTRect r = lineRects[j];
        std::vector<int> q = lineCuts[j];
        mergePairs(q, p);
        recutSpans(LineRows(*image, r, p), q, p);
        std::vector<qLTChar> cells;
        if (q.size() <= 2)
            cells.push_back(qLTChar(static_cast<int>(r.x), static_cast<int>(r.y),
                                    static_cast<int>(r.width), static_cast<int>(r.height)));
        else
            longLineCells(*image, r, q, p, lineRightMark[j] != 0, cells);
        const int lineTop = static_cast<int>(r.y + r.height);
        qLTChar& c0 = cells[0];
        qLTTile t = probeTile(*image, c0);
        recogChar(c0, t);
        if (!c0.openBracket) {
            if (c0.y + c0.height > lineTop)
                c0.height = static_cast<int16_t>(lineTop - c0.y);
        } else if (t.height <= 1) {
            cells.erase(cells.begin());
        }
        lineCells.push_back(std::move(cells));
        lineTops.push_back(lineTop);
        lineBottoms.push_back(static_cast<int>(r.y));
    }
}

// Inputs: c, a cell, and t, its probe tile. Outputs: t cropped to the rows of
// the ink (t.height is the cell's ink height, -1 without ink); marks on c.
// Notes:
//   1. Only ink taller than an eighth of the cell and lower than half a pitch
//      marks the cell.
//   2. Marks are only set and uses bits only cleared; earlier marks stay.
void qLTPage::recogChar(qLTChar& c, qLTTile& t) {
    t.crop_vertical(kGlyphInk);
    if (!(t.height > c.height / 8 && static_cast<double>(t.height) < 0.5 * charPitch))
        return;
    if (t.y > c.y + 3 * c.height / 8) {
        t.crop_horizontal(kGlyphInk);
        if (t.x > c.x + c.width / 2) {
            c.punctMark = 1;
            c.usesLower = 0;
        } else if (t.y + t.height > c.y + 3 * c.height / 4 && t.x < c.x + c.width / 5) {
            c.closeBracket = 1;
            c.usesLower = 0;
        }
        return;
    }
    if (!(t.y + t.height < c.y + 5 * c.height / 8 && t.y < c.y + c.height / 4))
        return;
    t.crop_horizontal(kGlyphInk);
    const int R = t.x + t.width;
    const int B = t.y;
    if (!(R > c.x + 4 * c.width / 5))
        return;
    const qLTImage& im = *image;
    if (pixelAt(im, R, B) > kInkedPixel || pixelAt(im, R - 1, B + 1) > kInkedPixel ||
        pixelAt(im, R, B + 1) > kInkedPixel || pixelAt(im, R - 1, B) > kInkedPixel) {
        c.openBracket = 1;
        c.usesUpper = 0;
    }
}

namespace {

// A line's first cell; one with openBracket reaches up to the line's top.
qLTRect firstCellRect(const qLTChar& c, int lineTop) {
    qLTRect r = rectOf(c);
    if (c.openBracket)
        r.height = static_cast<float>(lineTop - c.y);
    return r;
}

} // namespace

// Inputs: lineCells, lineTops, lineBottoms. Output: the text area.
// Notes:
//   1. Lines of one or two cells add all their cells; longer lines add their
//      first cell and their end cell (the second-last when the last is a
//      hanging punctMark cell); an end cell with closeBracket reaches down to
//      the line's bottom.
//   2. With no cell the area is {0, 0, 0, 0}.
qLTRect qLTPage::charBounds() const {
    qLTRect area{0.0f, 0.0f, 0.0f, 0.0f};
    bool any = false;
    for (std::size_t i = 0; i < lineCells.size(); ++i) {
        const std::vector<qLTChar>& cells = lineCells[i];
        if (cells.empty())
            continue;
        joinArea(area, any, firstCellRect(cells[0], lineTops[i]));
        if (cells.size() <= 2) {
            for (std::size_t k = 1; k < cells.size(); ++k)
                joinArea(area, any, rectOf(cells[k]));
            continue;
        }
        const qLTChar& end = cells.back().punctMark ? cells[cells.size() - 2] : cells.back();
        qLTRect r = rectOf(end);
        if (end.closeBracket) {
            const int bottom = lineBottoms[i];
            r.y = static_cast<float>(bottom);
            r.height = static_cast<float>(end.y + end.height - bottom);
        }
        joinArea(area, any, r);
    }
    return area;
}

} // namespace qLT
