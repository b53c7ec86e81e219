// pageanalysis.h: a page image analysed as the page worker's first analysis does it.
//
//   analysePage   band rows from a full raster, then setImage on a raster keeping them
#pragma once

#include <memory>

#include "page/qLTPage.h"
#include "platform/qLTPlatformImage.h"

namespace qvttest {

// A new page object analysed from the image: the band rows are measured on a
// raster of the whole page (the middle columns' row profile), and setImage gets a
// raster that keeps only those rows.
std::unique_ptr<qLT::qLTPage> analysePage(const qLTPageImage& image);

} // namespace qvttest
