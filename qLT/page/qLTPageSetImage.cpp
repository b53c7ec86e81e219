// qLTPageSetImage.cpp: the frame of qLTPage::setImage and its first phase, the
// text band, the pitch and the line positions: layoutTextBand and its single
// steps (listed in qLTPageSetImage.h and qLTPageSetImageSteps.h).
//
//   (file-local) resetLayout, dropLayout, positionsForRatio, smallestStepRatio
//
// Method. The text band lies between the blank gaps that part the page numbers
// and headings from the text (row profile of the middle columns). Across the
// band, the column profile is cut at its blank stretches; each inked stretch is
// a text block. The wider blocks are cut at their blank rows, and the distances
// between those cuts near their upper median give the character pitch p. Each
// block is then searched for p-wide windows of most ink, taking the densest,
// then searching the parts left and right of it again (a queue of ranges),
// which gives the left columns of the text lines. From the steps between them
// comes the line pitch P, by which missing lines are added at the ends of the
// page and inside wide steps, and short/long step pairs are evened out.
//
// The arithmetic follows the data file's consumer exactly: where a value is
// single precision it is a float here and the operation is made in float.
#include "page/qLTPageSetImage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/qLTImageUtil.h"
#include "page/qLTPageRows.h"
#include "page/qLTPageSetImageSteps.h"
#include "page/qLTTilt.h"

namespace qLT {

// setImage: takes the raster over (deleting the one held before) and lays the
// page out phase by phase.
//  1. Returns with no text lines, cells or furigana and tilt 0.0 when there is
//     no text block, no cell gap or a pitch below W/64.
void qLTPage::setImage(std::unique_ptr<qLTImage> img, int top, int bottom) {
    image = std::move(img);
    std::vector<int> positions;
    if (!layoutTextBand(*this, top, bottom, positions))
        return;
    std::vector<qLTTile> lines;
    layoutLineTiles(*this, positions, lines);
    layoutLineCuts(*this, lines);
    layoutCells(*this, lines);
    tilt = chars.empty() ? 0.0 : qLTTiltAdjust(*image, chars);
    collectFurigana();
}

namespace {

// The page reset that follows the column cuts.
void resetLayout(qLTPage& page) {
    page.pictureTiles.clear();
    page.lineRects.clear();
    page.lineCuts.clear();
    page.furigana.clear();
    page.lineCells.clear();
    page.tilt = 0.0;
}

// The early return on a pitch below W/64 (also taken without a cell gap).
void dropLayout(qLTPage& page) {
    page.lineRects.clear();
    page.lineCuts.clear();
    page.furigana.clear();
    page.lineCells.clear();
}

// One ratio band of the added positions: k positions go into a step whose
// ratio to P lies strictly between lo and hi.
struct RatioBand {
    double lo;
    double hi;
    int k;
};
const RatioBand kRatioBands[] = {
    {1.8, 2.2, 1}, {2.7, 3.3, 2}, {3.7, 4.3, 3}, {4.7, 5.3, 4}, {5.7, 6.3, 5},
};

// Number of positions to add in a step of ratio s, 0 outside every band.
int positionsForRatio(double s) {
    for (const RatioBand& b : kRatioBands)
        if (s > b.lo && s < b.hi)
            return b.k;
    return 0;
}

// Smallest of the ratios of the steps pos[i] .. pos[i+n] to P, in float.
float smallestStepRatio(const std::vector<int>& pos, std::size_t i, int n, float P) {
    float r = static_cast<float>(pos[i + 1] - pos[i]) / P;
    for (int j = 1; j < n; ++j)
        r = std::min(r, static_cast<float>(pos[i + j + 1] - pos[i + j]) / P);
    return r;
}

} // namespace

void limitTextBand(const std::vector<double>& rowProfile, int H, int top, int bottom, int& textTop,
                   int& textBottom) {
    textTop = top >= 0 ? top : crop_bottom_number(rowProfile);
    if (textTop >= H)
        textTop = H - 1;
    if (textTop < (7 * H) / 8)
        textTop = (7 * H) / 8;
    textBottom = bottom >= 0 ? bottom : crop_top_number(rowProfile);
    if (textBottom < 0)
        textBottom = 0;
    if (textBottom > H / 8)
        textBottom = H / 8;
}

int textBlocks(const qLTImage& image, const std::vector<int>& cuts, int bottom, int top,
               std::vector<qLTTile>& blocks, std::vector<qLTRect>& rects) {
    int widthSum = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        qLTTile t(image, cuts[i] + 1, bottom, cuts[i + 1] - cuts[i] - 1, top - bottom);
        t.crop(kBlockInk);
        if (t.width <= 3 || t.height <= 3)
            continue;
        blocks.push_back(t);
        rects.push_back(qLTRect{static_cast<float>(t.x - 0.5), static_cast<float>(t.y - 0.5),
                                static_cast<float>(t.width + 1.0),
                                static_cast<float>(t.height + 1.0)});
        widthSum += t.width;
    }
    return widthSum;
}

void cellGaps(const std::vector<qLTTile>& blocks, int widthSum, std::vector<int>& gaps) {
    if (blocks.empty())
        return;
    const int threshold = static_cast<int>(0.75 * widthSum / static_cast<double>(blocks.size()));
    std::vector<int> cuts;
    for (const qLTTile& t : blocks) {
        if (t.width <= threshold)
            continue;
        cuts.clear();
        t.chop(cuts, kGapInk, 8.0);
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            const int g = cuts[k] - cuts[k - 1];
            if (g > 2)
                gaps.push_back(g);
        }
    }
}

double pitchFromCellGaps(std::vector<int>& gaps, double& median) {
    if (gaps.empty())
        return 0.0;
    std::sort(gaps.begin(), gaps.end());
    median = gaps[gaps.size() / 2];
    const double reciprocal = 1.0 / median;
    double sum = 0.0;
    int count = 0;
    for (int g : gaps) {
        const double r = g * reciprocal;
        if (r > 0.75 && r < 1.8) {
            sum += g;
            ++count;
        }
    }
    return std::roundf(static_cast<float>(sum / count));
}

void findLinePositions(const std::vector<double>& columnProfile, const std::vector<qLTRect>& rects,
                       double p, int W, std::vector<int>& positions) {
    std::vector<std::pair<int, int>> queue;
    for (const qLTRect& r : rects) {
        if (!(static_cast<double>(r.width) > 0.25 * p))
            continue;
        const int from = std::max(static_cast<int>(r.x) - 1, 0);
        const int end = std::min(
            static_cast<int>(static_cast<float>(static_cast<int>(r.x)) + r.width + 1.0f), W);
        queue.clear();
        queue.emplace_back(from, end);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int a = queue[head].first;
            const int b = queue[head].second;
            if (static_cast<double>(b - a) < 0.7 * p)
                continue;
            const int q = find_line_pos_x(columnProfile, a, b, static_cast<int>(p));
            positions.push_back(q);
            if (q - a > p)
                queue.emplace_back(a, q);
            if (b - (q + p) > p)
                queue.emplace_back(static_cast<int>(q + p), b);
        }
    }
    std::sort(positions.begin(), positions.end());
}

bool linePitch(const std::vector<int>& positions, double p, float& P) {
    std::vector<float> d;
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        const float e = static_cast<float>((positions[i + 1] - positions[i]) - p);
        if (p > e)
            d.push_back(e);
    }
    if (d.empty())
        return false;
    std::sort(d.begin(), d.end());
    const std::size_t n = d.size();
    P = static_cast<float>(d[n / 2] + p);
    if (n >= 2) {
        float sum = 0.0f;
        for (std::size_t k = n / 4; k < n / 4 + n / 2; ++k)
            sum += d[k];
        const float m = sum / static_cast<float>(n / 2);
        P = static_cast<float>(m + p);
    }
    return true;
}

void addLinePositions(std::vector<int>& positions, float P, int W) {
    if (positions.empty())
        return;
    std::vector<int> all;
    // Below the first position, nearest first; reversed into ascending order.
    for (int v = positions.front(); static_cast<float>(v) > P;) {
        v = static_cast<int>(static_cast<float>(v) - P);
        all.push_back(v);
    }
    std::reverse(all.begin(), all.end());
    all.insert(all.end(), positions.begin(), positions.end());
    while (static_cast<float>(W) > static_cast<float>(all.back()) + P)
        all.push_back(static_cast<int>(static_cast<float>(all.back()) + P));
    // The wide steps: the positions added after pos[i] are skipped over, so the
    // next step looked at is the one that starts at the old pos[i+1].
    positions.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        positions.push_back(all[i]);
        if (i + 1 == all.size())
            break;
        const float s = static_cast<float>(all[i + 1] - all[i]) / P;
        const int k = positionsForRatio(s);
        for (int j = 1; j <= k; ++j)
            positions.push_back(
                static_cast<int>(static_cast<float>(all[i]) + static_cast<float>(j) * P));
    }
}

void evenLinePositions(std::vector<int>& pos, float P) {
    std::sort(pos.begin(), pos.end());
    const float lo = std::roundf(static_cast<float>(std::fmin(P - 1.0f, 0.9 * P)));
    const float hi = std::roundf(static_cast<float>(std::fmax(P + 1.0f, 1.1 * P)));
    const std::size_t n = pos.size();
    std::size_t i = 0;
    while (i + 2 < n) {
        if (i + 3 < n) {
            const int s = pos[i + 3] - pos[i];
            const float fs = static_cast<float>(s);
            if (3.0f * lo < fs && fs < 3.0f * hi && smallestStepRatio(pos, i, 3, P) < 0.92) {
                pos[i + 1] = pos[i] + s / 3;
                pos[i + 2] = pos[i] + (2 * s) / 3;
                i += 4;
                continue;
            }
        }
        const int s = pos[i + 2] - pos[i];
        const float fs = static_cast<float>(s);
        if (2.0f * lo < fs && fs < 2.0f * hi && smallestStepRatio(pos, i, 2, P) < 0.92) {
            pos[i + 1] = pos[i] + s / 2;
            i += 3;
            continue;
        }
        ++i;
    }
    std::sort(pos.begin(), pos.end());
}

void completeLinePositions(std::vector<int>& positions, double p, int W) {
    float P = 0.0f;
    if (!linePitch(positions, p, P))
        return;
    if (P != 0.0f)
        addLinePositions(positions, P, W);
    evenLinePositions(positions, P);
}

// layoutTextBand: the text band, the column cuts, the text blocks, the cell
// gaps, the pitch and the line positions of page.image.
//  1. Returns false for the early returns: no text block, no cell gap (pitch
//     0.0), or a pitch below W/64.
//  2. positions are the line positions, ascending.
bool layoutTextBand(qLTPage& page, int top, int bottom, std::vector<int>& positions) {
    const qLTImage& image = *page.image;
    const int W = image.width;
    const int H = image.height;
    positions.clear();

    scan_vertical(image, page.rowProfile, W / 32, (30 * W) / 32);
    limitTextBand(page.rowProfile, H, top, bottom, page.textTop, page.textBottom);

    scan_horizontal(image, page.columnProfile, page.textBottom, page.textTop);
    chop(page.columnProfile, kPaperInk, page.columnCuts);
    resetLayout(page);

    std::vector<qLTTile> blocks;
    const int widthSum =
        textBlocks(image, page.columnCuts, page.textBottom, page.textTop, blocks, page.lineRects);
    if (blocks.empty()) {
        page.charPitch = 0.0;
        return false;
    }

    std::vector<int> gaps;
    cellGaps(blocks, widthSum, gaps);
    page.charPitch = pitchFromCellGaps(gaps, page.cellGapMedian);
    if (gaps.empty() || static_cast<double>(W / 64) > page.charPitch) {
        dropLayout(page);
        return false;
    }

    findLinePositions(page.columnProfile, page.lineRects, page.charPitch, W, positions);
    completeLinePositions(positions, page.charPitch, W);
    return true;
}

} // namespace qLT
