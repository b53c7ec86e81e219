// qLTPageSetImageLines.cpp: the second phase of setImage, the line tiles and
// the first picture regions: layoutLineTiles, its single steps and
// isPeriodicLine (listed in qLTPageSetImage.h and qLTPageSetImageSteps.h).
//
//   (file-local) insideRows, columnSum, profileMean, shiftOntoLine, isTall,
//   trimEnd, refineLineTile, leavesRows, growSideStrips, isPeriodic, appendPair
//
// Method. Each line position becomes a pitch-wide tile over the text band,
// cropped to its inked rows, moved up to four columns sideways to where its two
// edge columns hold the least ink, freed of stray ink at the ends of very tall
// lines, given a margin of p/8 above and below, cropped to its ink and centred
// p wide. Picture regions are then read off the line tiles: a line wider than
// 1.3 p is grown sideways strip by strip while ink reaches the outer column of
// the last strip (a picture group, kept only when it stays a quarter pitch away
// from both neighbouring lines); and neighbouring lines with much ink between
// them, or less than p/5 apart, give grown copies of both, unless one of them is
// a periodic line (regular text whose row period is the pitch).
//
// Columns outside the raster count as blank: the sideways shift and the gap
// means may reach past the raster's left or right edge near the page side.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "page/qLTPageRows.h"
#include "page/qLTPageSetImage.h"
#include "page/qLTPageSetImageSteps.h"

namespace qLT {

namespace {

// Column-maximum thresholds no ink density reaches, so that an extend holds
// that side: the right side of a strip grown leftward, the left side of one
// grown rightward.
constexpr float kRightSideHeld = 99999.0f;
constexpr float kLeftSideHeld = 9999.0f;
// Right of every raster column: where a picture group's smallest x starts.
constexpr int kRightOfEveryColumn = 99999;
// A line's periodic-line answer before it is asked.
constexpr signed char kNotAsked = -1;

// The rows of t lie above row 0 and below the raster's top row.
bool insideRows(const qLTTile& t) {
    return t.y > 0 && t.y + t.height < t.image->height;
}

// Ink of raster column c over rows y0+1 .. y1; 0 for a column outside the raster.
double columnSum(const qLTImage& image, int c, int y0, int y1) {
    if (c < 0 || c >= image.width)
        return 0.0;
    return image.sumInRect(c - 1, c, y0, y1);
}

// Mean of profile[start .. start+count-1]; samples outside the profile count as
// 0. A count of 0 gives NaN, a negative count -0.0 (no sample read).
double profileMean(const std::vector<double>& profile, int start, int count) {
    const int n = static_cast<int>(profile.size());
    if (count <= 0 || (start >= 0 && start + count <= n))
        return vector_avrage(profile, start, count);
    double s = 0.0;
    for (int i = std::max(start, 0); i < start + count && i < n; ++i)
        s += profile[static_cast<std::size_t>(i)];
    return s / count;
}

// The edge-column shift of a line tile: the offset -4 .. 4 whose pair of edge
// columns holds the least ink, the unshifted edges scoring first.
void shiftOntoLine(qLTTile& t, double p) {
    const qLTImage& image = *t.image;
    const int y0 = t.y;
    const int y1 = t.y + t.height;
    const int X = t.x;
    const double R = X + p;
    double best = columnSum(image, X, y0, y1) + columnSum(image, static_cast<int>(R), y0, y1);
    int offset = 0;
    for (int d = -4; d <= 4; ++d) {
        const double score =
            columnSum(image, X + d, y0, y1) + columnSum(image, static_cast<int>(R + d) + 1, y0, y1);
        if (score < best) {
            best = score;
            offset = d;
        }
    }
    t.x = X + offset;
}

// A tile taller than three pitches or than a sixth of the raster.
bool isTall(const qLTTile& t, double p) {
    return static_cast<double>(t.height) > 3.0 * p || t.height > t.image->height / 6;
}

// One end trim of a tall line tile: the copy U with `below` rows taken off the
// bottom and `above` off the top (widened by p/8 a side in a second pass),
// cropped at 0.125; t takes U's rows when that removes more than a pitch.
void trimEnd(qLTTile& t, double p, bool widen, double below, double above) {
    qLTTile u = t;
    if (widen) {
        u.x = static_cast<int>(u.x - 0.125 * p);
        u.width = static_cast<int>(u.width + 0.25 * p);
    }
    u.y = static_cast<int>(u.y + below);
    u.height = static_cast<int>(u.height - (below + above));
    u.crop_vertical_2(0.125f);
    if (static_cast<double>(t.height) - p > static_cast<double>(u.height)) {
        t.y = u.y;
        t.height = u.height;
    }
}

// The refinement of a line tile: the edge-column shift, the end trims of a
// tall line, the crop onto its inked rows, the margin of p/8 above and below
// and the crop onto its ink; cut short wherever the tile reaches row 0 or the
// raster's top row.
void refineLineTile(qLTTile& t, double p, bool shift, bool secondPass) {
    if (!insideRows(t))
        return;
    if (shift)
        shiftOntoLine(t, p);
    if (isTall(t, p)) {
        trimEnd(t, p, secondPass, 0.0, 0.125 * p);
        if (!insideRows(t))
            return;
    }
    if (isTall(t, p)) {
        trimEnd(t, p, secondPass, 0.25 * p, 0.0);
        if (!insideRows(t))
            return;
    }
    t.crop_vertical_2(0.4f);
    if (!(t.height > 1) || !insideRows(t))
        return;
    t.extend_vertical_2(0.125f, 2);
    t.y = static_cast<int>(t.y - 0.125 * p);
    t.height = static_cast<int>(t.height + 0.25 * p);
    if (!insideRows(t))
        return;
    t.crop(kGlyphInk);
}

// The tile of a line reaches past the raster's bottom or top row.
bool leavesRows(const qLTTile& t, int H) {
    return t.y < 0 || t.y + t.height >= H;
}

// The side strips of a picture group in one direction (dir -1 leftward, +1
// rightward), appended to group from the inside out.
void growSideStrips(const qLTTile& m, int dir, double p, std::vector<qLTTile>& group) {
    const int W = m.image->width;
    const int H = m.image->height;
    const int s = static_cast<int>(0.25 * p);
    qLTTile strip = m;
    for (;;) {
        strip.x = dir < 0 ? strip.x - s - 1 : strip.x + strip.width + 1;
        strip.width = s;
        if (strip.x < 0 || strip.x + strip.width >= W)
            return;
        strip.y = static_cast<int>(strip.y - p);
        strip.height = static_cast<int>(strip.height + 2 * p);
        strip.fit();
        strip.extend_vertical(kGapInk / p, 999);
        if (leavesRows(strip, H))
            return;
        strip.crop_vertical(0.0125);
        if (0.125 * p >= static_cast<double>(strip.height))
            return;
        group.push_back(strip);
        qLTTile outer = strip;
        if (dir < 0)
            outer.extend_horizontal(0.125f, kRightSideHeld, s);
        else
            outer.extend_horizontal(kLeftSideHeld, 0.125f, s);
        if (!(outer.width > strip.width))
            return;
    }
}

// isPeriodicLine of lines[k], the answers kept per line (kNotAsked before the
// first question), since the period is dear.
bool isPeriodic(const std::vector<qLTTile>& lines, std::size_t k, double p,
                std::vector<signed char>& known) {
    if (known[k] == kNotAsked)
        known[k] = isPeriodicLine(lines[k], p);
    return known[k] != 0;
}

// The grown copies of a pair, appended to the picture regions.
void appendPair(qLTPage& page, const qLTTile& a, const qLTTile& b) {
    const int n = static_cast<int>(page.charPitch);
    qLTTile ga = a;
    ga.extend_horizontal(0.125f, 0.125f, n);
    qLTTile gb = b;
    gb.extend_horizontal(0.125f, 0.125f, n);
    page.pictureTiles.push_back(ga);
    page.pictureTiles.push_back(gb);
}

} // namespace

bool isPeriodicLine(const qLTTile& t, double p) {
    return static_cast<double>(t.height) > 4.0 * p && std::fabs(t.calc_wavelength() - p) < 0.2 * p;
}

// makeLineTile: the line tile of the line position pos.
//  1. No tile when pos <= 0, when pos + p reaches W, or when the tile ends
//     empty; the tile may then still have been shifted or cropped.
//  2. With textBottom 0 the tile spans rows 0 .. textTop, p wide at pos.
bool makeLineTile(const qLTPage& page, int pos, bool shift, qLTTile& tile) {
    const qLTImage& image = *page.image;
    const double p = page.charPitch;
    if (pos <= 0 || image.width <= pos + p)
        return false;
    qLTTile t(image, pos, page.textBottom, static_cast<int>(p), page.textTop - page.textBottom);
    if (insideRows(t))
        t.crop_vertical(t.width * kTraceInk);
    if (t.width <= 3 || t.height <= 3)
        return false;
    refineLineTile(t, p, shift, page.secondPass);
    if (p > static_cast<double>(t.width)) {
        t.x = static_cast<int>(static_cast<double>(t.x + t.width / 2) - 0.5 * p);
        t.width = static_cast<int>(p);
    }
    tile = t;
    return t.height > 0 && t.width > 0;
}

void addPictureGroups(qLTPage& page, const std::vector<qLTTile>& lines) {
    const int H = page.image->height;
    const double p = page.charPitch;
    std::vector<qLTTile> group;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        qLTTile m = lines[i];
        if (leavesRows(m, H))
            continue;
        const float t = static_cast<float>(m.height * 0.0625);
        m.extend_horizontal_2(t, t, static_cast<int>(p));
        if (leavesRows(m, H) || !(static_cast<double>(m.width) > 1.3 * p))
            continue;
        group.clear();
        group.push_back(m);
        growSideStrips(m, -1, p, group);
        growSideStrips(m, +1, p, group);
        int minX = kRightOfEveryColumn;
        int maxX = 0;
        for (const qLTTile& g : group) {
            minX = std::min(minX, g.x);
            maxX = std::max(maxX, g.x + g.width);
        }
        const bool clearLeft =
            i == 0 || static_cast<double>(lines[i - 1].x + lines[i - 1].width) <= minX - 0.25 * p;
        const bool clearRight =
            i + 1 == lines.size() || maxX + 0.25 * p <= static_cast<double>(lines[i + 1].x);
        if (clearLeft && clearRight)
            page.pictureTiles.insert(page.pictureTiles.end(), group.begin(), group.end());
    }
}

void addGapPictures(qLTPage& page, const std::vector<qLTTile>& lines) {
    const double p = page.charPitch;
    const std::vector<double>& profile = page.columnProfile;
    std::vector<signed char> periodic(lines.size(), kNotAsked);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const qLTTile& l = lines[i];
        const qLTTile& r = lines[i + 1];
        const double a = profileMean(profile, l.x, l.width);
        const double g = profileMean(profile, l.x + l.width, r.x - l.x - l.width);
        const double b = profileMean(profile, r.x, r.width);
        const bool inked = a > 0.01 && b > 0.01 && g > (a + b) * 0.5 * 0.75;
        if (inked && !isPeriodic(lines, i, p, periodic) && !isPeriodic(lines, i + 1, p, periodic))
            appendPair(page, l, r);
    }
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const qLTTile& l = lines[i];
        const qLTTile& r = lines[i + 1];
        const int gap = r.x - (l.x + l.width);
        if (p / 5.0 > gap && !isPeriodic(lines, i, p, periodic) &&
            !isPeriodic(lines, i + 1, p, periodic))
            appendPair(page, l, r);
    }
}

void dropLinesOnPictures(const qLTPage& page, std::vector<qLTTile>& lines) {
    std::size_t kept = 0;
    for (const qLTTile& l : lines) {
        bool onPicture = false;
        for (const qLTTile& q : page.pictureTiles)
            if (meets(l, q)) {
                onPicture = true;
                break;
            }
        if (!onPicture)
            lines[kept++] = l;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
}

// cropIsolatedLines: the isolated lines.
//  1. Distances are taken between left edges, with the x of a neighbour already
//     cropped here (also of one that is dropped).
//  2. Nothing happens with fewer than two lines.
void cropIsolatedLines(std::vector<qLTTile>& lines, double p) {
    const std::size_t n = lines.size();
    if (n < 2)
        return;
    std::vector<char> drop(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        int d;
        if (k == 0)
            d = std::abs(lines[1].x - lines[0].x);
        else if (k + 1 == n)
            d = std::abs(lines[k - 1].x - lines[k].x);
        else
            d = std::min(std::abs(lines[k - 1].x - lines[k].x),
                         std::abs(lines[k + 1].x - lines[k].x));
        if (!(static_cast<double>(d) > 2 * p))
            continue;
        qLTTile& t = lines[k];
        t.crop(0.125);
        drop[k] = p / 3.0 > static_cast<double>(t.height) && p / 3.0 > static_cast<double>(t.width);
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (!drop[k])
            lines[kept++] = lines[k];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
}

// layoutLineTiles: the line tiles, the picture groups, the gap pictures, the
// lines on pictures (second pass) and the isolated lines. lines is rebuilt from
// the line positions in their order (ascending x); pictureTiles is emptied and
// refilled.
void layoutLineTiles(qLTPage& page, const std::vector<int>& positions,
                     std::vector<qLTTile>& lines) {
    lines.clear();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        qLTTile t(*page.image, 0, 0, 0, 0);
        if (makeLineTile(page, positions[i], i > 0, t))
            lines.push_back(t);
    }
    page.pictureTiles.clear();
    addPictureGroups(page, lines);
    addGapPictures(page, lines);
    if (page.secondPass)
        dropLinesOnPictures(page, lines);
    cropIsolatedLines(lines, page.charPitch);
}

} // namespace qLT
