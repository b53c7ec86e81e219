// qLTImageCreate.cpp: the page raster made from a decoded page image.
//
//   qLTImageCreateWithNSImageClearRange   raster keeping rows bottom .. top
//   qLTImageCreateWithNSImage             raster keeping every row
//   (file-local) frameOf, centralHistogram, countBright, paperThreshold,
//   inkTable, convertRows
//
// Method: the grey value g of a pixel is the red byte of the page rendered over
// opaque white (qLTRenderRed); raster row y is memory row H - 1 - y. A
// histogram of the central region (the page less a margin of W/50 columns and
// H/50 rows, and less the rows outside bottom .. top) gives its brightest and
// darkest grey; the samples just above and below the central rows, counted for
// their brightness, give marginWhiteRatio. Every sample outside the central
// region is then taken as the central maximum (the margins are painted with
// the page's white: here by reading max there instead of writing it into the
// rendering, which leaves an opaque grey image's pixels shared and untouched).
// The paper threshold comes from a walk down the histogram, and grey maps to
// ink d = 1 - (g - base) * k, with or without a contrast stretch. Since d
// depends only on g, the 256 values of d are made once; one pass then fills
// pixels and table, the running row sum adding the double d of each sample
// (not the stored float) from left to right.
#include "qLTImageCreate.h"

#include <algorithm>
#include <cstring>

namespace {

using qLT::qLTImage;

// Rows and columns of one creation (row numbers are raster rows, 0 at the bottom).
struct Frame {
    int width;
    int height;
    int mx;        // side margin: columns 0 .. mx-1 and W-mx .. W-1
    int my;        // top and bottom margin height
    int rowStart;  // central region: rows rowStart .. rowEnd-1
    int rowEnd;    //   and columns mx .. W-mx-1
    int lowerBand; // lower cut-off band: rows lowerBand .. rowStart-1
    int upperBand; // upper cut-off band: rows rowEnd .. upperBand-1
    int top;       // rows bottom .. top are converted
    int bottom;
};

Frame frameOf(int width, int height, int top, int bottom) {
    Frame f;
    f.width = width;
    f.height = height;
    f.mx = width / 50;
    f.my = height / 50;
    f.rowStart = std::max(f.my, bottom);
    f.rowEnd = std::min(top, height - f.my);
    f.lowerBand = std::min(f.my, bottom);
    f.upperBand = std::max(top, height - f.my);
    f.top = top;
    f.bottom = bottom;
    return f;
}

// The grey values of raster row y.
const uint8_t* greyRow(const uint8_t* grey, const Frame& f, int y) {
    return grey + static_cast<std::size_t>(f.height - 1 - y) * static_cast<std::size_t>(f.width);
}

struct Levels {
    int histogram[256];
    int count;
    int max; // 0 when the central region is empty
    int min; // 255 when the central region is empty
};

void centralHistogram(const uint8_t* grey, const Frame& f, Levels& levels) {
    std::fill(levels.histogram, levels.histogram + 256, 0);
    for (int y = f.rowStart; y < f.rowEnd; ++y) {
        const uint8_t* row = greyRow(grey, f, y);
        for (int x = f.mx; x < f.width - f.mx; ++x)
            ++levels.histogram[row[x]];
    }
    levels.count = 0;
    levels.max = 0;
    levels.min = 255;
    for (int g = 0; g < 256; ++g) {
        if (levels.histogram[g] == 0)
            continue;
        levels.count += levels.histogram[g];
        levels.max = g;
        levels.min = std::min(levels.min, g);
    }
}

// Samples brighter than limit in rows from .. to-1 over the central columns.
// Rows outside the raster hold no samples (they arise only when top < 0).
long long countBright(const uint8_t* grey, const Frame& f, int from, int to, int limit) {
    long long bright = 0;
    for (int y = std::max(from, 0); y < std::min(to, f.height); ++y) {
        const uint8_t* row = greyRow(grey, f, y);
        for (int x = f.mx; x < f.width - f.mx; ++x)
            bright += row[x] > limit;
    }
    return bright;
}

// Paper threshold: 230, or from the bright end of the histogram on a page with
// deep black and clear white.
int paperThreshold(const Levels& levels) {
    if (!(levels.min <= 63 && levels.max > 200))
        return 230;
    const int n = static_cast<int>(0.05 * levels.count);
    int total = 0;
    for (int g = 255; g >= 129; --g) {
        total += levels.histogram[g];
        if (total > n)
            return std::max(200, static_cast<int>(0.9 * g));
    }
    return 230;
}

// Ink of every grey value: 0 above upper, else 1 - (g - base) * k in double.
// Adding the 0.0 of a paper sample leaves a running sum unchanged.
struct InkTable {
    double ink[256];
    float stored[256];
};

void inkTable(const Levels& levels, int t, InkTable& table) {
    int upper = t;
    int base = 0;
    double k = 1.0 / 255;
    if (levels.max > levels.min + 128) {
        const int range = (t * (levels.max - levels.min)) / 255;
        upper = levels.min + range;
        base = levels.min;
        k = 1.0 / range;
    }
    for (int g = 0; g < 256; ++g) {
        const double d = g > upper ? 0.0 : 1.0 - (g - base) * k;
        table.ink[g] = d;
        table.stored[g] = static_cast<float>(d);
    }
}

// Fills every raster row's pixels and table row, bottom to top. Outside the
// central region every sample reads as the central maximum.
void convertRows(const uint8_t* grey, const Frame& f, const InkTable& table, int max,
                 qLTImage& raster) {
    const std::size_t stride = static_cast<std::size_t>(raster.stride);
    const double paintedInk = table.ink[max];
    const float paintedStored = table.stored[max];
    for (int y = 0; y < f.height; ++y) {
        float* pixels = raster.pixels.get() + static_cast<std::size_t>(y) * stride;
        const double* below = raster.integral.get() + static_cast<std::size_t>(y) * stride;
        double* out = raster.integral.get() + static_cast<std::size_t>(y + 1) * stride;
        out[0] = 0.0;
        if (y < f.bottom || y > f.top) {
            std::fill(pixels, pixels + f.width, 0.0f);
            std::memcpy(out + 1, below + 1, static_cast<std::size_t>(f.width) * sizeof(double));
            continue;
        }
        const bool central = y >= f.rowStart && y < f.rowEnd;
        const int innerBegin = central ? f.mx : f.width;
        const int innerEnd = central ? f.width - f.mx : f.width;
        const uint8_t* row = greyRow(grey, f, y);
        double s = 0.0;
        int x = 0;
        for (; x < innerBegin; ++x) {
            pixels[x] = paintedStored;
            s = s + paintedInk;
            out[x + 1] = below[x + 1] + s;
        }
        for (; x < innerEnd; ++x) {
            const uint8_t g = row[x];
            pixels[x] = table.stored[g];
            s = s + table.ink[g];
            out[x + 1] = below[x + 1] + s;
        }
        for (; x < f.width; ++x) {
            pixels[x] = paintedStored;
            s = s + paintedInk;
            out[x + 1] = below[x + 1] + s;
        }
    }
}

} // namespace

qLT::qLTImage* qLTImageCreateWithNSImageClearRange(const qLTPageImage* image, int top, int bottom) {
    const Frame f = frameOf(image->width, image->height, top, bottom);
    std::unique_ptr<uint8_t[]> scratch;
    const uint8_t* grey = qLTRenderRed(*image, scratch);
    qLTImage* raster = new qLTImage(f.width, f.height);

    Levels levels;
    centralHistogram(grey, f, levels);
    const int brightLimit = (levels.max * 192) / 255;
    const long long bright = countBright(grey, f, f.lowerBand, f.rowStart, brightLimit) +
                             countBright(grey, f, f.rowEnd, f.upperBand, brightLimit);
    const int bandRows = (f.rowStart - f.lowerBand) + (f.upperBand - f.rowEnd);
    raster->whiteLevel = static_cast<float>(levels.max);
    raster->blackLevel = static_cast<float>(levels.min);
    raster->marginWhiteRatio =
        static_cast<double>(bright) /
        (static_cast<double>(f.width - 2 * f.mx) * static_cast<double>(bandRows));

    InkTable table;
    inkTable(levels, paperThreshold(levels), table);
    convertRows(grey, f, table, levels.max, *raster);
    return raster;
}

qLT::qLTImage* qLTImageCreateWithNSImage(const qLTPageImage* image) {
    return qLTImageCreateWithNSImageClearRange(image, image->height, 0);
}
