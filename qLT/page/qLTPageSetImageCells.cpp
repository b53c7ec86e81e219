// qLTPageSetImageCells.cpp: the last phase of setImage, the cells and the
// stream: layoutCells (qLTPageSetImage.h).
//
//   (file-local) growLinesToArea   lines grown to the text area
//
// The lines are cut into cells twice: once to find the text area (the box of
// the lines' end cells), to which lines that fall short by less than a third of
// a pitch are grown, and once more on the grown lines; the reading-order stream
// is then made from the second cells.
#include "page/qLTPageSetImage.h"

namespace qLT {

namespace {

// Grows every line tile down and up to the text area when it falls
// short by less than a third of a pitch, and copies the rows into lineRects.
void growLinesToArea(qLTPage& page, std::vector<qLTTile>& lines, const qLTRect& a) {
    const double p = page.charPitch;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        qLTTile& t = lines[i];
        const int d = static_cast<int>(static_cast<float>(t.y) - a.y);
        if (d > 0 && static_cast<double>(d) < p / 3.0) {
            t.y -= d;
            t.height += d;
        }
        const int u = static_cast<int>((a.y + a.height) - static_cast<float>(t.y + t.height));
        if (u > 0 && static_cast<double>(u) < p / 3.0)
            t.height += u;
        page.lineRects[i].y = static_cast<float>(t.y);
        page.lineRects[i].height = static_cast<float>(t.height);
    }
}

} // namespace

void layoutCells(qLTPage& page, std::vector<qLTTile>& lines) {
    page.collectCharas();
    growLinesToArea(page, lines, page.charBounds());
    page.chopLines(lines);
    page.collectCharas();
    page.getCharacters(page.chars, page.charBounds());
}

} // namespace qLT
