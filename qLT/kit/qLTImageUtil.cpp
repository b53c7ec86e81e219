// qLTImageUtil.cpp: ink profiles, the period of a profile and the page bands
// (qLTImageUtil.h).
//
//   (file-local) periodBins, foldBlock, fold, addTenfold, tenfoldVariances,
//   periodVariances, BlankRuns, scanBlankRuns, lowerBoundary
//
// The period search folds the profile at every tried period L into L bins and
// keeps the period whose bins vary most. Its mean and variance are defined on a
// ten-fold copy of the bins; the copy is never built: each bin (and each squared
// deviation) is added ten times in a row, which is the same sequence of
// roundings. Every bin is one running sum over the periods, eight bins side by
// side; the ten-fold sums of eight periods run interleaved, since each is a
// long chain of dependent additions. The page bands slide an eight-sample window up the row profile
// with one running sum and run a small state machine over the window means:
// a blank run opens below an entry threshold, grows while the mean stays at or
// below a slightly higher exit threshold, and is recorded at its centre when it
// ends after more than a shortest length.
#include "kit/qLTImageUtil.h"

namespace qLT {

namespace {

// Periods measured side by side.
constexpr int kPeriodGroup = 8;

// Blank runs of the band scans: a run opens where the window mean falls below
// the entry level and closes where it rises above the exit level, 1.1 times
// the entry.
constexpr double kEdgeRunEntry = kPaperInk;     // 2^-10, the text band's edges
constexpr double kEdgeRunExit = 0.00107421875;  // 1.1 x 2^-10
constexpr double kMiddleRunEntry = kGapInk;     // 2^-9, the band between two tiers
constexpr double kMiddleRunExit = 0.0021484375; // 1.1 x 2^-9

// The bins of the period search, reused by every call on this thread.
double* periodBins(int n) {
    thread_local std::vector<double> bins;
    if (bins.size() < static_cast<std::size_t>(n))
        bins.resize(static_cast<std::size_t>(n));
    return bins.data();
}

// Bins a .. a+B-1 of the fold of k periods of p: B running sums side by side,
// each adding its samples in period order.
template <int B> void foldBlock(const double* p, int period, int k, int a, double* bins) {
    double s[B] = {};
    const double* q = p + a;
    for (int j = 0; j < k; ++j, q += period)
        for (int t = 0; t < B; ++t)
            s[t] = s[t] + q[t];
    for (int t = 0; t < B; ++t)
        bins[a + t] = s[t];
}

// bins[a] = p[a] + p[period + a] + ... + p[(k-1) period + a], from 0.0.
void fold(const double* p, int period, int k, double* bins) {
    int a = 0;
    for (; a + 8 <= period; a += 8)
        foldBlock<8>(p, period, k, a, bins);
    if (a + 4 <= period) {
        foldBlock<4>(p, period, k, a, bins);
        a += 4;
    }
    if (a + 2 <= period) {
        foldBlock<2>(p, period, k, a, bins);
        a += 2;
    }
    if (a < period)
        foldBlock<1>(p, period, k, a, bins);
}

// Adds each of bins[from .. to-1] ten times in a row to s.
double addTenfold(double s, const double* bins, int from, int to) {
    for (int a = from; a < to; ++a)
        for (int t = 0; t < 10; ++t)
            s = s + bins[a];
    return s;
}

// Variances of the ten-fold copies of G folds, periods descending (bins[g]
// holds period[g] bins). The G sums of one kind are independent chains of
// additions, interleaved bin by bin so that they overlap in the processor.
template <int G> void tenfoldVariances(double* const* bins, const int* period, double* variance) {
    const int common = period[G - 1];
    double sum[G] = {};
    for (int a = 0; a < common; ++a)
        for (int g = 0; g < G; ++g)
            sum[g] = addTenfold(sum[g], bins[g], a, a + 1);
    double mean[G];
    for (int g = 0; g < G; ++g) {
        sum[g] = addTenfold(sum[g], bins[g], common, period[g]);
        mean[g] = sum[g] / static_cast<double>(10 * period[g]);
    }
    double squares[G] = {};
    for (int a = 0; a < period[0]; ++a) {
        for (int g = 0; g < G; ++g) {
            if (a >= period[g])
                continue;
            const double d = bins[g][a] - mean[g];
            const double dd = d * d;
            for (int t = 0; t < 10; ++t)
                squares[g] = squares[g] + dd;
        }
    }
    for (int g = 0; g < G; ++g)
        variance[g] = squares[g] / static_cast<double>(10 * period[g]);
}

// Folds G periods from `longest` down and measures their variances.
template <int G>
void periodVariances(const double* p, int span, int longest, double* scratch, double* variance) {
    double* bins[G];
    int period[G];
    for (int g = 0; g < G; ++g) {
        period[g] = longest - g;
        bins[g] = scratch + static_cast<std::ptrdiff_t>(g) * longest;
        fold(p, period[g], span / period[g] - 1, bins[g]);
    }
    tenfoldVariances<G>(bins, period, variance);
}

// What a blank-run scan found.
struct BlankRuns {
    int first = 0;         // centre of the first recorded run
    int last = 0;          // centre of the last recorded run
    int count = 0;         // runs recorded
    bool endsInRun = true; // the span ended inside a run
};

// Blank-run scan over windows spanBegin .. spanEnd-1 of the eight-sample window
// means of sample(0), sample(1), ...; the running sum starts at window 0 so that
// every mean has the same roundings whichever span is scanned. Stops after
// maxRecords runs.
template <class Sample>
BlankRuns scanBlankRuns(Sample sample, int spanBegin, int spanEnd, double entry, double exit,
                        int shortest, int maxRecords) {
    BlankRuns out;
    double s = sample(0);
    for (int k = 1; k < 8; ++k)
        s = s + sample(k);
    bool inRun = true;
    int length = 0;
    for (int i = 0; i < spanEnd; ++i) {
        if (i > 0)
            s = (s + sample(i + 7)) - sample(i - 1);
        if (i < spanBegin)
            continue;
        const double m = s * 0.125;
        if (!inRun) {
            if (m < entry) {
                inRun = true;
                length = 1;
            }
            continue;
        }
        if (!(m > exit)) {
            ++length;
            continue;
        }
        inRun = false;
        if (length <= shortest)
            continue;
        const int centre = i + 4 - length / 2;
        if (out.count == 0)
            out.first = centre;
        out.last = centre;
        if (++out.count == maxRecords)
            break;
    }
    out.endsInRun = inRun;
    return out;
}

// crop_top_number on sample(0 .. n-1).
template <class Sample> int lowerBoundary(Sample sample, int n) {
    const int windows = n / 4 - 8;
    if (windows <= 0)
        return n / 8;
    const BlankRuns runs =
        scanBlankRuns(sample, 0, windows, kEdgeRunEntry, kEdgeRunExit, n / 128, 4);
    if (runs.count > 0)
        return runs.last;
    return runs.endsInRun ? n / 8 : 0;
}

} // namespace

// Inputs: the raster, the first column x (the band is x+1 .. x+w).
// Output: profile replaced by H samples.
void scan_vertical(const qLTImage& image, std::vector<double>& profile, int x, int w) {
    profile.clear();
    profile.reserve(static_cast<std::size_t>(image.height));
    const double f = 1.0 / image.width;
    for (int r = 0; r < image.height; ++r)
        profile.push_back(image.sumInRect(x, x + w, r - 1, r) * f);
}

// Inputs: the raster, the rows y0 .. y1 (the band is y0+1 .. y1).
// Output: profile replaced by W samples.
void scan_horizontal(const qLTImage& image, std::vector<double>& profile, int y0, int y1) {
    profile.clear();
    profile.reserve(static_cast<std::size_t>(image.width));
    const double f = 1.0 / (y1 - y0);
    for (int c = 0; c < image.width; ++c)
        profile.push_back(image.sumInRect(c - 1, c, y0, y1) * f);
}

// Inputs: profile, the range from .. to, the period hint (0: periods 10 .. 100).
// Output: the period as a double, 0.0 when none.
//  1. A hint of 1 or 2 starts the periods at 1 (0 has no fold).
//  2. Periods with k <= 0 fold nothing: their bins are all 0, variance 0.
double calc_wavelength(const std::vector<double>& profile, int from, int to, int hint) {
    const int n = static_cast<int>(profile.size());
    if (n == 0 || hint < 0)
        return 0.0;
    from = from < 0 ? 0 : (from > n - 1 ? n - 1 : from);
    to = to < 0 ? 0 : (to > n - 1 ? n - 1 : to);
    // Periods longer than half the range fold no whole period (k <= 0).
    const int longest = (to - from) / 2;
    int lo = 10;
    int hi = 100;
    if (hint != 0) {
        lo = static_cast<int>(0.4 * hint);
        const double top = 1.5 * hint;
        hi = top > longest ? longest : static_cast<int>(top);
    }
    if (lo < 1)
        lo = 1;
    if (hi > longest)
        hi = longest;
    if (hi < lo)
        return 0.0;
    double* scratch = periodBins(kPeriodGroup * hi);
    double bestVariance = 0.0;
    int best = 0;
    for (int period = hi; period >= lo;) {
        const int group = period - lo + 1 >= kPeriodGroup ? kPeriodGroup : 1;
        double variance[kPeriodGroup];
        if (group == kPeriodGroup)
            periodVariances<kPeriodGroup>(profile.data(), to - from, period, scratch, variance);
        else
            periodVariances<1>(profile.data(), to - from, period, scratch, variance);
        for (int g = 0; g < group; ++g, --period) {
            if (variance[g] > bestVariance) {
                bestVariance = variance[g];
                best = period;
            }
        }
    }
    return static_cast<double>(best);
}

// Input: a row profile of N samples. Output: the lower boundary row.
int crop_top_number(const std::vector<double>& profile) {
    const double* p = profile.data();
    return lowerBoundary([p](int i) { return p[i]; }, static_cast<int>(profile.size()));
}

// Input: a row profile of N samples. Output: the upper boundary row.
int crop_bottom_number(const std::vector<double>& profile) {
    const double* p = profile.data();
    const int n = static_cast<int>(profile.size());
    return n - lowerBoundary([p, n](int i) { return p[n - 1 - i]; }, n);
}

// Input: a row profile of N samples. Output: the middle band's row, or 0.
int find_middle_space(const std::vector<double>& profile) {
    const int n = static_cast<int>(profile.size());
    if (n < 18)
        return 0;
    const double* p = profile.data();
    const int begin = (3 * n) / 8;
    const BlankRuns runs = scanBlankRuns([p](int i) { return p[i]; }, begin, begin + n / 4,
                                         kMiddleRunEntry, kMiddleRunExit, (n - 8) / 64, 1);
    return runs.count > 0 ? runs.first : 0;
}

} // namespace qLT
