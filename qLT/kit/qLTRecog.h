// qLTRecog.h: the lowest-cell check of a text line. The tile cutting operations
// (findGap, chop, chop2, calc_wavelength) are members of qLTTile (qLTImageTile.h)
// and live in qLTRecog.cpp.
//
//   markNone, markFlat, markRightSide   what the check finds
//   qLT::getCharacterAt                 right-side mark, flat mark or neither
#pragma once

#include "kit/qLTImageTile.h"

namespace qLT {

// What getCharacterAt finds in the lowest cell of a text line.
enum : int { markNone = 0, markFlat = 2, markRightSide = 4 };

int getCharacterAt(const qLTImage& image, int x, int y, int w, int& next);

} // namespace qLT
