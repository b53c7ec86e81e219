// qLTTilt.h: tilt estimate of a page from its cells.
//
//   qLT::qLTTiltAdjust   mean slope dx/dy of the text lines; moves the cells' x
#pragma once

#include <vector>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qLT {

double qLTTiltAdjust(const qLTImage& image, std::vector<qLTChar>& chars);

} // namespace qLT
