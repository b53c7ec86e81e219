// qLTLabelSub.h: 8-connected ink components of a raster.
//
//   qLTImageMakeLabels   appends one labelInfo per component to the raster's labels
//   labelSub             flood fill of one component with a fixed stack
#pragma once

#include "kit/qLTImage.h"

void qLTImageMakeLabels(qLT::qLTImage* image);
void labelSub(int* map, int w, int h, int x, int y, int label, int* stack, int size);
