// qLTImageCreate.cpp: the page raster made from a decoded page image, its grey
// counts, and its row profile without the raster (qLTImageCreate.h).
//
//   (file-local) frameOf, countRow, centralHistogram, histogramFromCounts,
//   countBright, paperThreshold, inkTable, convertRows, convertPixels,
//   makeRaster, paperFrom, addRowSums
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
//
// Speed, with the same bits: the histogram counts a block of 16 equal bytes in
// one step (a page is mostly one paper grey) and other blocks into four
// partial tables (the rows after a row of noise without trying), or comes
// from the page image's qLTGreyCounts (the table nearest to each end of the
// central rows, and the rows between counted afresh); the conversion builds
// four rows and four columns at a time (qLTImageRows.h); the row profile
// passes over blocks where every sample is paper, whose ink 0.0 leaves a
// running sum as it is. A raster whose table calc will rebuild from its
// pixels gets its pixels only (qLTImagePixelsWithNSImageClearRange).
#include "kit/qLTImageCreate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "kit/qLTImageRows.h"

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

// Grey counts of byte rows. A page is mostly one paper grey, and counting each
// of its samples into one bin would make every increment wait for the last: a
// block of 16 bytes that all equal the run byte only adds 16 to the run's
// count, a block of 16 equal bytes of another value becomes the new run, and
// every other block is counted into four partial tables, eight bytes a load.
struct GreyCounts {
    int part[4][256] = {};
    __m128i runBlock = _mm_setzero_si128(); // 16 copies of the run byte
    int runByte = 0;
    int run = 0; // samples of the run byte not yet in part
};

// Counts n bytes of a row; true when a block was taken whole.
bool countRow(GreyCounts& c, const uint8_t* row, int n) {
    bool whole = false;
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, c.runBlock)) == 0xffff) {
            c.run += 16;
            whole = true;
            continue;
        }
        // Each byte against the next: the last one meets a shifted-in zero, so
        // its lane is left out of the test.
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_srli_si128(v, 1))) | 0x8000) == 0xffff) {
            c.part[0][c.runByte] += c.run;
            c.runByte = row[x];
            c.runBlock = v;
            c.run = 16;
            whole = true;
            continue;
        }
        for (int half = 0; half < 16; half += 8) {
            uint64_t b;
            std::memcpy(&b, row + x + half, sizeof b);
            ++c.part[0][b & 0xff];
            ++c.part[1][(b >> 8) & 0xff];
            ++c.part[2][(b >> 16) & 0xff];
            ++c.part[3][(b >> 24) & 0xff];
            ++c.part[0][(b >> 32) & 0xff];
            ++c.part[1][(b >> 40) & 0xff];
            ++c.part[2][(b >> 48) & 0xff];
            ++c.part[3][b >> 56];
        }
    }
    for (; x < n; ++x)
        ++c.part[x & 3][row[x]];
    return whole;
}

// Counts n bytes of a row into the partial tables only.
void countPlain(GreyCounts& c, const uint8_t* row, int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        ++c.part[0][row[x]];
        ++c.part[1][row[x + 1]];
        ++c.part[2][row[x + 2]];
        ++c.part[3][row[x + 3]];
    }
    for (; x < n; ++x)
        ++c.part[0][row[x]];
}

// Adds the central columns of rows from .. to-1 to c. On a page of noise no
// block is ever whole, and the tests cost more than they save: after a row
// without a whole block, the next rows are counted plainly.
void countRows(GreyCounts& c, const uint8_t* grey, const Frame& f, int from, int to) {
    const int n = f.width - 2 * f.mx;
    int plain = 0;
    for (int y = from; y < to; ++y) {
        const uint8_t* row = greyRow(grey, f, y) + f.mx;
        if (plain > 0) {
            countPlain(c, row, n);
            --plain;
        } else if (!countRow(c, row, n)) {
            plain = 7;
        }
    }
}

// Adds sign times the counts of c to the 256 counts of histogram.
void addCounts(const GreyCounts& c, int sign, int* histogram) {
    const auto& part = c.part;
    for (int g = 0; g < 256; ++g)
        histogram[g] += sign * (part[0][g] + part[1][g] + part[2][g] + part[3][g]);
    histogram[c.runByte] += sign * c.run;
}

// count, max and min of the histogram.
void finishLevels(Levels& levels) {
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

void centralHistogram(const uint8_t* grey, const Frame& f, Levels& levels) {
    GreyCounts counts;
    countRows(counts, grey, f, f.rowStart, f.rowEnd);
    std::fill(levels.histogram, levels.histogram + 256, 0);
    addCounts(counts, 1, levels.histogram);
    finishLevels(levels);
}

// The tables of qLTGreyCounts: table j holds the central rows of the full
// frame full (rows my .. H-my-1) below tableEnd(full, j).
constexpr int kRowsPerTable = 32;

int tableEnd(const Frame& full, int j) {
    return std::min(full.rowStart + j * kRowsPerTable, full.rowEnd);
}

int tableCount(const Frame& full) {
    const int rows = std::max(0, full.rowEnd - full.rowStart);
    return (rows + kRowsPerTable - 1) / kRowsPerTable + 1;
}

bool countsOfImage(const qLTGreyCounts* counts, const qLTPageImage& image) {
    if (!counts || counts->pixels != image.pixels.get() || counts->width != image.width ||
        counts->height != image.height)
        return false;
    const Frame full = frameOf(image.width, image.height, image.height, 0);
    return counts->below.size() == static_cast<std::size_t>(256 * tableCount(full));
}

// The central histogram of f (rowStart < rowEnd) from the tables nearest to
// its first row and to the row after its last, with the rows between each
// table and that row counted afresh and added or taken away.
void histogramFromCounts(const uint8_t* grey, const Frame& f, const qLTGreyCounts& counts,
                         Levels& levels) {
    const Frame full = frameOf(f.width, f.height, f.height, 0);
    const int last = tableCount(full) - 1;
    auto nearest = [&](int row) {
        return std::min(last, (row - full.rowStart + kRowsPerTable / 2) / kRowsPerTable);
    };
    const int ja = nearest(f.rowStart);
    const int jb = nearest(f.rowEnd);
    const int ra = tableEnd(full, ja);
    const int rb = tableEnd(full, jb);
    GreyCounts plus;
    GreyCounts minus;
    countRows(ra < f.rowStart ? minus : plus, grey, f, std::min(ra, f.rowStart),
              std::max(ra, f.rowStart));
    countRows(rb < f.rowEnd ? plus : minus, grey, f, std::min(rb, f.rowEnd),
              std::max(rb, f.rowEnd));
    const int* a = counts.below.data() + 256 * ja;
    const int* b = counts.below.data() + 256 * jb;
    for (int g = 0; g < 256; ++g)
        levels.histogram[g] = b[g] - a[g];
    addCounts(plus, 1, levels.histogram);
    addCounts(minus, -1, levels.histogram);
    finishLevels(levels);
}

// The central histogram of f, from counts where they are the image's.
void centralLevels(const uint8_t* grey, const Frame& f, const qLTPageImage& image,
                   const qLTGreyCounts* counts, Levels& levels) {
    if (countsOfImage(counts, image) && f.rowStart < f.rowEnd)
        histogramFromCounts(grey, f, *counts, levels);
    else
        centralHistogram(grey, f, levels);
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

// Where a row reads its own grey values: columns innerBegin .. innerEnd-1 of a
// central row; every other sample reads as the central maximum.
struct RowSource {
    const uint8_t* grey;
    int innerBegin;
    int innerEnd;
};

RowSource rowSource(const uint8_t* grey, const Frame& f, int y) {
    const bool central = y >= f.rowStart && y < f.rowEnd;
    return RowSource{greyRow(grey, f, y), central ? f.mx : f.width,
                     central ? f.width - f.mx : f.width};
}

// Cuts of columns 0 .. end-1 into ranges over which every one of N rows either
// reads its grey values throughout or reads the painted maximum throughout.
template <int N> int segmentCuts(const RowSource (&rows)[N], int end, int (&cuts)[2 * N + 2]) {
    int n = 0;
    cuts[n++] = 0;
    cuts[n++] = end;
    for (const RowSource& r : rows) {
        cuts[n++] = std::max(0, std::min(r.innerBegin, end));
        cuts[n++] = std::max(0, std::min(r.innerEnd, end));
    }
    std::sort(cuts, cuts + n);
    return static_cast<int>(std::unique(cuts, cuts + n) - cuts);
}

bool readsGrey(const RowSource& r, int x) {
    return x >= r.innerBegin && x < r.innerEnd;
}

// The ink values of N rows over one column range, each row reading either its
// grey values (grey[k]) or, where grey[k] is null, the painted maximum; the
// stored pixels are written as the values are read.
template <int N> struct InkValues {
    const InkTable* table;
    int max;
    const uint8_t* grey[N];
    float* pixels[N];

    void four(int k, int x, double (&v)[4]) {
        if (!grey[k]) {
            _mm_storeu_ps(pixels[k] + x, _mm_set1_ps(table->stored[max]));
            v[0] = v[1] = v[2] = v[3] = table->ink[max];
            return;
        }
        const uint8_t* g = grey[k] + x;
        _mm_storeu_ps(pixels[k] + x, _mm_setr_ps(table->stored[g[0]], table->stored[g[1]],
                                                 table->stored[g[2]], table->stored[g[3]]));
        for (int i = 0; i < 4; ++i)
            v[i] = table->ink[g[i]];
    }
    double one(int k, int x) {
        const int g = grey[k] ? grey[k][x] : max;
        pixels[k][x] = table->stored[g];
        return table->ink[g];
    }
};

// Converts the N raster rows y .. y+N-1 (all inside bottom .. top) together
// (qLT::addTableRows), so the results are those of converting them one by one.
template <int N>
void convertRowGroup(const uint8_t* grey, const Frame& f, const InkTable& table, int max,
                     qLTImage& raster, int y) {
    const std::size_t stride = static_cast<std::size_t>(raster.stride);
    RowSource rows[N];
    InkValues<N> values;
    values.table = &table;
    values.max = max;
    double* out[N + 1];
    out[0] = raster.integral.get() + static_cast<std::size_t>(y) * stride;
    for (int k = 0; k < N; ++k) {
        rows[k] = rowSource(grey, f, y + k);
        values.pixels[k] = raster.pixels.get() + static_cast<std::size_t>(y + k) * stride;
        out[k + 1] = raster.integral.get() + static_cast<std::size_t>(y + k + 1) * stride;
        out[k + 1][0] = 0.0;
    }
    double sums[N] = {};
    int cuts[2 * N + 2];
    const int nCuts = segmentCuts(rows, f.width, cuts);
    for (int c = 0; c + 1 < nCuts; ++c) {
        for (int k = 0; k < N; ++k)
            values.grey[k] = readsGrey(rows[k], cuts[c]) ? rows[k].grey : nullptr;
        qLT::addTableRows<N>(out, cuts[c], cuts[c + 1], sums, values);
    }
}

// Fills every raster row's pixels and table row, bottom to top, four rows at a
// time where all four are converted. Rows outside bottom .. top are 0.0 and
// repeat the table row below them.
void convertRows(const uint8_t* grey, const Frame& f, const InkTable& table, int max,
                 qLTImage& raster) {
    const std::size_t stride = static_cast<std::size_t>(raster.stride);
    int y = 0;
    while (y < f.height) {
        if (y < f.bottom || y > f.top) {
            float* pixels = raster.pixels.get() + static_cast<std::size_t>(y) * stride;
            const double* below = raster.integral.get() + static_cast<std::size_t>(y) * stride;
            double* out = raster.integral.get() + static_cast<std::size_t>(y + 1) * stride;
            out[0] = 0.0;
            std::fill(pixels, pixels + f.width, 0.0f);
            std::memcpy(out + 1, below + 1, static_cast<std::size_t>(f.width) * sizeof(double));
            ++y;
        } else if (y + 4 <= f.height && y + 3 <= f.top) {
            convertRowGroup<4>(grey, f, table, max, raster, y);
            y += 4;
        } else {
            convertRowGroup<1>(grey, f, table, max, raster, y);
            ++y;
        }
    }
}

// The first grey from which on every ink value is 0.0 (256 when white has
// ink). Adding such a sample leaves a running sum as it is: the sums start at
// +0.0, and a sum of doubles is -0.0 only when both terms are.
int paperFrom(const InkTable& table) {
    int g = 256;
    while (g > 0 && table.ink[g - 1] == 0.0)
        --g;
    return g;
}

// True when each of the 16 bytes at p is at least the byte of floor (16 copies).
bool allAtLeast(const uint8_t* p, __m128i floor) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, floor), v)) == 0xffff;
}

// Adds to sums[k] the ink of columns from .. to-1 of raster row y + k, one
// column after another as convertRows adds them (0 <= from, to <= width).
// Blocks of 16 columns in which every one of the N rows reads paper are passed
// over (paper: paperFrom of the table).
template <int N>
void addRowSums(const uint8_t* grey, const Frame& f, const InkTable& table, int max, int paper,
                int y, int from, int to, double (&sums)[N]) {
    RowSource rows[N];
    for (int k = 0; k < N; ++k)
        rows[k] = rowSource(grey, f, y + k);
    const bool skips = paper <= 255;
    const bool paintedPaper = max >= paper;
    const __m128i floor = _mm_set1_epi8(static_cast<char>(std::min(paper, 255)));
    const double paintedInk = table.ink[max];
    double s[N]; // kept apart from the table, which the compiler cannot tell from sums
    for (int k = 0; k < N; ++k)
        s[k] = sums[k];
    int cuts[2 * N + 2];
    const int nCuts = segmentCuts(rows, to, cuts);
    for (int c = 0; c + 1 < nCuts; ++c) {
        const uint8_t* src[N]; // null: the painted maximum
        for (int k = 0; k < N; ++k)
            src[k] = readsGrey(rows[k], cuts[c]) ? rows[k].grey : nullptr;
        auto ink = [&](int k, int x) { return src[k] ? table.ink[src[k][x]] : paintedInk; };
        int x = std::max(cuts[c], from);
        const int end = cuts[c + 1];
        for (; x + 16 <= end; x += 16) {
            bool blank = skips;
            for (int k = 0; k < N && blank; ++k)
                blank = src[k] ? allAtLeast(src[k] + x, floor) : paintedPaper;
            if (blank)
                continue;
            for (int i = x; i < x + 16; ++i)
                for (int k = 0; k < N; ++k)
                    s[k] = s[k] + ink(k, i);
        }
        for (; x < end; ++x)
            for (int k = 0; k < N; ++k)
                s[k] = s[k] + ink(k, x);
    }
    for (int k = 0; k < N; ++k)
        sums[k] = s[k];
}

// The running row sums of the N rows y .. y+N-1 after column a and after
// column b (a <= b; -1 stands for "before column 0" and gives 0), added up as
// convertRows adds them.
template <int N>
void rowSumsAt(const uint8_t* grey, const Frame& f, const InkTable& table, int max, int paper,
               int y, int a, int b, double (&sa)[N], double (&sb)[N]) {
    for (int k = 0; k < N; ++k)
        sa[k] = 0.0;
    addRowSums(grey, f, table, max, paper, y, 0, a + 1, sa);
    for (int k = 0; k < N; ++k)
        sb[k] = sa[k];
    addRowSums(grey, f, table, max, paper, y, a + 1, b + 1, sb);
}

// Only the pixels of convertRows: the same stored values, row by row.
void convertPixels(const uint8_t* grey, const Frame& f, const InkTable& table, int max,
                   qLTImage& raster) {
    const std::size_t stride = static_cast<std::size_t>(raster.stride);
    const float painted = table.stored[max];
    for (int y = 0; y < f.height; ++y) {
        float* pixels = raster.pixels.get() + static_cast<std::size_t>(y) * stride;
        if (y < f.bottom || y > f.top) {
            std::fill(pixels, pixels + f.width, 0.0f);
            continue;
        }
        const RowSource row = rowSource(grey, f, y);
        const int begin = std::min(row.innerBegin, f.width);
        const int end = std::min(row.innerEnd, f.width);
        std::fill(pixels, pixels + begin, painted);
        for (int x = begin; x < end; ++x)
            pixels[x] = table.stored[row.grey[x]];
        std::fill(pixels + end, pixels + f.width, painted);
    }
}

// A new raster of rows bottom .. top of the page: levels, margin ratio and
// pixels, and the table when withTable.
std::unique_ptr<qLTImage> makeRaster(const qLTPageImage& image, int top, int bottom,
                                     const qLTGreyCounts* counts, bool withTable) {
    const Frame f = frameOf(image.width, image.height, top, bottom);
    std::unique_ptr<uint8_t[]> scratch;
    const uint8_t* grey = qLTRenderRed(image, scratch);
    auto raster = std::make_unique<qLTImage>(f.width, f.height);

    Levels levels;
    centralLevels(grey, f, image, counts, levels);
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
    if (withTable)
        convertRows(grey, f, table, levels.max, *raster);
    else
        convertPixels(grey, f, table, levels.max, *raster);
    return raster;
}

} // namespace

void qLTCountGreys(const qLTPageImage* image, qLTGreyCounts& counts) {
    const Frame full = frameOf(image->width, image->height, image->height, 0);
    std::unique_ptr<uint8_t[]> scratch;
    const uint8_t* grey = qLTRenderRed(*image, scratch);
    const int tables = tableCount(full);
    counts.pixels = image->pixels.get();
    counts.width = image->width;
    counts.height = image->height;
    counts.below.assign(static_cast<std::size_t>(256 * tables), 0);
    GreyCounts c;
    for (int j = 1; j < tables; ++j) {
        countRows(c, grey, full, tableEnd(full, j - 1), tableEnd(full, j));
        addCounts(c, 1, counts.below.data() + 256 * j);
    }
}

std::unique_ptr<qLT::qLTImage> qLTImageCreateWithNSImageClearRange(const qLTPageImage* image,
                                                                   int top, int bottom,
                                                                   const qLTGreyCounts* counts) {
    return makeRaster(*image, top, bottom, counts, true);
}

std::unique_ptr<qLT::qLTImage> qLTImagePixelsWithNSImageClearRange(const qLTPageImage* image,
                                                                   int top, int bottom,
                                                                   const qLTGreyCounts* counts) {
    return makeRaster(*image, top, bottom, counts, false);
}

std::unique_ptr<qLT::qLTImage> qLTImageCreateWithNSImage(const qLTPageImage* image) {
    return qLTImageCreateWithNSImageClearRange(image, image->height, 0);
}

void qLTImageRowProfile(const qLTPageImage* image, int x, int w, std::vector<double>& profile,
                        const qLTGreyCounts* counts) {
    profile.clear();
    const Frame f = frameOf(image->width, image->height, image->height, 0);
    std::unique_ptr<uint8_t[]> scratch;
    const uint8_t* grey = qLTRenderRed(*image, scratch);
    Levels levels;
    centralLevels(grey, f, *image, counts, levels);
    InkTable table;
    inkTable(levels, paperThreshold(levels), table);
    const int paper = paperFrom(table);
    // Columns x + 1 and x + w + 1 of the summed-area table, row by row: the
    // table entries a row profile sample reads, built with the same additions.
    const double scale = 1.0 / f.width;
    double a0 = 0.0;
    double b0 = 0.0;
    profile.reserve(static_cast<std::size_t>(f.height));
    auto emit = [&](double sa, double sb) {
        const double a1 = a0 + sa;
        const double b1 = b0 + sb;
        profile.push_back((((a0 + b1) - b0) - a1) * scale);
        a0 = a1;
        b0 = b1;
    };
    int y = 0;
    for (; y + 4 <= f.height; y += 4) {
        double sa[4], sb[4];
        rowSumsAt<4>(grey, f, table, levels.max, paper, y, x, x + w, sa, sb);
        for (int k = 0; k < 4; ++k)
            emit(sa[k], sb[k]);
    }
    for (; y < f.height; ++y) {
        double sa[1], sb[1];
        rowSumsAt<1>(grey, f, table, levels.max, paper, y, x, x + w, sa, sb);
        emit(sa[0], sb[0]);
    }
}
