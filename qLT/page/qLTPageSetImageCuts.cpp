// qLTPageSetImageCuts.cpp: the third phase of setImage, the cut lists and the
// picture regions found from them: layoutLineCuts (qLTPageSetImage.h) and
// qLTPage::chopLines (qLTPage.h).
//
//   (file-local) firstDarkOffset, cutRowsInked, dropNonTextLines, addMarginTile,
//   addRegionsBetweenLines, recutFourToThree
//
// Each line tile is grown up and down onto the ink that continues it and then cut
// into cells: the low end is classified first (a right-side or a flat mark gives
// the height of the lowest cell), then the tile is walked upward at the pitch,
// cutting at the most nearly blank row near each step; four cells that together
// are about three pitches tall become three equal ones. A line whose cut rows are
// mostly inked (ink runs across the rows where it was cut) is a picture, unless it
// is a tall line of regular period. Picture regions are then looked for in the
// page's left margin and between neighbouring lines. Rows and columns outside
// the raster count as blank.
#include <algorithm>
#include <cmath>

#include "kit/qLTRecog.h"
#include "page/qLTPageRows.h"
#include "page/qLTPageSetImage.h"

namespace qLT {

namespace {

// Offset from t.x of the first pixel of row r above 0.2 inside the line, or
// t.width when there is none.
int firstDarkOffset(const qLTImage& image, const qLTTile& t, int r) {
    for (int f = 0; f < t.width; ++f)
        if (static_cast<double>(pixelAt(image, t.x + f, r)) > 0.2)
            return f;
    return t.width;
}

// Cut-row ink test of a line tile with its cut list.
// Notes:
//   1. Each cut row's maximum is taken over the line's columns widened by p/8
//      on each side; a row whose first dark pixel inside the line lies in the
//      second quarter of its width is left out of the sum.
//   2. The sum and the mean are single precision; the line is a picture when
//      the mean is above 0.2.
bool cutRowsInked(const qLTImage& image, const qLTTile& t, const std::vector<int>& cuts, double p) {
    const int from = static_cast<int>(t.x - 0.125 * p);
    const int to = static_cast<int>(static_cast<double>(t.x + t.width) + 0.125 * p);
    float sum = 0.0f;
    for (const int c : cuts) {
        const int r = t.y + c;
        const float m = clippedRowMaximum(image, r, from, to);
        if (static_cast<double>(m) > 0.2) {
            const int f = firstDarkOffset(image, t, r);
            if (t.width / 4 < f && f < t.width / 2)
                continue;
        }
        sum += m;
    }
    const float mean = sum / static_cast<float>(cuts.size());
    return static_cast<double>(mean) > 0.2;
}

// The lines that are not text: drops the lines not strictly inside the raster
// and turns the lines with inked cut rows into picture regions; the per-line
// lists keep the surviving lines in order and lineRects is rebuilt from their
// tiles.
void dropNonTextLines(qLTPage& page, std::vector<qLTTile>& lines) {
    const double p = page.charPitch;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const qLTTile t = lines[k];
        if (!isStrictlyInside(t))
            continue;
        const std::vector<int>& cuts = page.lineCuts[k];
        if (cuts.size() > 3 && !isPeriodicLine(t, p) && cutRowsInked(*page.image, t, cuts, p)) {
            page.pictureTiles.push_back(t);
            continue;
        }
        if (kept != k) {
            lines[kept] = t;
            page.lineCuts[kept] = std::move(page.lineCuts[k]);
            page.lineFirstCut[kept] = page.lineFirstCut[k];
            page.lineRightMark[kept] = page.lineRightMark[k];
        }
        ++kept;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
    page.lineCuts.resize(kept);
    page.lineFirstCut.resize(kept);
    page.lineRightMark.resize(kept);
    page.lineRects.clear();
    for (const qLTTile& t : lines)
        page.lineRects.push_back(rectOf(t));
}

// The margin picture: a picture in the left margin, from W/16 to p/8 left of
// the leftmost line, from one pitch above textBottom to one pitch below textTop.
void addMarginTile(qLTPage& page) {
    if (page.lineRects.empty())
        return;
    const qLTImage& image = *page.image;
    const double p = page.charPitch;
    const int x = image.width / 16;
    const int y = static_cast<int>(p + static_cast<double>(page.textBottom));
    const int w = static_cast<int>(static_cast<double>(page.lineRects[0].x) - 0.125 * p) - x;
    const int h = static_cast<int>(page.textTop - p) - y;
    qLTTile t(image, x, y, w, h);
    if (!isStrictlyInside(t))
        return;
    t.crop(kBlockInk);
    if (static_cast<double>(t.height) > p / 3.0 && static_cast<double>(t.width) > p / 3.0)
        page.pictureTiles.push_back(t);
}

// The pictures between lines: per pair of neighbouring lines, the ink of the
// text band between two pitches right of the left line and half a pitch left
// of the right line, with margins of p/8 around it.
void addRegionsBetweenLines(qLTPage& page) {
    const qLTImage& image = *page.image;
    const double p = page.charPitch;
    const std::vector<qLTRect>& rects = page.lineRects;
    for (std::size_t i = 1; i < rects.size(); ++i) {
        const int left = static_cast<int>(rects[i - 1].x + 2 * p);
        const int right = static_cast<int>(rects[i].x - 0.5 * p);
        qLTTile t(image, left, page.textBottom, right - left, page.textTop - page.textBottom);
        t.crop_horizontal2(0.25f);
        if (!isStrictlyInside(t) || static_cast<double>(t.width) <= 0.25 * p)
            continue;
        t.x = static_cast<int>(t.x - 0.125 * p);
        t.width = static_cast<int>(t.width + 0.25 * p);
        if (t.x < 0 || t.x + t.width >= image.width || t.y + t.height >= image.height)
            continue;
        t.crop_vertical_2(0.25f);
        t.y = static_cast<int>(t.y - 0.125 * p);
        t.height = static_cast<int>(t.height + 0.25 * p);
        if (isStrictlyInside(t))
            page.pictureTiles.push_back(t);
    }
}

// Four cells spanning strictly between 2.8 and 3.125 pitches become three equal
// cells; the scan then goes on at the cut after the span's end.
void recutFourToThree(std::vector<int>& q, double p) {
    std::size_t k = 0;
    while (k + 4 < q.size()) {
        const int s = q[k + 4] - q[k];
        if (!(2.8 * p < static_cast<double>(s) && static_cast<double>(s) < 3.125 * p)) {
            ++k;
            continue;
        }
        q.erase(q.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        const float base = static_cast<float>(q[k]);
        q[k + 1] = static_cast<int>(base + static_cast<float>(s) / 3.0f);
        q[k + 2] = static_cast<int>(base + static_cast<float>(2 * s) / 3.0f);
        k += 4;
    }
}

} // namespace

void layoutLineCuts(qLTPage& page, std::vector<qLTTile>& lines) {
    const double p = page.charPitch;
    for (qLTTile& t : lines)
        t.extend_vertical(kTraceInk / p, static_cast<int>(0.125 * p));
    page.chopLines(lines);
    dropNonTextLines(page, lines);
    addMarginTile(page);
    addRegionsBetweenLines(page);
}

// Inputs: the line tiles, the raster and charPitch.
// Outputs: lineCuts (one list per tile, rebuilt), lineFirstCut and lineRightMark
// (sized to the tiles).
// Notes:
//   1. A cut list holds tile-relative rows, ascending, from 0 to the tile's
//      height; a tile not strictly inside the raster gets {0, height}.
//   2. lineRightMark is 1 when the line's low end is a right-side mark.
void qLTPage::chopLines(const std::vector<qLTTile>& lines) {
    const double p = charPitch;
    const float pitch = roundf(static_cast<float>(p));
    lineCuts.clear();
    lineFirstCut.assign(lines.size(), 0.0);
    lineRightMark.assign(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const qLTTile& t = lines[i];
        int next = 0;
        const int r = getCharacterAt(*image, t.x, t.y, static_cast<int>(p), next);
        if (r == markRightSide || r == markFlat) {
            lineRightMark[i] = r == markRightSide ? 1 : 0;
            lineFirstCut[i] = static_cast<double>(next - t.y);
        } else {
            lineFirstCut[i] = static_cast<double>(pitch);
        }
        std::vector<int> q;
        t.chop2(q, static_cast<int>(lineFirstCut[i]), static_cast<double>(pitch));
        recutFourToThree(q, p);
        q.insert(q.begin(), 0);
        q.push_back(t.height);
        std::sort(q.begin(), q.end());
        lineCuts.push_back(std::move(q));
    }
}

} // namespace qLT
