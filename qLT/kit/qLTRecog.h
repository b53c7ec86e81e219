// qLTRecog.h: the lowest-cell check of a text line. The tile cutting operations
// (findGap, chop, chop2, calc_wavelength) are members of qLTTile (qLTImageTile.h)
// and live in qLTRecog.cpp.
//
//   qLT::getCharacterAt   4 right-side mark, 2 flat mark, 0 neither
#pragma once

#include "kit/qLTImageTile.h"

namespace qLT {

int getCharacterAt(const qLTImage& image, int x, int y, int w, int& next);

} // namespace qLT
