// qLTPageSetImage.h: the phases of qLTPage::setImage, for the files that build them.
//
//   qLT::layoutTextBand    text band, pitch, line positions  (qLTPageSetImage.cpp)
//   qLT::layoutLineTiles   line tiles, first picture regions (qLTPageSetImageLines.cpp)
//   qLT::layoutLineCuts    grown lines, cut lists, pictures  (qLTPageSetImageCuts.cpp)
//   qLT::layoutCells       text area, cells, reading order   (qLTPageSetImageCells.cpp)
//   qLT::isPeriodicLine    regular text whose row period is the pitch (qLTPageSetImageLines.cpp)
//   vector_avrage          mean of a run of a vector
//
// setImage runs them in this order on one page; the line positions and the
// line-tile list are the working data handed from one phase to the next.
#pragma once

#include <vector>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qLT {

// Steps 1 to 9. Returns false when setImage must return early (no text block,
// or a pitch below W/64); positions are the line positions, ascending.
bool layoutTextBand(qLTPage& page, int top, int bottom, std::vector<int>& positions);

// Steps 10 to 15: the line-tile list from the line positions; fills pictureTiles.
void layoutLineTiles(qLTPage& page, const std::vector<int>& positions, std::vector<qLTTile>& lines);

// Steps 16 to 19: grows and cuts the lines, drops lines that are not text,
// rebuilds lineRects and adds the picture regions found from the cuts.
void layoutLineCuts(qLTPage& page, std::vector<qLTTile>& lines);

// Steps 20 and 21: the text area, the lines grown to it and cut again, and the
// reading-order stream in chars.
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
