// pageanalysis.cpp: the worker's first analysis of a page image, for tests.
#include "pageanalysis.h"

#include <vector>

#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"

namespace qvttest {

std::unique_ptr<qLT::qLTPage> analysePage(const qLTPageImage& image) {
    std::unique_ptr<qLT::qLTImage> full(qLTImageCreateWithNSImage(&image));
    std::vector<double> rows;
    qLT::scan_vertical(*full, rows, full->width / 16, (7 * full->width) / 8);
    const int hi = qLT::crop_bottom_number(rows);
    const int lo = qLT::crop_top_number(rows);
    auto page = std::make_unique<qLT::qLTPage>();
    page->setImage(qLTImageCreateWithNSImageClearRange(&image, hi, lo), hi, lo);
    return page;
}

} // namespace qvttest
