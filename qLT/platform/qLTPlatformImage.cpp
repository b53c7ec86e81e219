// qLTPlatformImage.cpp: page image lifetime.
#include "qLTPlatformImage.h"

void qLTDeleteImage(qLTPageImage* image) { delete image; }
