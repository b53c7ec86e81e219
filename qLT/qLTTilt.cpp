// qLTTilt.cpp: tilt estimate from the cells of a page.
#include "qLTTilt.h"

namespace qLT {

// Not built yet (tilt issue).
double qLTTiltAdjust(qLTImage&, std::vector<qLTChar>&) { return 0.0; }

} // namespace qLT
