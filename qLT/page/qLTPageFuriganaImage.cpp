// qLTPageFuriganaImage.cpp: the illustration-page test (qLTPage::mayImage,
// qLTPage.h).
//
//   (file-local) mergedPictureArea        area of the picture regions merged in
//                                         one marked pass
//   (file-local) wideComponentUnderCell   column mask of wide components against
//                                         cell edges
//
// Method: the page counts its glyphs and tall blanks and tries, in order, dark
// margins, a large pitch, many tall blanks, many furigana, many picture regions
// and a large merged picture area. Only when the merged area lies above 1/64 of
// the page does it label the raster's ink components; each component wider
// than W/16 marks its columns, and a cell whose left or right edge falls on a
// marked column makes the page an illustration.
#include <vector>

#include "kit/qLTLabelSub.h"
#include "page/qLTPageRows.h"

namespace qLT {
namespace {

// mergedPictureArea
//   in:  the page's picture regions in list order
//   out: sum of the areas of the unions grown from each unmarked region
//   1. A union takes each later region it meets as it stands at that moment
//      (touching counts); a region it only meets after growing is not taken.
//   2. A marked region starts no union but still joins later ones, so its area
//      can count twice.
double mergedPictureArea(const std::vector<qLTTile>& tiles) {
    std::vector<char> marked(tiles.size(), 0);
    double area = 0.0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (marked[i])
            continue;
        qLTRect r = rectOf(tiles[i]);
        for (std::size_t j = i + 1; j < tiles.size(); ++j) {
            const qLTRect t = rectOf(tiles[j]);
            if (!meets(r, t))
                continue;
            r = unite(r, t);
            marked[j] = 1;
        }
        area += static_cast<double>(r.width * r.height);
    }
    return area;
}

// wideComponentUnderCell
//   in:  the page's raster (labelled here) and cells
//   out: true when a cell's x or x + width lies on a column of a wide component
//   1. Labels the raster: its component boxes are appended to image->labels.
//   2. A component wider than W/16 marks columns minX .. maxX - 1. The mask has
//      one byte per column 0 .. W; a cell edge outside it counts as unmarked.
bool wideComponentUnderCell(qLTImage& img, const std::vector<qLTChar>& chars) {
    const int w = img.width;
    std::vector<char> mask(static_cast<std::size_t>(w) + 1, 0);
    qLTImageMakeLabels(&img);
    for (const labelInfo& b : img.labels) {
        if (b.maxX - b.minX <= w / 16)
            continue;
        for (int c = b.minX; c < b.maxX; ++c)
            mask[static_cast<std::size_t>(c)] = 1;
    }
    const auto marked = [&](int c) {
        return c >= 0 && c <= w && mask[static_cast<std::size_t>(c)];
    };
    for (const qLTChar& c : chars)
        if (marked(c.x) || marked(c.x + c.width))
            return true;
    return false;
}

} // namespace

// qLTPage::mayImage
//   in:  an analysed page (setImage has run; image is set)
//   out: true when the page is to be stored as an illustration page
//   1. Changes nothing on the page, but the label test, reached only when the
//      merged picture area lies above W x H / 64, labels the raster; call it at
//      most once per page object.
//   2. A margin ratio that is not a number passes the margin test.
bool qLTPage::mayImage() {
    const qLTImage& img = *image;
    const int w = img.width;
    const int h = img.height;
    const double p = charPitch;
    int glyphs = 0;
    int tallBlanks = 0;
    const int tall = static_cast<int>(3.0 * p * 0.25);
    for (const qLTChar& c : chars) {
        if (c.kind == kindGlyph)
            ++glyphs;
        else if (c.kind == kindSpace && c.y != 0 && c.height > tall)
            ++tallBlanks;
    }

    if (0.9 > img.marginWhiteRatio)
        return true;
    if (p > static_cast<double>(w / 16))
        return true;
    if (tallBlanks > 10 && tallBlanks > (2 * glyphs) / 3)
        return true;
    if (furigana.size() > static_cast<std::size_t>(2 * glyphs + 10))
        return true;
    if (pictureTiles.size() > static_cast<std::size_t>(glyphs + 10))
        return true;
    const double area = mergedPictureArea(pictureTiles);
    const double wd = static_cast<double>(w);
    const double hd = static_cast<double>(h);
    if (area > 0.25 * wd * hd)
        return true;
    return area > wd * hd * 0.015625 && wideComponentUnderCell(*image, chars);
}

} // namespace qLT
