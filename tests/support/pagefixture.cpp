// pagefixture.cpp: the page fixtures the suites share (see pagefixture.h).
#include "pagefixture.h"

#include <algorithm>
#include <cstring>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesWorker.h"
#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"
#include "platform/qLTPlatformDecode.h"

namespace qvttest {

// Builds the inputs the suites feed to the page code: decoded images, rasters drawn by hand and
// page objects over them. Hand-drawn rasters start in makeRaster, take their ink through fillBox,
// which leaves the table stale, and end with one calc(). The analysis path measures the band rows
// on a raster of the whole page, then gives setImage a second raster cut to those rows. workerPage
// goes through threadFunc instead, with its inputs passed partly in variables that outlive the
// call.
qLTPageImagePtr makePageImage(int width, int height, int channels,
                              const std::vector<uint8_t>& pixels) {
    qLTPageImagePtr image(new qLTPageImage);
    image->width = width;
    image->height = height;
    image->channels = channels;
    // The vector alone sets the size, so it must hold width * height * channels bytes for the
    // three fields to be true.
    image->pixels.reset(new uint8_t[pixels.size()]);
    std::memcpy(image->pixels.get(), pixels.data(), pixels.size());
    return image;
}

qLTPageImagePtr decodeRendered(const pagegen::Page& page, pagegen::Encoding encoding) {
    const std::string file = pagegen::encodePage(page, encoding);
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const bool png =
        encoding == pagegen::Encoding::GreyPng || encoding == pagegen::Encoding::ColourPng;
    return png ? qLTDecodePng(data, file.size()) : qLTDecodeJpeg(data, file.size());
}

std::unique_ptr<qLT::qLTImage> paperRaster(int w, int h) {
    return makeRaster(w, h, [](int, int) { return 0.0f; });
}

std::unique_ptr<qLT::qLTImage> rasterFromArt(const std::vector<std::string>& rows) {
    const int h = static_cast<int>(rows.size());
    // With no rows there is no rows[0] to measure, so the raster is 0 x 0.
    const int w = h == 0 ? 0 : static_cast<int>(rows[0].size());
    return makeRaster(w, h, [&](int x, int y) {
        // Text runs downward and raster rows upward: with three rows, y = 0 reads rows[2].
        switch (rows[static_cast<std::size_t>(h - 1 - y)][static_cast<std::size_t>(x)]) {
        case '#':
            return 1.0f;
        case '+':
            return 0.5f;
        case '-':
            return 0.25f;
        default:
            return 0.0f;
        }
    });
}

void paint(qLT::qLTImage& image, int x, int y, int w, int h, float v) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + w, image.width);
    const int y1 = std::min(y + h, image.height);
    // A box wholly outside gives an empty range and sets nothing.
    if (x0 < x1 && y0 < y1)
        fillBox(image, x0, y0, x1 - x0, y1 - y0, v);
    image.calc();
}

std::unique_ptr<qLT::qLTImage> inkedRaster(int w, int h, const std::vector<InkBox>& boxes) {
    auto img = paperRaster(w, h);
    for (const InkBox& b : boxes)
        fillBox(*img, b.x, b.y, b.w, b.h, b.ink);
    img->calc();
    return img;
}

std::unique_ptr<qLT::qLTImage> textPage(int w, int h, const std::vector<TextLine>& lines) {
    auto img = paperRaster(w, h);
    for (const TextLine& l : lines) {
        for (int k = 0; k < l.cells; ++k) {
            // Later cells lie lower: top 50 and period 12 give 50, 38, 26.
            const int top = l.top - k * l.period;
            // Both end rows count, hence the + 1; top 3 with height 10 is cut to rows 0 .. 3.
            const int bottom = std::max(top - l.cellHeight + 1, 0);
            const int x0 = std::max(l.x, 0);
            const int x1 = std::min(l.x + l.width, w);
            if (top < 0 || top >= h || x0 >= x1)
                continue;
            fillBox(*img, x0, bottom, x1 - x0, top - bottom + 1, l.ink);
        }
    }
    img->calc();
    return img;
}

PaperPage::PaperPage(int w, int h, double pitch) {
    page.image = paperRaster(w, h);
    page.charPitch = pitch;
}

std::unique_ptr<qLT::qLTPage> pageOver(std::unique_ptr<qLT::qLTImage> raster, double pitch) {
    auto page = std::make_unique<qLT::qLTPage>();
    // Bypasses setImage, so no analysis runs on the raster.
    page->image = std::move(raster);
    page->charPitch = pitch;
    return page;
}

BandRows bandRowsOf(const qLTPageImage& image) {
    const std::unique_ptr<qLT::qLTImage> full = qLTImageCreateWithNSImage(&image);
    std::vector<double> rows;
    // Multiplying before dividing loses less to rounding: width 100 gives 6 and 87, where 7 * (100
    // / 8) would give 84.
    qLT::scan_vertical(*full, rows, full->width / 16, (7 * full->width) / 8);
    return BandRows{qLT::crop_bottom_number(rows), qLT::crop_top_number(rows)};
}

std::unique_ptr<qLT::qLTPage> analysePage(const qLTPageImage& image) {
    const BandRows band = bandRowsOf(image);
    auto page = std::make_unique<qLT::qLTPage>();
    page->setImage(qLTImageCreateWithNSImageClearRange(&image, band.hi, band.lo), band.hi, band.lo);
    return page;
}

std::unique_ptr<qLT::qLTPage> workerPage(const std::string& path, int typicalWidth,
                                         int typicalHeight, int middle) {
    typical_width = typicalWidth;
    typical_height = typicalHeight;
    middleHint = middle;
    threadArg slot;
    slot.path = path;
    threadFunc(&slot);
    // Only the middle row is reset; the typical sizes stay set for whatever runs next.
    middleHint = 0;
    // A member is not moved implicitly on return, and a unique_ptr cannot be copied.
    return std::move(slot.page);
}

} // namespace qvttest
