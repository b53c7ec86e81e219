// qLTPageSetImage.h: the phases of qLTPage::setImage, for the files that build them.
//
//   qLT::layoutTextBand    the text band, the pitch, the line positions (qLTPageSetImage.cpp)
//   qLT::layoutLineTiles   the line tiles, the picture groups, the gap pictures
//                          (qLTPageSetImageLines.cpp)
//   qLT::layoutLineCuts    the grown lines, the cut lists, the pictures found from
//                          the cuts (qLTPageSetImageCuts.cpp)
//   qLT::layoutCells       the cells, the text area, the stream (qLTPageSetImageCells.cpp)
//   qLT::isPeriodicLine    regular text whose row period is the pitch
//                          (qLTPageSetImageLines.cpp)
//   vector_avrage          mean of a run of a vector
//
// setImage runs the four phases in this order on one page, then the tilt
// estimate and the furigana; the line positions and the line-tile list are the
// working data handed from one phase to the next. The single steps of the
// first two phases are declared in qLTPageSetImageSteps.h.
#pragma once

#include <vector>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qLT {

// The text band, the column cuts, the text blocks, the cell gaps, the pitch and
// the line positions. Returns false when setImage must return early (no text
// block, or a pitch below W/64); positions are the line positions, ascending.
bool layoutTextBand(qLTPage& page, int top, int bottom, std::vector<int>& positions);

// The line tiles from the line positions, then the picture groups, the gap
// pictures, (second pass) the lines on pictures dropped and the isolated lines
// cropped; fills pictureTiles.
void layoutLineTiles(qLTPage& page, const std::vector<int>& positions, std::vector<qLTTile>& lines);

// The cut lists: grows and cuts the lines, drops the lines that are not text,
// rebuilds lineRects and adds the margin picture and the pictures between lines.
void layoutLineCuts(qLTPage& page, std::vector<qLTTile>& lines);

// The cells: the cells of the lines, the text area, the lines grown to it and
// cut again, their cells again, and the reading-order stream in chars.
void layoutCells(qLTPage& page, std::vector<qLTTile>& lines);

// A periodic line: a line tile taller than four pitches whose row period
// (calc_wavelength) lies within a fifth of a pitch of the pitch p. The gap
// pictures and the cut-row ink test leave such a line as text.
//  1. The period is computed only for tiles taller than four pitches.
bool isPeriodicLine(const qLTTile& t, double p);

} // namespace qLT

// Sum of v[start] .. v[start+count-1] in ascending order, divided by count.
template <class T> double vector_avrage(const std::vector<T>& v, int start, int count) {
    double s = 0.0;
    for (int i = 0; i < count; ++i)
        s += v[static_cast<std::size_t>(start + i)];
    return s / count;
}
