// qLTPageSetImage.cpp: the frame of qLTPage::setImage, and its first phase.
//
//   qLTPage::setImage      raster hand-over, then the phases in order
//   qLT::layoutTextBand    steps 1 to 9: text band, pitch, line positions
#include "qLTPageSetImage.h"

#include "qLTTilt.h"

namespace qLT {

void qLTPage::setImage(qLTImage* img, int top, int bottom) {
    delete image;
    image = img;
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

// Not built yet (page analysis I): no text block.
bool layoutTextBand(qLTPage&, int, int, std::vector<int>&) { return false; }

} // namespace qLT
