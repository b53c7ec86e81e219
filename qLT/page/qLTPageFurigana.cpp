// qLTPageFurigana.cpp: furigana boxes beside the text lines
// (qLTPage::collectFurigana and cleanupFurigana, qLTPage.h; their single steps,
// qLTPageFurigana.h).
//
//   (file-local) growRun, growSideways, onTextLine, inPictureColumns
//
// Method: furigana sit just right of a vertical text line. For each cell the
// first light column right of it seeds a narrow tile, which is cropped onto its
// ink, grown up and down along the ruby run, grown sideways by one of two
// extends depending on how wide the first one gets, and widened toward a reach
// of 0.45 pitch right of the cell. The candidates, padded by p/8 above and
// below, are merged in the order of the cells; groups narrower than 2p/3 get
// their right edge fitted to the ink and become boxes. All distances are
// fractions of the pitch p, which is a whole number on every page with cells.
#include <cmath>
#include <vector>

#include "page/qLTPageFurigana.h"
#include "page/qLTPageRows.h"

namespace qLT {
namespace {

// Ink thresholds of the search.
constexpr float kSeedBlank = 0.125f;    // a seed column's peak must stay below this
constexpr double kRunInk = 0.03125;     // vertical growth: row sum times tile width
constexpr float kSideInk = 0.75f;       // sideways growth
constexpr float kRefineLeft = 1.1f;     // above every density: the left edge stays
constexpr float kRefineRight = 0.0125f; // refinement of the right edge

// growRun: vertical growth along the ruby run, threshold 0.03125 per column of
// the tile as it stands (a tile of width 0 gets an infinite threshold).
bool growRun(qLTTile& t, double p) {
    t.extend_vertical(kRunInk / t.width, static_cast<int>(2 * p));
    return isStrictlyInside(t);
}

// growSideways
//   in:  the grown seed tile T, the pitch
//   out: T replaced by the wider of the two sideways extends that fits; false
//        when a tile the step needs leaves the raster
//   1. U, widened by p/8 and grown by column sums, is taken when at most 5p/8
//      wide; otherwise V, grown by column maxima from T itself, when below 3p/2.
bool growSideways(qLTTile& t, double p) {
    const int reach = static_cast<int>(p / 2);
    qLTTile u = t;
    u.width = static_cast<int>(t.width + p / 8);
    if (!isStrictlyInside(u))
        return false;
    u.extend_horizontal_2(kSideInk, kSideInk, reach);
    if (!isStrictlyInside(u))
        return false;
    if (static_cast<double>(u.width) <= 5 * p / 8) {
        t = u;
        return true;
    }
    qLTTile v = t;
    v.extend_horizontal(kSideInk, kSideInk, reach);
    if (!isStrictlyInside(v))
        return false;
    if (static_cast<double>(v.width) < 3 * p / 2)
        t = v;
    return true;
}

// onTextLine: the first end-cell rectangle the box meets overlaps more than
// half of the box's width.
bool onTextLine(const qLTRect& f, const std::vector<qLTRect>& lineEnds) {
    for (const qLTRect& r : lineEnds) {
        if (!meets(f, r))
            continue;
        const float overlap = std::fmin(f.x + f.width, r.x + r.width) - std::fmax(f.x, r.x);
        return overlap > f.width * 0.5f;
    }
    return false;
}

// The end-cell rectangle of a line without cells: it meets no box.
constexpr qLTRect kNoLineEnd = {-1000.0f, -1000.0f, 0.0f, 0.0f};

// inPictureColumns: a picture region meets the strip of the box's columns over
// rows 0 .. kStripTopRow (touching counts).
bool inPictureColumns(const qLTRect& f, const std::vector<qLTTile>& pictures) {
    const qLTRect strip = {f.x, 0.0f, f.width, static_cast<float>(kStripTopRow)};
    for (const qLTTile& t : pictures)
        if (meets(strip, rectOf(t)))
            return true;
    return false;
}

} // namespace

// furiganaSeedColumn
//   in:  a probed cell, the pitch
//   out: the first column right of the cell whose peak over rows y+1 .. y+h-3
//        is below 0.125, or the search end E = x + roundf(width + p/4);
//        kNoSeedColumn when the scan would read a column outside the raster
int furiganaSeedColumn(const qLTImage& img, const qLTChar& cell, double p) {
    const int end = cell.x + static_cast<int>(std::roundf(static_cast<float>(cell.width + p / 4)));
    const int y0 = cell.y + 1;
    const int y1 = cell.y + cell.height - 3;
    for (int c = cell.x + cell.width; c < end; ++c) {
        if (c < 0 || c >= img.width)
            return kNoSeedColumn;
        if (columnMaximum(img, c, y0, y1 + 1) < kSeedBlank)
            return c;
    }
    return end;
}

// furiganaCandidate
//   in:  a probed cell (glyph or blank, x != 0, y > 0, y + height <= H), the
//        pitch and the reach r45
//   out: true and the candidate, or false when the cell gives none
bool furiganaCandidate(const qLTImage& img, const qLTChar& cell, double p, int r45, qLTRect& out) {
    const int seed = furiganaSeedColumn(img, cell, p);
    if (seed < 0)
        return false;
    qLTTile t(img, seed, cell.y, static_cast<int>(p / 4), cell.height);
    if (!isStrictlyInside(t))
        return false;
    qLTTile probe = t;
    probe.crop_vertical(kGlyphInk);
    if (probe.height <= 0)
        return false;
    t.crop(kGlyphInk);
    if (!isStrictlyInside(t))
        return false;
    if (!growRun(t, p) || !growSideways(t, p) || !growRun(t, p))
        return false;

    // Widening toward the reach right of the cell.
    const float reach = static_cast<float>(cell.x + cell.width + r45);
    if (static_cast<float>(t.x + t.width) < reach) {
        t.width = static_cast<int>(t.width + p / 4);
        if (static_cast<float>(t.x + t.width) > reach)
            t.width = static_cast<int>(reach) - t.x;
        if (t.x + t.width >= img.width)
            return false;
    }
    out = {static_cast<float>(t.x), static_cast<float>(t.y - p / 8), static_cast<float>(t.width),
           static_cast<float>(t.height + p / 4)};
    return true;
}

// furiganaBox
//   in:  a merged group G, the raster, the pitch
//   out: true and the stored box, or false when G is 2p/3 wide or more or its
//        truncated tile is not strictly inside the raster
//   1. The refinement moves only the right edge onto the ink, then adjusts the
//      left edge by a column; a refined box of 2p/3 or more keeps G instead.
bool furiganaBox(const qLTImage& img, const qLTRect& g, double p, qLTFurigana& out) {
    const double limit = (p + p) / 3;
    if (static_cast<double>(g.width) >= limit)
        return false;
    qLTTile f(img, static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.width),
              static_cast<int>(g.height));
    if (!isStrictlyInside(f))
        return false;
    f.extend_horizontal(kRefineLeft, kRefineRight, static_cast<int>(p / 4));
    f.adjust_furigana_left();
    if (static_cast<double>(f.width) < limit)
        out = {static_cast<int16_t>(f.x), static_cast<int16_t>(f.y), static_cast<int16_t>(f.width),
               static_cast<int16_t>(f.height), kNoLink};
    else
        out = {static_cast<int16_t>(g.x), static_cast<int16_t>(g.y), static_cast<int16_t>(g.width),
               static_cast<int16_t>(g.height), kNoLink};
    return true;
}

// mergeFuriganaCandidates
//   in:  the candidates in the order they were made
//   out: one rectangle per group, in the order of the groups' first candidates
//   1. A candidate compared with a group before the group grew is not compared
//      again, so it may start a group of its own.
std::vector<qLTRect> mergeFuriganaCandidates(const std::vector<qLTRect>& candidates) {
    std::vector<qLTRect> groups;
    std::vector<char> absorbed(candidates.size(), 0);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (absorbed[i])
            continue;
        qLTRect g = candidates[i];
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            if (absorbed[j] || !meets(g, candidates[j]))
                continue;
            absorbed[j] = 1;
            g = unite(g, candidates[j]);
        }
        groups.push_back(g);
    }
    return groups;
}

// qLTPage::collectFurigana
//   in:  chars (x as the tilt estimate left them), charPitch, image
//   out: furigana replaced by the boxes found, in the order of their groups'
//        first candidates, each with link kNoLink
//   1. Every box lies in the raster: x, y >= 0, x + width <= W, y + height < H.
//   2. Only glyph and blank cells with x != 0, y > 0 and y + height <= H are
//      probed; each gives at most one candidate.
void qLTPage::collectFurigana() {
    furigana.clear();
    if (chars.empty())
        return;
    const qLTImage& img = *image;
    const double p = charPitch;
    const int r45 = static_cast<int>(std::lroundf(static_cast<float>(p * 0.5 * 0.9)));

    std::vector<qLTRect> candidates;
    candidates.reserve(chars.size());
    for (const qLTChar& c : chars) {
        if (c.kind != kindGlyph && c.kind != kindSpace)
            continue;
        if (c.x == 0 || c.y <= 0 ||
            static_cast<float>(c.y + c.height) > static_cast<float>(img.height))
            continue;
        qLTRect r;
        if (furiganaCandidate(img, c, p, r45, r))
            candidates.push_back(r);
    }

    for (const qLTRect& g : mergeFuriganaCandidates(candidates)) {
        qLTFurigana box;
        if (furiganaBox(img, g, p, box))
            furigana.push_back(box);
    }
}

// qLTPage::cleanupFurigana
//   in:  furigana, lineCells, pictureTiles, image
//   out: furigana without the boxes that lie on a text line, leave the raster
//        or share a column with a picture region; the rest keep order and values
//   1. A box is judged only by the first line, in lineCells order (rightmost
//      first), whose end-cell rectangle it meets: it is dropped when their
//      horizontal overlap exceeds half its width.
//   2. The bounds test keeps a box that touches the right or top edge.
void qLTPage::cleanupFurigana() {
    std::vector<qLTRect> lineEnds;
    lineEnds.reserve(lineCells.size());
    for (const std::vector<qLTChar>& line : lineCells) {
        if (line.empty())
            lineEnds.push_back(kNoLineEnd);
        else
            lineEnds.push_back(unite(rectOf(line.front()), rectOf(line.back())));
    }
    const int W = image->width;
    const int H = image->height;
    std::vector<qLTFurigana> kept;
    kept.reserve(furigana.size());
    for (const qLTFurigana& f : furigana) {
        if (onTextLine(rectOf(f), lineEnds))
            continue;
        if (f.x < 0 || f.y < 0 || f.x + f.width > W || f.y + f.height > H)
            continue;
        if (inPictureColumns(rectOf(f), pictureTiles))
            continue;
        kept.push_back(f);
    }
    furigana.swap(kept);
}

} // namespace qLT
