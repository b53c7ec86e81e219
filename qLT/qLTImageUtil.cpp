// qLTImageUtil.cpp: ink profiles, the period of a profile and the page bands.
//
//   qLT::scan_vertical        row profile, one sumInRect per row
//   qLT::scan_horizontal      column profile, one sumInRect per column
//   qLT::calc_wavelength      period of largest fold variance
//   qLT::crop_top_number      blank-run scan upward over the bottom quarter
//   qLT::crop_bottom_number   the same scan downward over the top quarter
//   qLT::find_middle_space    blank-run scan over the middle quarter
//
// The period search folds the profile at every tried period L into L bins and
// keeps the period whose bins vary most. Its mean and variance are defined on a
// ten-fold copy of the bins; the copy is never built: each bin (and each squared
// deviation) is added ten times in a row, which is the same sequence of
// roundings. The page bands slide an eight-sample window up the row profile
// with one running sum and run a small state machine over the window means:
// a blank run opens below an entry threshold, grows while the mean stays at or
// below a slightly higher exit threshold, and is recorded at its centre when it
// ends after more than a shortest length.
#include "qLTImageUtil.h"

namespace qLT {

namespace {

// The bins of the period search, reused by every call on this thread.
double* periodBins(int n) {
    thread_local std::vector<double> bins;
    if (bins.size() < static_cast<std::size_t>(n))
        bins.resize(static_cast<std::size_t>(n));
    return bins.data();
}

// Variance of the ten-fold copy of the k-period fold of p at period L.
double foldVariance(const double* p, int period, int k, double* bins) {
    for (int a = 0; a < period; ++a)
        bins[a] = 0.0;
    for (int j = 0; j < k; ++j) {
        const double* row = p + static_cast<std::ptrdiff_t>(j) * period;
        for (int a = 0; a < period; ++a)
            bins[a] = bins[a] + row[a];
    }
    const double count = static_cast<double>(10 * period);
    double sum = 0.0;
    for (int a = 0; a < period; ++a)
        for (int t = 0; t < 10; ++t)
            sum = sum + bins[a];
    const double mean = sum / count;
    double squares = 0.0;
    for (int a = 0; a < period; ++a) {
        const double d = bins[a] - mean;
        const double dd = d * d;
        for (int t = 0; t < 10; ++t)
            squares = squares + dd;
    }
    return squares / count;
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
        scanBlankRuns(sample, 0, windows, 0.0009765625, 0.00107421875, n / 128, 4);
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
    double* bins = periodBins(hi);
    double bestVariance = 0.0;
    int best = 0;
    for (int period = hi; period >= lo; --period) {
        const int k = (to - from) / period - 1;
        const double v = foldVariance(profile.data(), period, k, bins);
        if (v > bestVariance) {
            bestVariance = v;
            best = period;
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
                                         0.001953125, 0.0021484375, (n - 8) / 64, 1);
    return runs.count > 0 ? runs.first : 0;
}

} // namespace qLT
